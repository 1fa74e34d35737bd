// The device layer on real kernel objects: links, FIFOs, pseudo-terminals, /dev/full.

#include "devices/posix/os.h"

#include <gtest/gtest.h>

#include "tests/native/support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using testsupport::TempDir;

std::atomic<bool> keepRunning{true};

long millisSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

struct NameCase {
    const char *path;
    const char *expected;  // "@" stands for the link folder
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << '"' << c.path << '"'; }

class DeviceNames : public ::testing::TestWithParam<NameCase> {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        fs::create_symlink("/dev/null", *dir / "com3");
        fs::create_symlink("/nowhere", *dir / "lpt1");  // a dangling link still counts
        ::setenv("BUSINESS_DEVICE_DIR", dir->path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("BUSINESS_DEVICE_DIR");
        delete dir;
    }
    static TempDir *dir;
};
TempDir *DeviceNames::dir = nullptr;

TEST_P(DeviceNames, ResolveThroughLinksThenDevDefaults) {
    std::string expected = GetParam().expected;
    if (expected[0] == '@') expected = dir->path() + expected.substr(1);
    EXPECT_EQ(posix::resolveDeviceName(GetParam().path), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceNames,
                         ::testing::Values(NameCase{"COM3", "@/com3"}, NameCase{"\\\\.\\COM3", "@/com3"},
                                           NameCase{"COM4", "/dev/ttyS3"}, NameCase{"\\\\.\\COM12", "/dev/ttyS11"},
                                           NameCase{"LPT1", "@/lpt1"}, NameCase{"LPT2", "/dev/lp1"},
                                           // Not DOS device names: opened as given.
                                           NameCase{"com3", "com3"}, NameCase{"COM3:", "COM3:"},
                                           NameCase{" COM3", " COM3"}, NameCase{"COM0", "COM0"},
                                           NameCase{"COM03", "COM03"}, NameCase{"COM", "COM"},
                                           NameCase{"\\\\.\\LPT1", "\\\\.\\LPT1"},
                                           NameCase{"/dev/usb/lp0", "/dev/usb/lp0"}, NameCase{"", ""}));

TEST(DeviceNamesWithoutLinkFolder, UseDevDefaults) {
    ::unsetenv("BUSINESS_DEVICE_DIR");
    EXPECT_EQ(posix::resolveDeviceName("COM1"), "/dev/ttyS0");
    EXPECT_EQ(posix::resolveDeviceName("LPT3"), "/dev/lp2");
}

TEST(OpenDevice, ExclusiveOpenFailsWhileAnotherHolderLocksIt) {
    TempDir dir;
    const std::string file = dir / "printer";
    int holder = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    EXPECT_FALSE(posix::openDevice(file, true).isOpen());
    EXPECT_TRUE(posix::openDevice(file, false).isOpen());  // shared opens ignore the lock

    ::flock(holder, LOCK_UN);
    posix::Device locked = posix::openDevice(file, true);
    EXPECT_TRUE(locked.isOpen());
    // Now ours holds the port.
    EXPECT_NE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    locked.close();
    EXPECT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    ::close(holder);

    EXPECT_FALSE(posix::openDevice(dir / "missing", false).isOpen());
    EXPECT_FALSE(posix::openDevice(dir.path(), false).isOpen());  // a folder
}

// The system would open the file named by the part before the zero byte.
TEST(OpenDevice, NamesWithAZeroByteAreNotOpened) {
    TempDir dir;
    const std::string file = dir / "printer";
    ::close(::open(file.c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_TRUE(posix::openDevice(file, false).isOpen());
    for (const std::string &name : {file + std::string(1, '\0'), file + std::string(1, '\0') + "x"}) {
        EXPECT_FALSE(posix::openDevice(name, false).isOpen());
        EXPECT_FALSE(posix::openDevice(name, true).isOpen());
    }
}

// Opened for reading too, a FIFO would be its own reader and swallow whatever is written.
TEST(OpenDevice, FifoOpensForWritingOnlyAndOnlyWithAReader) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(posix::openDevice(fifo, false).isOpen());

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    posix::Device device = posix::openDevice(fifo, false);
    ASSERT_TRUE(device.isOpen());
    const uint8_t byte = 0x42;
    EXPECT_EQ(posix::writeWithDeadline(device, &byte, 1, 1000ms, keepRunning).outcome, posix::WriteOutcome::Completed);
    ::close(reader);
    // With the only reader gone the write fails, and as an error, not as a signal that ends the
    // process.
    const posix::WriteResult r = posix::writeWithDeadline(device, &byte, 1, 1000ms, keepRunning);
    EXPECT_EQ(r.outcome, posix::WriteOutcome::Failed);
    EXPECT_EQ(r.error, EPIPE);
    sigset_t pending;
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

class SerialSetup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        char name[128];
        ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
        slaveName = name;
        // Start from settings that differ in every respect that the set-up changes.
        struct termios t;
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
        t.c_oflag |= OPOST | ONLCR;
        t.c_lflag |= ICANON | ECHO;
        ::cfsetispeed(&t, B1200);
        ::cfsetospeed(&t, B1200);
        ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);
    }
    void TearDown() override {
        ::close(master);
        ::close(slave);
    }
    int master = -1, slave = -1;
    std::string slaveName;
};

