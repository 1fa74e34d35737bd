#include "devices/spooler.h"

#include "devices/lifetime.h"
#include "devices/posix/os.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto kPause = 200ms;          // idle look-ups, and the pause after each started write
constexpr auto kWriteTimeout = 8000ms;  // longest wait for one write
constexpr unsigned kSerialBaud = 9600;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Exactly "LPT" and one or more digits.
bool isLptName(const std::string &path) {
    if (path.size() < 4 || path.compare(0, 3, "LPT") != 0) return false;
    for (size_t i = 3; i < path.size(); ++i)
        if (!isDigit(path[i])) return false;
    return true;
}

// Exactly "/dev/lp" or "/dev/usb/lp" and one or more digits: the parallel ports that enumeration
// lists, and USB printers.
bool isLinuxPrinterPort(const std::string &path) {
    for (const char *prefix : {"/dev/lp", "/dev/usb/lp"}) {
        const size_t n = std::strlen(prefix);
        if (path.size() <= n || path.compare(0, n, prefix) != 0) continue;
        size_t i = n;
        while (i < path.size() && isDigit(path[i])) ++i;
        if (i == path.size()) return true;
    }
    return false;
}

// "(.)*lptenum#(.)*", ignoring case, over the whole path: "." matches no line break.
bool isLptEnumPath(const std::string &path) {
    static const char needle[] = "lptenum#";
    const size_t n = sizeof needle - 1;
    if (path.find_first_of("\r\n") != std::string::npos) return false;
    for (size_t i = 0; i + n <= path.size(); ++i) {
        size_t k = 0;
        while (k < n && upper(path[i + k]) == upper(needle[k])) ++k;
        if (k == n) return true;
    }
    return false;
}

// The first "&lpt<digits>#" (lower-case lpt) as "LPT<digits>"; empty when there is none.
std::string lptNameInEnumPath(const std::string &path) {
    for (size_t at = path.find("&lpt"); at != std::string::npos; at = path.find("&lpt", at + 1)) {
        size_t end = at + 4;
        while (end < path.size() && isDigit(path[end])) ++end;
        if (end > at + 4 && end < path.size() && path[end] == '#') return "LPT" + path.substr(at + 4, end - at - 4);
    }
    return "";
}

// Module state, built at load and never freed, so that a call from any thread finds it whatever
// the order of destruction at exit.
struct SpoolerState {
    std::deque<std::unique_ptr<PrintJob>> printQueue;
    std::mutex printQueueMutex;
    std::condition_variable printQueueChanged;  // a job was queued, or the worker is to stop
    std::atomic<bool> printWorkerRunning{true};
    std::thread printWorkerThread;
};

SpoolerState &state() {
    static SpoolerState *const s = new SpoolerState;
    return *s;
}

// Completion of one write. `record` identifies the write in the line, as an address.
// The count is printed whole: a job may hold 4 GiB or more.
void onWriteCompleted(int errorCode, size_t bytesTransferred, const void *record) {
    if (errorCode != 0)
        std::printf("CompletionRoutine: Unable to write to file! Error: %u, AddrOverlapped: %p\n",
                    static_cast<unsigned>(errorCode), record);
    else
        std::printf("CompletionRoutine: Transferred: %zu Bytes, AddrOverlapped: %p\n", bytesTransferred, record);
    std::fflush(stdout);
}

