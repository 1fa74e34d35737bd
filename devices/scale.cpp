#include "devices/scale.h"

#include "devices/lifetime.h"
#include "devices/posix/os.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kDebounce = 1000ms;
constexpr auto kReadSlice = 100ms;    // longest read wait: how long a stop request may take
constexpr size_t kDosPrefixFrom = 5;  // names this long or longer are opened as \\.\COMn
constexpr uint8_t LF = 0x0A, CR = 0x0D, SOH = 0x01, STX = 0x02;

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool isWeightByte(uint8_t c) { return isDigit(c) || c == '-' || c == ' '; }

// Once a text has outgrown the limit, none of it is kept until it ends.
void appendWeightByte(std::string &text, bool &outgrown, uint8_t b) {
    if (outgrown) return;
    if (text.size() >= kScaleTextLimit) {
        text.clear();
        outgrown = true;
        return;
    }
    text.push_back(static_cast<char>(b));
}

// A scale that sends only LF, or only SOH, would otherwise overflow its counter in time.
int32_t countUp(int32_t &count) {
    if (count < INT32_MAX) ++count;
    return count;
}

// "COM" and nothing but digits after it; "COM" alone passes.
bool isComName(const std::string &name) {
    if (name.compare(0, 3, "COM") != 0) return false;
    for (size_t i = 3; i < name.size(); ++i)
        if (!isDigit(static_cast<uint8_t>(name[i]))) return false;
    return true;
}

// The scale state. A reader copies the name, the rate and the callback when it starts.
struct ComScale {
    std::thread readerThread;                          // the latest reader
    std::shared_ptr<std::atomic<bool>> readerRunning;  // its run flag
    ScaleWeightCallback weightCallback;
    std::string portName;
    int32_t baudRate = 9600;
    Clock::time_point lastConnectClock;
};

struct ScaleModule {
    // Orders requests from several script threads and the unload step; readers never take it.
    std::mutex requestMutex;
    // Held by a reader from before it opens the port until after it has closed it.
    std::mutex stateMutex;
    ComScale scaleState;
    std::atomic<bool> connected{false};
};

// Never destroyed: the exit-time stop below may run after this file's static objects are gone.
ScaleModule &scaleModule() {
    static ScaleModule *const module = new ScaleModule;
    return *module;
}

std::mutex &requestMutex = scaleModule().requestMutex;
std::mutex &stateMutex = scaleModule().stateMutex;
ComScale &scaleState = scaleModule().scaleState;
std::atomic<bool> &connected = scaleModule().connected;

void report(const char *line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// One reader's port session; returns when the port cannot be used, is gone, or `running` is
// found cleared after a read slice.
void readPort(const std::string &portName, int32_t baud, const ScaleWeightCallback &callback,
              const std::atomic<bool> &running) {
    // Only DOS device names lead to a port: any other text would be a file of the working folder.
    if (posix::resolveDeviceName(portName) == portName) return;
    posix::Device port = posix::openDevice(portName, true);
    if (!port.isOpen()) return;
    if (baud <= 0 || !posix::setupSerialPort(port, static_cast<unsigned>(baud), false)) return;
    connected = true;
    ScaleFrameParser parser;
    const ScaleTextCallback onText = [&callback](const std::string &text) { parseWeightText(text, callback); };
    for (;;) {
        uint8_t byte = 0;
        const posix::ReadOutcome r = posix::readByte(port, byte, kReadSlice);
        if (r == posix::ReadOutcome::Byte) parseScaleByte(parser, byte, onText);
        if (r == posix::ReadOutcome::Gone || !running.load()) break;
    }
}

void scaleReaderThread(std::shared_ptr<std::atomic<bool>> running) {
    std::lock_guard<std::mutex> lock(stateMutex);
    try {
        const std::string portName = scaleState.portName;
        const int32_t baud = scaleState.baudRate;
        const ScaleWeightCallback callback = scaleState.weightCallback;
        readPort(portName, baud, callback, *running);
    } catch (...) {
        // Out of memory: the reader ends like one whose port failed.
    }
    connected = false;
}

// Clears the latest reader's run flag and waits for it; requestMutex is held.
void stopReader() {
    if (scaleState.readerRunning) *scaleState.readerRunning = false;
    if (scaleState.readerThread.joinable()) {
        if (scaleState.readerThread.get_id() == std::this_thread::get_id())
            scaleState.readerThread.detach();
        else
            scaleState.readerThread.join();
    }
    scaleState.readerRunning.reset();
}

// The scale state is loaded once for the process and serves every environment; the reader is
// stopped with the other device services at process exit.
struct LoadAtStart {
    LoadAtStart() {
        scaleModuleLoad();
        devices::stopAtExit(scaleModuleUnload);
    }
} loadAtStart;

}  // namespace

