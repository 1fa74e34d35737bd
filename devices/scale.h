#pragma once
// The serial scale reader: connectScale starts one reader thread per accepted request, which
// reads the port a byte at a time, cuts the stream into texts (CR-ended lines or SOH STX frames)
// and hands the first number of each text to the caller's callback, on the reader's thread.

#include <cstdint>
#include <functional>
#include <string>

// Called with each weight, on the reader's thread. It must not throw.
using ScaleWeightCallback = std::function<void(int32_t)>;
// Receives each completed text.
using ScaleTextCallback = std::function<void(const std::string &)>;

// The parser state of one reader. Texts keep only weight bytes: digits, '-' and blanks. The
// counters stop at INT32_MAX, which still counts as "2 or more".
struct ScaleFrameParser {
    std::string lineText;
    int32_t lineEndCount = 0;  // CR and LF since the last switch of mode
    bool lineMode = false;
    std::string frameText;
    int32_t markCount = 0;  // SOH and STX since the last switch of mode
    bool frameMode = false;
    bool lineTextOutgrown = false;  // the line text passed kScaleTextLimit: dropped when it ends
    bool frameTextOutgrown = false;
};

// A text that grows past this many bytes before it completes is dropped whole when it completes;
// its bytes are not kept meanwhile, so noise cannot exhaust memory.
constexpr size_t kScaleTextLimit = 4096;

// Feeds one received byte. Two line ends (counting LF, checked at a CR) switch to line mode and
// complete the line text; two frame marks (counting SOH, checked at an STX) switch to frame mode
// and complete the frame text. Each switch resets both counters and drops the other mode's text.
// `textHandler` is called with every non-empty text completed.
void parseScaleByte(ScaleFrameParser &parser, uint8_t byte, const ScaleTextCallback &textHandler);

// The first match of "(-)?( )*\d+( )?" in `text`, its minus sign and digits read as a decimal
// number, goes to `callback`. No match, or a number that does not fit in 32 bits, gives nothing.
void parseWeightText(const std::string &text, const ScaleWeightCallback &callback);

// Starts a reader for `portName` ("COM" and digits only; COM10 and longer are opened as
// \\.\COM10) at `baud`, 8N1, after stopping and waiting for the reader that runs, which takes at
// most a read slice of 100 ms. A request less than 1000 ms after the previous one that got past
// this check (or after the module was loaded) writes "igore\n" to standard output and does
// nothing; a wrong name is refused silently but still counts. Safe from any thread.
void connectScale(const std::string &portName, int32_t baud, ScaleWeightCallback callback);

// True while a reader has its port open and set up.
bool scaleConnected();

// Module lifetime of the scale state. Load starts the debounce clock; unload stops the reader,
// waits for it and drops the latest callback. Load may follow unload again.
void scaleModuleLoad();
void scaleModuleUnload();
