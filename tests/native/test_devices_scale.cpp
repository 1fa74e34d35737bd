// The scale's frame parser and weight pattern as tables, and the reader on pseudo-terminals
// reached through DOS names. Requests within 1000 ms of the previous one are refused, so the
// reader tests pace their requests.

#include "devices/scale.h"

#include <gtest/gtest.h>

#include "tests/native/support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Close to the module's load, which starts the debounce clock.
const Clock::time_point loaded = Clock::now();

long millisSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

std::vector<std::string> textsOf(const std::string &stream) {
    ScaleFrameParser parser;
    std::vector<std::string> texts;
    for (char c : stream)
        parseScaleByte(parser, static_cast<uint8_t>(c), [&](const std::string &t) { texts.push_back(t); });
    return texts;
}

struct StreamCase {
    const char *name;
    std::string stream;
    std::vector<std::string> texts;
};

void PrintTo(const StreamCase &c, std::ostream *os) { *os << c.name; }

class FrameParser : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FrameParser, HandsOverTheTextsOfTheCountingRules) { EXPECT_EQ(textsOf(GetParam().stream), GetParam().texts); }

const std::string k4096(4096, '7');

INSTANTIATE_TEST_SUITE_P(
    Table, FrameParser,
    ::testing::Values(
        // The CR of the second line switches line mode on; from then on each CR hands its line over.
        StreamCase{"CrLf", "  11\r\n  22\r\n  33\r\n-  44\r\n", {"  33", "-  44"}},
        StreamCase{"CrLfOtherBytesDropped", "a\r\nb\r\nST,GS,+  1.234 kg\r\n", {"  1234 "}},
        // Every second CR hands over the bytes of two lines.
        StreamCase{"CrOnly", "11\r22\r33\r44\r55\r66\r77\r", {"3344", "5566"}},
        StreamCase{"LfOnly", "11\n22\n33\n44\n55\n", {}}, StreamCase{"LfCountsTowardsTheCr", "11\n\r22\n\r", {"22"}},
        StreamCase{"EmptyLinesHandOverNothing", "\r\r\r\rx\r\r", {}},
        // A frame's text is handed over at the next SOH STX; the last frame waits.
        StreamCase{"SohStxFrames", "\x01\x02 12\x01\x02-5\x01\x02 7", {" 12", "-5"}},
        StreamCase{"StxStxClosesAFrame",
                   "\x02\x02"
                   "12\x02\x02"
                   "34\x02\x02",
                   {"12", "34"}},
        StreamCase{"SohSohAloneDoesNot",
                   "\x01\x01"
                   "12\x01\x01"
                   "34\x01\x01",
                   {}},
        StreamCase{"SohSohThenStx",
                   "\x01\x01\x02"
                   "12\x01\x02",
                   {"12"}},
        // A switch drops the other mode's partial text.
        StreamCase{"FramesThenLines",
                   "\x01\x02"
                   "12\x01\x02"
                   "34\r\n\r"
                   "56\n\r",
                   {"12", "56"}},
        StreamCase{"LinesThenFrames",
                   "\r\r11\n\r99\x01\x02"
                   "22\x01\x02",
                   {"11", "22"}},
        // Counters are reset on every switch: one CR after a frame switch is not enough.
        StreamCase{"CountersResetOnSwitch",
                   "\r\x01\x02"
                   "12\r"
                   "34\x01\x02",
                   {"1234"}},
        // A text that grows past 4096 bytes is dropped whole when it ends; the next one is read.
        StreamCase{"LongTextDropped", "\r\r" + k4096 + "42\r\r", {}},
        StreamCase{"TextAtTheLimitKept", "\r\r" + k4096 + "\r\r", {k4096}},
        StreamCase{"LongLineDroppedNextLineRead", "a\r\nb\r\n7" + std::string(5000, ' ') + "8\r\n  12\r\n", {"  12"}},
        StreamCase{"LineTwoPastTheLimitDropped", "a\r\nb\r\n" + std::string(4094, ' ') + "1234\r\n  12\r\n", {"  12"}},
        StreamCase{"LongFrameDroppedNextFrameRead",
                   "\x01\x02"
                   "7" +
                       std::string(5000, ' ') + "8\x01\x02 12\x01\x02",
                   {" 12"}},
        StreamCase{"FrameAtTheLimitKept", "\x01\x02" + k4096 + "\x01\x02", {k4096}},
        // A switch drops a long text of the other mode; that mode's next text is read again.
        StreamCase{"LongLineDroppedBySwitch", "\r\r" + k4096 + "9\x01\x02\r\r 5\r\r", {" 5"}},
        StreamCase{"LongFrameDroppedBySwitch", "\x01\x02" + k4096 + "9\r\r\x01\x02 5\x01\x02", {" 5"}}));

