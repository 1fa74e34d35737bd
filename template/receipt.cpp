#include "template/receipt.h"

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

// What the walk's outputs are on an ESC/POS printer. No piece is refused: the receipt buffer
// gives out when it cannot hold one.
struct EscPosSink {
    ReceiptBuffer &buffer;
    int lineChars;

    std::string styledLine(const std::string &text, const ElementStyle &style, size_t) {
        return templateTextWithText(text, style);
    }
    std::string separatorLine() { return templateSeparator(lineChars); }
    std::string newlineElement() { return feedLines(1, 0); }
    std::string feedLines(int n, size_t) {
        std::string out;
        escpos::appendPrintAndFeedLines(out, n);
        return out;
    }
    std::string row(const rapidjson::Value &data, const std::string &group, const std::vector<Element> &row, size_t) {
        return templateMultiText(data, group, row, lineChars);
    }
    std::string barcode(const std::string &text, int align, size_t) {
        std::string out;
        escpos::appendAlign(out, align);
        int len = 0;
        appendBuilder(out, EscPos::barcode(text, len), len);
        return out;
    }
    std::string qrCode(const std::string &text, int align, size_t) {
        int len = 0;
        const std::unique_ptr<uint8_t[]> raster(EscPos::qrCode(text, len));
        // A text that no QR code can hold leaves no trace, not even the alignment.
        if (!raster || len <= 0) return std::string();
        std::string out;
        out.reserve(3 + static_cast<size_t>(len));
        escpos::appendAlign(out, align);
        out.append(reinterpret_cast<const char *>(raster.get()), static_cast<size_t>(len));
        return out;
    }
    size_t room() const { return buffer.room(); }
    bool tooLong() const { return false; }
    bool emit(const std::string &bytes) { return buffer.append(bytes); }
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
