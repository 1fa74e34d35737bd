#include "template/receipt.h"

#include "encoding/code128.h"
#include "encoding/gbk.h"
#include "encoding/qrcode.h"
#include "escpos/commands.h"
#include "escpos/escpos.h"
#include "escpos/picture_cache.h"
#include "template/append.h"
#include "template/json.h"
#include "template/lines.h"
#include "template/rows.h"
#include "template/walk.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace {

// The receipt's one heap block: starts at 1024 bytes and grows by exactly what an append needs.
class ReceiptBuffer {
public:
    ReceiptBuffer() : bytes_(static_cast<uint8_t *>(std::malloc(kInitial))), capacity_(bytes_ ? kInitial : 0) {}
    ~ReceiptBuffer() { std::free(bytes_); }
    ReceiptBuffer(const ReceiptBuffer &) = delete;
    ReceiptBuffer &operator=(const ReceiptBuffer &) = delete;

    bool ok() const { return bytes_ != nullptr; }
    size_t room() const { return bytes_ ? static_cast<size_t>(kMax) - used_ : 0; }

    // False, with the block released, when it cannot grow.
    bool append(const uint8_t *data, size_t n) {
        if (!bytes_) return false;
        if (n > static_cast<size_t>(kMax) - used_) return fail();
        if (used_ + n > capacity_) {
            auto *grown = static_cast<uint8_t *>(std::realloc(bytes_, capacity_ + n));
            if (!grown) return fail();
            bytes_ = grown;
            capacity_ += n;
        }
        if (n) std::memcpy(bytes_ + used_, data, n);
        used_ += n;
        return true;
    }
    bool append(const std::string &s) { return append(reinterpret_cast<const uint8_t *>(s.data()), s.size()); }

    // Hands the block to the caller.
    uint8_t *release(int &len) {
        len = static_cast<int>(used_);
        uint8_t *out = bytes_;
        bytes_ = nullptr;
        return out;
    }

private:
    static constexpr size_t kInitial = 1024;
    static constexpr int kMax = 0x7FFFFFFF;  // the length travels as an int

    bool fail() {
        std::free(bytes_);
        bytes_ = nullptr;
        return false;
    }

    uint8_t *bytes_;
    size_t capacity_;
    size_t used_ = 0;
};

// What the walk's outputs are on an ESC/POS printer. A line or row that cannot fit in what is
// left of the receipt is refused, which ends the receipt as a buffer that cannot grow does.
struct EscPosSink {
    ReceiptBuffer &buffer;
    int lineChars;
    bool refused = false;

    std::string styledLine(const FilledText &text, const ElementStyle &style, size_t limit) {
        // The GBK text is never longer than the UTF-8 one: it is counted only where it may not fit.
        constexpr size_t kLongestFrame = 16;  // the commands before the text and the line feed
        if (text.size() > limit || limit - text.size() < kLongestFrame) {
            const size_t frame = templateTextWithText(std::string(), style).size();
            GbkLength length;
            if (frame > limit || countUpTo(text, length, limit - frame) > limit - frame) return refuse();
        }
        return templateTextWithText(text.str(), style);
    }
    std::string separatorLine() { return templateSeparator(lineChars); }
    std::string newlineElement() { return feedLines(1, 0); }
    std::string feedLines(int n, size_t) {
        std::string out;
        escpos::appendPrintAndFeedLines(out, n);
        return out;
    }
    std::string row(const rapidjson::Value &data, const std::string &group, const std::vector<Element> &row,
                    size_t limit) {
        std::optional<std::string> bytes = rowWithin(RowOutput::EscPos, data, group, row, lineChars, limit);
        return bytes ? std::move(*bytes) : refuse();
    }
    std::string barcode(const FilledText &text, int align, size_t) {
        std::string out;
        escpos::appendAlign(out, align);
        // A text longer than any symbol in the raster holds gives the empty raster, as the
        // encoder would, without being copied for it.
        Code128TextLength length;
        const bool fits = countUpTo(text, length, EscPos::kBarcodeMaxText) <= EscPos::kBarcodeMaxText;
        int len = 0;
        appendBuilder(out, EscPos::barcode(fits ? text.str() : std::string(), len), len);
        return out;
    }
    std::string qrCode(const FilledText &text, int align, size_t) {
        // A text that no QR code can hold leaves no trace, not even the alignment.
        if (text.size() > kQrMaxText) {
            reportQrTextTooLarge();
            return std::string();
        }
        int len = 0;
        const std::unique_ptr<uint8_t[]> raster(EscPos::qrCode(text.str(), len));
        if (!raster || len <= 0) return std::string();
        std::string out;
        out.reserve(3 + static_cast<size_t>(len));
        escpos::appendAlign(out, align);
        out.append(reinterpret_cast<const char *>(raster.get()), static_cast<size_t>(len));
        return out;
    }
    size_t room() const { return refused ? 0 : buffer.room(); }
    bool tooLong() const { return refused; }
    bool emit(const std::string &bytes) { return !refused && buffer.append(bytes); }

    std::string refuse() {
        refused = true;
        return std::string();
    }
};

uint8_t *generate(const std::string &templateJson, const std::string &dataJson, int paperWidth,
                  const uint8_t *imageData, int imageLen, int threshold, int &outLen) {
    JsonDocument data;
    if (!data.parse(dataJson) || !data.root().IsObject()) return nullptr;

    ReceiptBuffer buffer;
    if (!buffer.ok()) return nullptr;
    EscPosSink sink{buffer, lineChars(paperWidth)};
    std::string command;
    escpos::appendInitPrinter(command);
    if (!buffer.append(command)) return nullptr;

    const std::shared_ptr<const JsonDocument> items = parsedTemplate(templateJson);
    if (!walkTemplate(sink, items->root(), data.root())) return nullptr;

    if (imageData && imageLen > 0) {
        const auto image = cachedPictureImage(imageData, static_cast<size_t>(imageLen), threshold);
        std::string picture;
        escpos::appendAlign(picture, 1);
        if (image) picture += *image;
        if (!buffer.append(picture)) return nullptr;
    }

    command.clear();
    escpos::appendFeedPaperCutPartial(command);
    if (!buffer.append(command)) return nullptr;
    return buffer.release(outLen);
}

}  // namespace

uint8_t *generateWithTemplate(const std::string &templateJson, const std::string &dataJson, int paperWidth,
                              const uint8_t *imageData, int imageLen, int threshold, int &outLen) {
    // Memory that runs out anywhere in the engine (parser, layout, builders) is the same failure
    // as a receipt buffer that cannot grow; it must not leave the engine as an exception.
    try {
        return generate(templateJson, dataJson, paperWidth, imageData, imageLen, threshold, outLen);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
