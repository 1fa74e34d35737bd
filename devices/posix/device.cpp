// Device names, opening, serial set-up, the deadline write and sliced reads.

#include "devices/posix/os.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

namespace posix {

namespace {

// Longest single wait, so that a stop request is seen promptly.
constexpr std::chrono::milliseconds kPollSlice{100};
// Wait before retrying a device that poll called writable but that still refused bytes (the
// parallel-port driver has no poll support and always reports writable).
constexpr std::chrono::milliseconds kRefusedRetry{10};

// The number n >= 1 of "<prefix>n" (no leading zero, at most 6 digits), or 0.
unsigned portNumber(const std::string &path, size_t prefixLength) {
    if (path.size() <= prefixLength || path.size() > prefixLength + 6) return 0;
    if (path[prefixLength] == '0') return 0;
    unsigned n = 0;
    for (size_t i = prefixLength; i < path.size(); ++i) {
        const char c = path[i];
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n;
}

std::string linkOrDefault(const char *linkPrefix, unsigned n, const char *devicePrefix) {
    const char *dir = std::getenv("BUSINESS_DEVICE_DIR");
    if (dir && *dir) {
        std::string link = std::string(dir) + "/" + linkPrefix + std::to_string(n);
        struct stat st;
        if (::lstat(link.c_str(), &st) == 0) return link;
    }
    return devicePrefix + std::to_string(n - 1);
}

// While alive, a write to a pipe whose reader has gone fails with EPIPE in this thread instead of
// raising SIGPIPE, which ends a host that does not ignore it. A SIGPIPE that the writes leave
// pending is taken back before the thread's mask is restored.
class SigpipeBlocked {
public:
    SigpipeBlocked() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        wasPending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &saved_) == 0;
    }
    ~SigpipeBlocked() {
        if (!blocked_) return;
        sigset_t pending;
        if (!wasPending_ && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const struct timespec none = {0, 0};
            while (::sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    SigpipeBlocked(const SigpipeBlocked &) = delete;
    SigpipeBlocked &operator=(const SigpipeBlocked &) = delete;

private:
    sigset_t pipe_, saved_;
    bool wasPending_ = false, blocked_ = false;
};

speed_t speedFor(unsigned baud) {
    struct Speed {
        unsigned baud;
        speed_t code;
    };
    static const Speed speeds[] = {
        {50, B50},           {75, B75},         {110, B110},         {134, B134},         {150, B150},
        {200, B200},         {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},       {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
        {57600, B57600},     {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000},
    };
    for (const Speed &s : speeds)
        if (s.baud == baud) return s.code;
    return B0;
}

}  // namespace

std::string resolveDeviceName(const std::string &path) {
    static const std::string dosPrefix = "\\\\.\\";  // \\.\ before a COM name
    std::string name = path;
    if (name.compare(0, dosPrefix.size(), dosPrefix) == 0) {
        name = name.substr(dosPrefix.size());
        if (name.compare(0, 3, "COM") != 0) return path;
    }
    if (name.compare(0, 3, "COM") == 0) {
        if (unsigned n = portNumber(name, 3)) return linkOrDefault("com", n, "/dev/ttyS");
    } else if (name.compare(0, 3, "LPT") == 0) {
        if (unsigned n = portNumber(name, 3)) return linkOrDefault("lpt", n, "/dev/lp");
    }
    return path;
}

Device::~Device() { close(); }

Device::Device(Device &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Device &Device::operator=(Device &&other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool Device::isTerminal() const { return fd_ >= 0 && ::isatty(fd_) == 1; }

void Device::close() {
    // Retrying close after EINTR could close a descriptor another thread has just been given.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Device openDevice(const std::string &path, bool exclusive) {
    const std::string target = resolveDeviceName(path);
    // The system would take the name only up to a zero byte, and so open another file.
    if (target.find('\0') != std::string::npos) return Device();
    // A FIFO opened for reading too would be its own reader: the open and the write would succeed
    // without anybody there, and the bytes be lost at close. Write-only, it fails without a reader.
    struct stat st;
    const bool fifo = ::stat(target.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    int fd;
    do {
        fd = ::open(target.c_str(), (fifo ? O_WRONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Device();
    Device device(fd);
    // The path became a FIFO between the look and the open.
    if (!fifo && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) return Device();
    if (exclusive) {
        int r;
        do {
            r = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        // Only a holder elsewhere counts; a file system without locks does not refuse the port.
        if (r != 0 && errno == EWOULDBLOCK) return Device();
    }
    return device;
}

bool setupSerialPort(Device &device, unsigned baud, bool flushQueues) {
    const speed_t speed = speedFor(baud);
    if (speed == B0 || !device.isOpen()) return false;
    if (flushQueues) ::tcflush(device.fd_, TCIOFLUSH);
    struct termios t;
    if (::tcgetattr(device.fd_, &t) != 0) return false;
    const tcflag_t flowControl = t.c_cflag & CRTSCTS;
    const tcflag_t softFlow = t.c_iflag & (IXON | IXOFF | IXANY);
    ::cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD | flowControl;
    t.c_iflag |= softFlow;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 1;  // tenths of a second
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return false;
    int r;
    do {
        r = ::tcsetattr(device.fd_, TCSANOW, &t);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

ReadOutcome readByte(Device &device, uint8_t &byte, std::chrono::milliseconds slice) {
    if (!device.isOpen()) return ReadOutcome::Gone;
    struct pollfd p = {device.fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min(slice, kPollSlice).count()));
    if (r == 0 || (r < 0 && errno == EINTR)) return ReadOutcome::Nothing;
    if (r < 0 || (p.revents & POLLNVAL)) return ReadOutcome::Gone;
    const bool hungUp = (p.revents & (POLLHUP | POLLERR)) != 0;
    ssize_t n;
    do {
        n = ::read(device.fd_, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) return ReadOutcome::Byte;
    // A terminal that polls readable has a byte for a non-blocking read; end of file (0) or an
    // error such as EIO after a hang-up means the port is gone.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !hungUp) return ReadOutcome::Nothing;
    return ReadOutcome::Gone;
}

WriteResult writeWithDeadline(Device &device, const uint8_t *data, size_t size, std::chrono::milliseconds timeout,
                              const std::atomic<bool> &running) {
    using Clock = std::chrono::steady_clock;
    if (!device.isOpen()) return {WriteOutcome::Failed, 0, EBADF};
    const int fd = device.fd_;
    const Clock::time_point deadline = Clock::now() + timeout;
    const SigpipeBlocked sigpipeBlocked;
    static const uint8_t none = 0;
    if (size == 0) data = &none;

    size_t done = 0;
    bool polledReady = false;  // the last wait ended with poll reporting the device writable
    for (;;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0 || (n == 0 && size == 0)) {
            done += static_cast<size_t>(n);
            polledReady = false;
            if (done == size) return {WriteOutcome::Completed, done, 0};
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return {WriteOutcome::Failed, done, errno};

        // The device is full: wait for room, the deadline or a stop request.
        bool refused = polledReady;
        for (;;) {
            if (!running.load()) {
                if (::isatty(fd) == 1) ::tcflush(fd, TCOFLUSH);
                return {WriteOutcome::Stopped, done, ECANCELED};
            }
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                if (::isatty(fd) == 1) ::tcflush(fd, TCOFLUSH);
                return {WriteOutcome::TimedOut, done, ECANCELED};
            }
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            if (refused) {
                ::poll(nullptr, 0, static_cast<int>(std::min(left, kRefusedRetry).count()));
                refused = false;
                continue;
            }
            struct pollfd p = {fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, static_cast<int>(std::min(left, kPollSlice).count()));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return {WriteOutcome::Failed, done, errno};
            if (r == 0) continue;
            if (p.revents & POLLNVAL) return {WriteOutcome::Failed, done, EBADF};
            // Writable, or an error or hang-up that the next write reports.
            polledReady = true;
            break;
        }
    }
}

}  // namespace posix