void parseScaleByte(ScaleFrameParser &p, uint8_t b, const ScaleTextCallback &textHandler) {
    if (b == LF) {
        countUp(p.lineEndCount);
        return;
    }
    if (b == CR) {
        if (countUp(p.lineEndCount) >= 2) {
            p.lineEndCount = p.markCount = 0;
            p.lineMode = true;
            p.frameMode = false;
            if (!p.lineText.empty()) {
                textHandler(p.lineText);
                p.lineText.clear();
            }
            p.frameText.clear();
            p.lineTextOutgrown = p.frameTextOutgrown = false;
        }
        return;
    }
    if (p.lineMode && isWeightByte(b)) appendWeightByte(p.lineText, p.lineTextOutgrown, b);
    if (b == SOH) {
        countUp(p.markCount);
    } else if (b == STX) {
        if (countUp(p.markCount) >= 2) {
            p.markCount = p.lineEndCount = 0;
            p.lineMode = false;
            p.frameMode = true;
            if (!p.frameText.empty()) {
                textHandler(p.frameText);
                p.frameText.clear();
            }
            p.lineText.clear();
            p.lineTextOutgrown = p.frameTextOutgrown = false;
        }
    } else if (p.frameMode && isWeightByte(b)) {
        appendWeightByte(p.frameText, p.frameTextOutgrown, b);
    }
}

void parseWeightText(const std::string &text, const ScaleWeightCallback &callback) {
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        size_t j = i;
        const bool negative = text[j] == '-';
        if (negative) ++j;
        while (j < n && text[j] == ' ') ++j;
        if (j == n || !isDigit(static_cast<uint8_t>(text[j]))) {
            // Every start up to j fails the same way; skipping them keeps the search linear.
            if (j > i + 1) i = j - 1;
            continue;
        }
        int64_t value = 0;
        bool fits = true;
        for (; j < n && isDigit(static_cast<uint8_t>(text[j])); ++j) {
            if (fits) value = value * 10 + (text[j] - '0');
            if (value > 2147483648LL) fits = false;
        }
        if (negative) value = -value;
        if (!fits || value > 2147483647LL) return;
        if (callback) callback(static_cast<int32_t>(value));
        return;
    }
}

void connectScale(const std::string &portName, int32_t baud, ScaleWeightCallback callback) {
    std::lock_guard<std::mutex> request(requestMutex);
    const Clock::time_point now = Clock::now();
    if (now - scaleState.lastConnectClock < kDebounce) {
        report("igore\n");
        return;
    }
    scaleState.lastConnectClock = now;
    if (!isComName(portName)) return;
    try {
        const std::string name = portName.size() < kDosPrefixFrom ? portName : "\\\\.\\" + portName;
        stopReader();
        std::lock_guard<std::mutex> state(stateMutex);
        scaleState.portName = name;
        scaleState.baudRate = baud;
        scaleState.weightCallback = std::move(callback);
        auto running = std::make_shared<std::atomic<bool>>(true);
        scaleState.readerThread = std::thread(scaleReaderThread, running);
        scaleState.readerRunning = std::move(running);
    } catch (...) {
        // Out of memory or no thread: the request starts nothing.
    }
}

bool scaleConnected() { return connected.load(); }

void scaleModuleLoad() {
    std::lock_guard<std::mutex> request(requestMutex);
    scaleState.baudRate = 9600;
    scaleState.lastConnectClock = Clock::now();
}

void scaleModuleUnload() {
    std::lock_guard<std::mutex> request(requestMutex);
    stopReader();
    scaleState.portName.clear();
    scaleState.weightCallback = nullptr;
}