TEST_F(SerialSetup, TerminalBecomesRaw8N1AtTheGivenSpeed) {
    posix::Device port = posix::openDevice(slaveName, false);
    ASSERT_TRUE(port.isOpen());
    EXPECT_TRUE(port.isTerminal());
    ASSERT_TRUE(posix::setupSerialPort(port, 9600));

    struct termios t;
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    testsupport::expectRaw9600_8N1(t);

    ASSERT_TRUE(posix::setupSerialPort(port, 115200));
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B115200));
}

TEST_F(SerialSetup, UnknownSpeedOrNoTerminalFails) {
    posix::Device port = posix::openDevice(slaveName, false);
    ASSERT_TRUE(port.isOpen());
    EXPECT_FALSE(posix::setupSerialPort(port, 12345));
    struct termios t;
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B1200));  // left alone

    posix::Device null = posix::openDevice("/dev/null", false);
    ASSERT_TRUE(null.isOpen());
    EXPECT_FALSE(null.isTerminal());
    EXPECT_FALSE(posix::setupSerialPort(null, 9600));
}

class DeadlineWrite : public ::testing::Test {
protected:
    void SetUp() override {
        fifo = dir / "fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    void TearDown() override {
        if (idleReader >= 0) ::close(idleReader);
    }
    // A reader that never reads, so that the FIFO opens and then fills.
    void openIdleReader() {
        idleReader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(idleReader, 0);
    }
    TempDir dir;
    std::string fifo;
    int idleReader = -1;
};

TEST_F(DeadlineWrite, UndrainedFifoTimesOutAfterFillingThePipe) {
    openIdleReader();
    posix::Device device = posix::openDevice(fifo, false);
    ASSERT_TRUE(device.isOpen());
    std::vector<uint8_t> data(1 << 20, 0x55);
    const Clock::time_point start = Clock::now();
    posix::WriteResult r = posix::writeWithDeadline(device, data.data(), data.size(), 300ms, keepRunning);
    EXPECT_GE(millisSince(start), 300);
    EXPECT_EQ(r.outcome, posix::WriteOutcome::TimedOut);
    EXPECT_EQ(r.error, ECANCELED);
    EXPECT_GT(r.transferred, 0u);
    EXPECT_LT(r.transferred, data.size());
}

TEST_F(DeadlineWrite, ClearedRunFlagAbandonsTheWriteWithinASlice) {
    openIdleReader();
    posix::Device device = posix::openDevice(fifo, false);
    ASSERT_TRUE(device.isOpen());
    std::vector<uint8_t> data(1 << 20, 0x55);
    std::atomic<bool> running{true};
    std::thread stopper([&] {
        std::this_thread::sleep_for(150ms);
        running = false;
    });
    const Clock::time_point start = Clock::now();
    posix::WriteResult r = posix::writeWithDeadline(device, data.data(), data.size(), 8000ms, running);
    const long elapsed = millisSince(start);
    stopper.join();
    EXPECT_EQ(r.outcome, posix::WriteOutcome::Stopped);
    EXPECT_GE(elapsed, 150);
    EXPECT_LT(elapsed, 1000);
}

void ignoreSignal(int) {}

// A slow reader forces short writes and EAGAIN; signals without SA_RESTART interrupt the waits.
TEST_F(DeadlineWrite, SlowReaderAndSignalsStillGetEveryByteInOrder) {
    struct sigaction action = {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous;
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    posix::Device device = posix::openDevice(fifo, false);
    ASSERT_TRUE(device.isOpen());

    std::vector<uint8_t> data(300000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::vector<uint8_t> received;
    std::atomic<int> signalsSent{0};
    const pthread_t writer = ::pthread_self();
    std::thread drain([&] {
        uint8_t buffer[3000];
        const Clock::time_point start = Clock::now();
        while (received.size() < data.size() && millisSince(start) < 5000) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0) received.insert(received.end(), buffer, buffer + n);
            ::pthread_kill(writer, SIGUSR1);
            ++signalsSent;
            std::this_thread::sleep_for(1ms);
        }
    });
    posix::WriteResult r = posix::writeWithDeadline(device, data.data(), data.size(), 8000ms, keepRunning);
    drain.join();
    ::close(reader);
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(r.outcome, posix::WriteOutcome::Completed);
    EXPECT_EQ(r.transferred, data.size());
    EXPECT_EQ(r.error, 0);
    EXPECT_GT(signalsSent.load(), 10);
    EXPECT_TRUE(received == data) << received.size() << " of " << data.size() << " bytes";
}

TEST(DeadlineWriteResults, DeviceErrorAndZeroBytes) {
    posix::Device full = posix::openDevice("/dev/full", false);
    ASSERT_TRUE(full.isOpen());
    const uint8_t byte = 1;
    posix::WriteResult r = posix::writeWithDeadline(full, &byte, 1, 8000ms, keepRunning);
    EXPECT_EQ(r.outcome, posix::WriteOutcome::Failed);
    EXPECT_EQ(r.error, ENOSPC);
    EXPECT_EQ(r.transferred, 0u);

    posix::Device null = posix::openDevice("/dev/null", false);
    r = posix::writeWithDeadline(null, nullptr, 0, 8000ms, keepRunning);
    EXPECT_EQ(r.outcome, posix::WriteOutcome::Completed);
    EXPECT_EQ(r.transferred, 0u);

    posix::Device closed;
    r = posix::writeWithDeadline(closed, &byte, 1, 8000ms, keepRunning);
    EXPECT_EQ(r.outcome, posix::WriteOutcome::Failed);
}

}  // namespace