// Counters that only a switch resets stop at their maximum, where they still close a text: a
// scale that sends only LF (or only SOH) for years keeps to the counting rules.
TEST(FrameParserCounters, StopAtTheirMaximum) {
    std::vector<std::string> texts;
    const ScaleTextCallback collect = [&](const std::string &t) { texts.push_back(t); };
    ScaleFrameParser p;
    p.lineMode = true;
    p.lineText = "12";
    p.lineEndCount = INT32_MAX - 1;
    for (int i = 0; i < 3; ++i) parseScaleByte(p, '\n', collect);
    EXPECT_EQ(p.lineEndCount, INT32_MAX);
    parseScaleByte(p, '\r', collect);
    EXPECT_EQ(texts, std::vector<std::string>{"12"});

    p = ScaleFrameParser();
    p.frameMode = true;
    p.frameText = "34";
    p.markCount = INT32_MAX - 1;
    for (int i = 0; i < 3; ++i) parseScaleByte(p, 0x01, collect);
    EXPECT_EQ(p.markCount, INT32_MAX);
    parseScaleByte(p, 0x02, collect);
    EXPECT_EQ(texts, (std::vector<std::string>{"12", "34"}));
}

struct WeightCase {
    const char *text;
    std::optional<int32_t> weight;
};

void PrintTo(const WeightCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

class WeightPattern : public ::testing::TestWithParam<WeightCase> {};

TEST_P(WeightPattern, FirstNumberIsTheWeight) {
    std::vector<int32_t> weights;
    parseWeightText(GetParam().text, [&](int32_t w) { weights.push_back(w); });
    if (GetParam().weight)
        EXPECT_EQ(weights, std::vector<int32_t>{*GetParam().weight});
    else
        EXPECT_TRUE(weights.empty()) << weights[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, WeightPattern,
    ::testing::Values(WeightCase{"-  12", -12}, WeightCase{"  1234 ", 1234}, WeightCase{"-05", -5},
                      WeightCase{"12 34", 12}, WeightCase{"5-3", 5}, WeightCase{" - 7", -7}, WeightCase{"  -5", -5},
                      WeightCase{"--8", -8}, WeightCase{"- -9", -9}, WeightCase{"0000000000000000000012", 12},
                      WeightCase{"2147483647", 2147483647}, WeightCase{"-2147483648", -2147483647 - 1},
                      WeightCase{"2147483648", std::nullopt}, WeightCase{"-2147483649", std::nullopt},
                      WeightCase{"99999999999999999999999 5", std::nullopt}, WeightCase{"    ", std::nullopt},
                      WeightCase{"- -", std::nullopt}, WeightCase{"", std::nullopt}));

// The search skips starts that fail alike; it must not skip the minus sign of the match.
TEST(WeightPatternSearch, FindsTheNumberAfterLongRunsOfMinusSignsAndBlanks) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "- ";
    text += std::string(4000, ' ') + "3";
    std::vector<int32_t> weights;
    parseWeightText(text, [&](int32_t w) { weights.push_back(w); });
    EXPECT_EQ(weights, std::vector<int32_t>{-3});
}

// A pseudo-terminal whose slave starts at 1200 baud 7E2, so that the reader's set-up shows.
// Without `keepSlave` the test holds no slave descriptor, so the master sees the reader close it.
class Pty {
public:
    explicit Pty(bool keepSlave = true) {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        char name[128];
        if (::ttyname_r(slave_, name, sizeof name) == 0) name_ = name;
        struct termios t;
        ::tcgetattr(slave_, &t);
        t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
        ::cfsetispeed(&t, B1200);
        ::cfsetospeed(&t, B1200);
        ::tcsetattr(slave_, TCSANOW, &t);
        if (!keepSlave) {
            ::close(slave_);
            slave_ = -1;
        }
    }
    ~Pty() {
        hangUp();
        if (slave_ >= 0) ::close(slave_);
    }
    const std::string &name() const { return name_; }
    void send(const std::string &bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
    void hangUp() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    // True when no one has the slave open.
    bool slaveClosed() const {
        struct pollfd p = {master_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }
    struct termios settings() const {
        struct termios t = {};
        ::tcgetattr(slave_, &t);
        return t;
    }

private:
    int master_ = -1, slave_ = -1;
    std::string name_;
};

// The weights a callback received, on the reader's thread.
class Weights {
public:
    ScaleWeightCallback callback() {
        return [this](int32_t w) {
            std::lock_guard<std::mutex> lock(mutex_);
            weights_.push_back(w);
            changed_.notify_all();
        };
    }
    std::vector<int32_t> waitFor(size_t count, std::chrono::milliseconds timeout = 3s) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return weights_.size() >= count; });
        return weights_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int32_t> weights_;
};

bool waitUntil(bool want, std::chrono::milliseconds timeout = 3s) {
    const Clock::time_point until = Clock::now() + timeout;
    while (scaleConnected() != want && Clock::now() < until) std::this_thread::sleep_for(5ms);
    return scaleConnected() == want;
}

class ScaleReader : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("BUSINESS_DEVICE_DIR", dir.path().c_str(), 1); }
    void TearDown() override { scaleModuleUnload(); }

    void link(const std::string &name, const std::string &target) {
        std::error_code ec;
        fs::remove(dir / name, ec);
        fs::create_symlink(target, dir / name);
    }
    // What one request writes to standard output, sent `afterMs` after the last request that
    // passed the debounce (or after load).
    static std::string request(const std::string &port, long afterMs, ScaleWeightCallback callback = nullptr,
                               int32_t baud = 9600) {
        std::this_thread::sleep_until(last + std::chrono::milliseconds(afterMs));
        testing::internal::CaptureStdout();
        const Clock::time_point start = Clock::now();
        connectScale(port, baud, std::move(callback));
        const Clock::time_point end = Clock::now();
        took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());
        const std::string out = testing::internal::GetCapturedStdout();
        // The request read its clock before it returned, however late this thread woke up, so the
        // next request that should pass is timed from here.
        if (afterMs >= 1000) last = end;
        return out;
    }
    // A request that passes the debounce.
    static void connect(const std::string &port, ScaleWeightCallback callback, int32_t baud = 9600) {
        EXPECT_EQ(request(port, 1050, std::move(callback), baud), "");
    }

    testsupport::TempDir dir;
    // Members, so that they outlive the reader, which TearDown stops.
    Weights weights, other;
    static Clock::time_point last;
    static long took;  // milliseconds that the last request took
};
Clock::time_point ScaleReader::last = loaded;
long ScaleReader::took = 0;

