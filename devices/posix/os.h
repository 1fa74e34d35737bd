#pragma once
// The operating-system services that the device code uses, in plain C++: DOS device names,
// opening a device, serial set-up, writes with a deadline, reads in short slices, reading sysfs,
// and the on-screen keyboard's services. Every system call of devices/ sits behind this header;
// none of these functions throws.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace posix {

// COMn and \\.\COMn (n >= 1) become the entry "comn" of the folder BUSINESS_DEVICE_DIR when it
// has one (a link, usually), else /dev/ttyS(n-1); LPTn likewise "lptn" or /dev/lp(n-1). Names are
// matched case-sensitively; any other path comes back unchanged.
std::string resolveDeviceName(const std::string &path);

enum class WriteOutcome {
    Completed,  // every byte was accepted
    Failed,     // the device reported an error; `error` holds it
    TimedOut,   // the deadline passed; `error` is ECANCELED
    Stopped,    // `running` was found cleared; `error` is ECANCELED
};

struct WriteResult {
    WriteOutcome outcome;
    size_t transferred;  // bytes the device accepted
    int error;           // errno value, 0 when completed
};

enum class ReadOutcome {
    Byte,     // one byte arrived
    Nothing,  // nothing within the slice, or the wait was interrupted
    Gone,     // the device hung up or failed for good: further reads give no bytes
};

// An open device, closed when the object goes. Move-only.
class Device {
public:
    Device() = default;
    ~Device();
    Device(Device &&other) noexcept;
    Device &operator=(Device &&other) noexcept;
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // A serial port shows itself as a terminal.
    bool isTerminal() const;
    void close();

private:
    friend Device openDevice(const std::string &path, bool exclusive);
    friend bool setupSerialPort(Device &device, unsigned baud, bool flushQueues);
    friend ReadOutcome readByte(Device &device, uint8_t &byte, std::chrono::milliseconds slice);
    friend WriteResult writeWithDeadline(Device &device, const uint8_t *data, size_t size,
                                         std::chrono::milliseconds timeout, const std::atomic<bool> &running);
    explicit Device(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Opens resolveDeviceName(path) for reading and writing (a FIFO for writing only, so that one
// without a reader fails), non-blocking, close-on-exec, never as the controlling terminal.
// `exclusive` takes an exclusive lock on it and fails while another holder has one. A name with
// a zero byte is not opened. The result is not open when anything failed.
Device openDevice(const std::string &path, bool exclusive);

// Raw mode, `baud`, 8 data bits, no parity, 1 stop bit, reads that return after 100 ms; both
// queues are flushed first unless `flushQueues` is false. Flow control stays as it was. False
// when the settings cannot be read or written, or when termios has no speed for `baud`.
bool setupSerialPort(Device &device, unsigned baud, bool flushQueues = true);

// Waits at most `slice` (keep it short, so that a stop request is seen promptly) for one byte
// and reads it.
ReadOutcome readByte(Device &device, uint8_t &byte, std::chrono::milliseconds slice);

// Writes all `size` bytes (at least one write call, also for 0 bytes), waiting in poll slices of
// at most 100 ms while the device is full and retrying after interruptions and short writes.
// Gives up when `timeout` has passed since the start, or when `running` is found cleared; the
// rest is then abandoned and a terminal's pending output discarded. A pipe without a reader
// fails with EPIPE, never with SIGPIPE.
WriteResult writeWithDeadline(Device &device, const uint8_t *data, size_t size, std::chrono::milliseconds timeout,
                              const std::atomic<bool> &running);

// sysfs and the file system, for enumeration.

// BUSINESS_SYSFS_ROOT without trailing slashes; "" stands for the real root.
std::string sysfsRoot();
bool isDirectory(const std::string &path);
// True when something (a link too, even a dangling one) is at `path`.
bool exists(const std::string &path);
// The names in a folder, without "." and ".."; empty when it cannot be read.
std::vector<std::string> listDirectory(const std::string &path);
// A sysfs attribute (or another small file, such as a /proc entry): the file's text without its
// final line end. False when unreadable.
bool readAttribute(const std::string &path, std::string &text);
// The last component of a symbolic link's target; empty when `path` is no link.
std::string linkName(const std::string &path);
// The absolute path with every link resolved; empty on failure.
std::string realPath(const std::string &path);

// The on-screen keyboard's services, as a table that tests can replace. Linux has no Windows
// version and no file-system redirection; the touch keyboard host is a running onboard keyboard.
struct KeyboardServices {
    // The Windows version; false (leaving both 0) where there is none.
    bool (*windowsVersion)(int &major, int &minor);
    // Switches 32-bit file-system redirection off; false where there is none, and then nothing
    // is to be restored.
    bool (*disableFsRedirection)(void **previous);
    void (*revertFsRedirection)(void *previous);
    // Starts a program (a name looked up on PATH, or a path) without a shell and without
    // waiting for it; false when it could not be started.
    bool (*startProgram)(const std::string &program);
    // True when a touch keyboard host runs in this user's session.
    bool (*touchKeyboardHostRunning)();
    // Asks the host to show or hide its keyboard; false when the host could not be reached.
    bool (*toggleTouchKeyboard)();
    // The touch keyboard program to start; empty when there is none.
    std::string (*touchKeyboardProgram)();
};

// The services of this system.
const KeyboardServices &keyboardServices();

// True when a folder laid out like /proc holds a live process (not a zombie) of this user whose
// command name is `name`.
bool processRunning(const std::string &procRoot, const std::string &name);

// The first executable file `name` in a folder of `searchPath` (PATH's form); empty entries (the
// current folder) are skipped. Empty when there is none.
std::string findOnPath(const std::string &name, const char *searchPath);

}  // namespace posix