void report(const char *line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// Writes one job. False when it failed before its write (no pause follows).
bool printOneJob(const PrintJob &job) {
    posix::Device device = posix::openDevice(job.path, job.parallel);
    if (!device.isOpen()) return false;
    if (!job.parallel && device.isTerminal() && !posix::setupSerialPort(device, kSerialBaud)) return false;
    const posix::WriteResult result =
        posix::writeWithDeadline(device, job.data.get(), job.length, kWriteTimeout, state().printWorkerRunning);
    device.close();
    switch (result.outcome) {
        case posix::WriteOutcome::Completed:
        case posix::WriteOutcome::Failed:
            onWriteCompleted(result.error, result.transferred, &result);
            report("Write Completed\n");
            break;
        case posix::WriteOutcome::TimedOut:
            // The abandoned rest counts as a cancelled write.
            onWriteCompleted(result.error, result.transferred, &result);
            report("Timeout waiting for write to complete!\n");
            break;
        case posix::WriteOutcome::Stopped:
            break;  // stopped at exit: nobody is left to tell
    }
    return true;
}

// One job per pass; the idle wait ends early when a job is queued or the worker is stopped, the
// pause after a started write only when it is stopped.
int printWorker() {
    SpoolerState &s = state();
    while (s.printWorkerRunning.load()) {
        std::unique_ptr<PrintJob> job;
        {
            std::unique_lock<std::mutex> lock(s.printQueueMutex);
            if (s.printQueue.empty()) {
                s.printQueueChanged.wait_for(lock, kPause,
                                             [&s] { return !s.printQueue.empty() || !s.printWorkerRunning.load(); });
                continue;
            }
            job = std::move(s.printQueue.front());
            s.printQueue.pop_front();
        }
        if (!printOneJob(*job)) continue;
        job.reset();
        std::unique_lock<std::mutex> lock(s.printQueueMutex);
        s.printQueueChanged.wait_for(lock, kPause, [&s] { return !s.printWorkerRunning.load(); });
    }
    return 0;
}

// At process exit: stops the worker and waits for it, which takes at most one poll slice of a
// write under way. Jobs still queued are released unwritten, and later ones are not queued.
void stopPrintWorker() {
    SpoolerState &s = state();
    {
        std::lock_guard<std::mutex> lock(s.printQueueMutex);
        s.printWorkerRunning = false;
    }
    s.printQueueChanged.notify_all();
    if (s.printWorkerThread.joinable()) {
        if (s.printWorkerThread.get_id() == std::this_thread::get_id())
            s.printWorkerThread.detach();
        else
            s.printWorkerThread.join();
    }
    std::deque<std::unique_ptr<PrintJob>> dropped;
    std::lock_guard<std::mutex> lock(s.printQueueMutex);
    dropped.swap(s.printQueue);
}

// The worker starts when the library is loaded, once for the process, and serves every
// environment; without a thread, jobs queue up and are never written.
struct StartAtLoad {
    StartAtLoad() {
        try {
            state().printWorkerThread = std::thread(printWorker);
        } catch (...) {
            return;
        }
        devices::stopAtExit(stopPrintWorker);
    }
} startAtLoad;

}  // namespace

bool routePrintPath(const std::string &path, std::string &jobPath, bool &parallel) {
    if (isLptName(path) || isLinuxPrinterPort(path)) {
        jobPath = path;
        parallel = true;
        return true;
    }
    if (isLptEnumPath(path)) {
        jobPath = lptNameInEnumPath(path);
        parallel = true;
        return !jobPath.empty();
    }
    jobPath = path;
    parallel = false;
    return true;
}

void printRawData(const std::string &path, const uint8_t *data, size_t length) {
    std::string jobPath;
    bool parallel = false;
    if (routePrintPath(path, jobPath, parallel)) pushPrintJob(jobPath, parallel, data, length);
}

void pushPrintJob(const std::string &path, bool parallel, const uint8_t *data, size_t length) {
    SpoolerState &s = state();
    try {
        std::lock_guard<std::mutex> lock(s.printQueueMutex);
        if (!s.printWorkerRunning) return;
        auto job = std::make_unique<PrintJob>();
        job->path = path;
        job->parallel = parallel;
        job->length = length;
        job->data.reset(new uint8_t[length]);
        if (length > 0) std::memcpy(job->data.get(), data, length);
        s.printQueue.push_back(std::move(job));
    } catch (const std::bad_alloc &) {
        return;
    }
    s.printQueueChanged.notify_one();
}