TEST_F(ScaleReader, SetsTheBaudRateAndReadsCrLfLinesFromTheThird) {
    Pty pty;
    link("com3", pty.name());
    connect("COM3", weights.callback(), 19200);
    ASSERT_TRUE(waitUntil(true));
    const struct termios t = pty.settings();
    EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);

    pty.send("  12\r\n  34\r\n  56");
    EXPECT_TRUE(weights.waitFor(1, 300ms).empty());
    pty.send("\r");
    EXPECT_EQ(weights.waitFor(1), std::vector<int32_t>{56});
    pty.send("\n-  12\r\n  1.234 kg\r\n");
    EXPECT_EQ(weights.waitFor(3), (std::vector<int32_t>{56, -12, 1234}));
}

struct PortCase {
    const char *name;
    const char *stream;
    std::vector<int32_t> weights;
};

void PrintTo(const PortCase &c, std::ostream *os) { *os << c.name; }

class ScalePort : public ScaleReader, public ::testing::WithParamInterface<PortCase> {};

TEST_P(ScalePort, DeliversTheWeightsOfItsTexts) {
    Pty pty;
    link("com4", pty.name());
    connect("COM4", weights.callback());
    ASSERT_TRUE(waitUntil(true));
    // After any of the streams, this hands over exactly one text, " 999", so a stray weight shows
    // before it, however slowly the reader runs.
    pty.send(std::string(GetParam().stream) + "\r\r 999\r\r");
    std::vector<int32_t> expected = GetParam().weights;
    expected.push_back(999);
    EXPECT_EQ(weights.waitFor(expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Streams, ScalePort,
                         ::testing::Values(PortCase{"CrOnly", " 1\r 2\r 3\r 4\r 5\r 6\r", {3, 5}},
                                           PortCase{"LfOnly", " 1\n 2\n 3\n 4\n 5\n", {}},
                                           PortCase{"SohStxFrames", "\x01\x02 1.5\x01\x02-2\x01\x02 9", {15, -2}}));

TEST_F(ScaleReader, HangUpEndsTheReaderAndClearsConnected) {
    Pty pty;
    link("com3", pty.name());
    connect("COM3", weights.callback());
    ASSERT_TRUE(waitUntil(true));
    pty.send("\r\r\n 1250\r");
    EXPECT_EQ(weights.waitFor(1), std::vector<int32_t>{1250});
    pty.hangUp();
    EXPECT_TRUE(waitUntil(false));
}

TEST_F(ScaleReader, PortsThatCannotBeUsedLeaveItDisconnected) {
    link("com3", (dir / "missing"));
    connect("COM3", nullptr);
    EXPECT_TRUE(waitUntil(false));
    link("com3", "/dev/null");  // no terminal: the serial set-up fails
    connect("COM3", nullptr);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(scaleConnected());
    Pty pty;
    link("com3", pty.name());
    connect("COM3", nullptr, 12345);  // no such speed
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(scaleConnected());
    connect("COM3", nullptr, -9600);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(scaleConnected());

    // A name that is no DOS device name never opens a file of the working folder.
    const fs::path here = fs::current_path();
    fs::current_path(dir.path());
    fs::create_symlink(pty.name(), dir / "COM0");
    connect("COM0", nullptr);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(scaleConnected());
    fs::current_path(here);
}

TEST_F(ScaleReader, DebounceAndNameChecks) {
    // Only meaningful while the first second after load lasts.
    if (millisSince(loaded) < 800) {
        EXPECT_EQ(request("COM3", 0), "igore\n");
    }
    Pty pty;
    link("com3", pty.name());
    for (const char *refused : {"com3", "COM3A", "COM 3", " COM3", "COM3 "}) {
        EXPECT_EQ(request(refused, 1050), "") << refused;
        // Refused, but it counted for the debounce.
        EXPECT_EQ(request("COM3", 500), "igore\n") << refused;
        EXPECT_FALSE(scaleConnected()) << refused;
    }
    // "COM" passes the check and fails to open; the mutex is free for the next request.
    connect("COM", nullptr);
    EXPECT_TRUE(waitUntil(false));
    Pty com10;
    link("com10", com10.name());
    connect("COM10", nullptr);
    EXPECT_LT(took, 150);
    EXPECT_TRUE(waitUntil(true));
    // A request refused by the debounce leaves the reader alone.
    EXPECT_EQ(request("COM3", 200), "igore\n");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(scaleConnected());
}

TEST_F(ScaleReader, SecondRequestStopsASilentReaderPromptly) {
    Pty first(false), second(false);
    link("com3", first.name());
    link("com4", second.name());
    Weights &old = weights, &fresh = other;
    connect("COM3", old.callback());
    ASSERT_TRUE(waitUntil(true));
    ASSERT_FALSE(first.slaveClosed());

    std::this_thread::sleep_until(last + 1000ms);
    connect("COM4", fresh.callback());
    // The old reader sees the stop request after its current read slice of at most 100 ms.
    EXPECT_LT(took, 250);
    // The old reader has closed its port by the time the request returns.
    EXPECT_TRUE(first.slaveClosed());
    EXPECT_TRUE(waitUntil(true));

    first.send("\r\r\n 1\r");
    second.send("\r\r\n 2\r");
    EXPECT_EQ(fresh.waitFor(1), std::vector<int32_t>{2});
    EXPECT_TRUE(old.waitFor(1, 200ms).empty());
}

// The old reader has cleared the connected flag by the time the next request returns; a next port
// that cannot be opened keeps it clear, so the gap between two readers is seen without a race.
TEST_F(ScaleReader, SecondRequestClearsConnectedBeforeTheNextReaderOpens) {
    Pty first(false);
    link("com3", first.name());
    link("com4", dir / "missing");
    connect("COM3", weights.callback());
    ASSERT_TRUE(waitUntil(true));
    std::this_thread::sleep_until(last + 1000ms);
    connect("COM4", other.callback());
    EXPECT_FALSE(scaleConnected());
    EXPECT_TRUE(first.slaveClosed());
}

TEST_F(ScaleReader, UnloadStopsAConnectedReaderAndLoadStartsAgain) {
    Pty pty;
    link("com3", pty.name());
    connect("COM3", weights.callback());
    ASSERT_TRUE(waitUntil(true));
    const Clock::time_point start = Clock::now();
    scaleModuleUnload();
    EXPECT_LT(millisSince(start), 250);
    EXPECT_FALSE(scaleConnected());

    scaleModuleLoad();
    last = Clock::now();
    EXPECT_EQ(request("COM3", 500), "igore\n");
    connect("COM3", weights.callback());
    EXPECT_TRUE(waitUntil(true));
    pty.send("\r\r\n 8\r");
    EXPECT_EQ(weights.waitFor(1), std::vector<int32_t>{8});
}

}  // namespace
