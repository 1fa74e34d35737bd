// The print spooler and its worker, on pseudo-terminals, FIFOs, files and /dev/full. The
// worker's outcome lines are read from this process's standard output.

#include "devices/spooler.h"

#include <gtest/gtest.h>

#include "tests/native/support.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Whole milliseconds, cut toward zero: 189.9 ms gives 189, which fails a lower bound of 190.
long millisBetween(Clock::time_point from, Clock::time_point to) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// An outcome line without its line feed, and the time at which readLoop read the chunk that
// completed it. Lines completed by the same read share one time.
struct Line {
    Clock::time_point at;
    std::string text;
};

// The completion line varies in its tail, so its start is enough here and isCompletion checks the
// rest. The other three must match in full, which keeps googletest's own output out of the list.
bool isOutcomeLine(const std::string &text) {
    return text.rfind("CompletionRoutine: ", 0) == 0 || text == "Write Completed" ||
           text == "Timeout waiting for write to complete!" || text == "Unable to wait for write to complete!";
}

// Standard output goes through a pipe for the whole run: every byte is passed on to the real
// output, and the worker's outcome lines are kept with the time they arrived.
class OutcomeLines : public ::testing::Environment {
public:
    void SetUp() override {
        // Text buffered so far belongs to the real output, so it leaves before descriptor 1
        // becomes the pipe.
        std::fflush(stdout);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // The real output has to be duplicated before descriptor 1 is replaced: readLoop passes
        // bytes on to it and TearDown puts it back.
        saved_ = ::dup(1);
        ::dup2(fds[1], 1);
        ::close(fds[1]);
        // Set before the thread starts, so readLoop can use both descriptors without the lock.
        readEnd_ = fds[0];
        reader_ = std::thread([this] { readLoop(); });
    }
    void TearDown() override {
        // Text still buffered goes into the pipe while the reader is there to pass it on.
        std::fflush(stdout);
        ::dup2(saved_, 1);  // drops the pipe's last write end, so the reader sees its end
        // The join comes before the closes because readLoop uses both descriptors until it sees
        // the end of the pipe.
        reader_.join();
        ::close(readEnd_);
        ::close(saved_);
    }

    // The number of outcome lines so far. A test takes it before queueing its first job; taken
    // later, it could already count a line of that job, and waitFor would then leave that line
    // out.
    size_t mark() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_.size();
    }
    // The outcome lines after `mark`, once there are `count` of them or `timeout` has passed.
    std::vector<Line> waitFor(size_t mark, size_t count, std::chrono::milliseconds timeout) {
        // Flushed before the lock is taken: a flush into a full pipe waits for readLoop to drain
        // it, and readLoop needs mutex_ to go on.
        std::fflush(stdout);
        std::unique_lock<std::mutex> lock(mutex_);
        // With a mark of 4 and a count of 2 this wakes once 6 lines are stored. The predicate is
        // tested before the first wait, so lines that came earlier are not missed.
        changed_.wait_for(lock, timeout, [&] { return lines_.size() >= mark + count; });
        // Copied under the lock, since readLoop may be adding to lines_. The result holds fewer
        // than `count` lines after a timeout and can hold more than `count`, so tests check the
        // size before indexing.
        return std::vector<Line>(lines_.begin() + static_cast<long>(mark), lines_.end());
    }

private:
    void readLoop() {
        // Keeps an unfinished line from one read to the next: "Write Com" followed by "pleted" and
        // a line feed still gives one "Write Completed".
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(readEnd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // Zero means that the last write end is closed, which TearDown brings about.
            if (n <= 0) break;
            // Taken before the bytes are passed on, so a slow terminal does not make the lines
            // look late.
            const Clock::time_point now = Clock::now();
            // A write may take just part of the chunk, so it goes on from where it stopped. If it
            // fails, the rest of the chunk is not shown, but its lines are still collected below.
            for (ssize_t off = 0; off < n;) {
                const ssize_t w = ::write(saved_, buffer + off, static_cast<size_t>(n - off));
                if (w <= 0) break;
                off += w;
            }
            pending.append(buffer, static_cast<size_t>(n));
            // Locked after the writes, so a slow real output does not hold up mark or waitFor.
            std::lock_guard<std::mutex> lock(mutex_);
            // One chunk may complete several lines or none. What follows the last line feed stays
            // in `pending`.
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::string text = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (isOutcomeLine(text)) lines_.push_back({now, text});
            }
            changed_.notify_all();
        }
    }

    int saved_ = -1, readEnd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_. Lines are added at the end and not removed, so a mark stays valid as an
    // index for the whole run.
    std::vector<Line> lines_;
};

// Googletest owns the environment and deletes it; this pointer lets the tests reach it.
// Registration happens during static initialisation, so SetUp has run before the first test
// starts.
OutcomeLines *const output = static_cast<OutcomeLines *>(::testing::AddGlobalTestEnvironment(new OutcomeLines));

std::vector<std::string> texts(const std::vector<Line> &lines) {
    std::vector<std::string> r;
    for (const Line &l : lines) r.push_back(l.text);
    return r;
}

// "CompletionRoutine: ..." with the given middle part and a pointer after "AddrOverlapped: ".
bool isCompletion(const std::string &text, const std::string &middle) {
    // The address differs from run to run, so just its form is checked: after "0x" there must be
    // at least one hexadecimal digit and nothing else up to the end.
    const std::string head = "CompletionRoutine: " + middle + ", AddrOverlapped: 0x";
    if (text.compare(0, head.size(), head) != 0 || text.size() == head.size()) return false;
    for (size_t i = head.size(); i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}
std::string transferred(size_t n) { return "Transferred: " + std::to_string(n) + " Bytes"; }
// The code is an errno value, such as ENOSPC for a full device or ECANCELED for a write that ran
// into the deadline.
std::string writeError(int code) { return "Unable to write to file! Error: " + std::to_string(code); }

// A pseudo-terminal whose slave starts at 1200 baud, 7 data bits, even parity, 2 stop bits,
// cooked, so that a set-up shows; the master side is read into `received` as it comes.
class Pty {
public:
    // If openpty fails, name_ stays empty and no reader thread starts.
    Pty() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        char name[128];
        if (::ttyname_r(slave_, name, sizeof name) == 0) name_ = name;
        struct termios t;
        ::tcgetattr(slave_, &t);
        // The character size is a field of several bits, so it is cleared before CS7 is put in;
        // or-ing alone would mix it with the old size.
        t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
        // With these two on, a line feed written to the slave reaches the master as carriage
        // return and line feed, so a job sent without raw mode arrives changed.
        t.c_oflag |= OPOST | ONLCR;
        t.c_lflag |= ICANON | ECHO;
        ::cfsetispeed(&t, B1200);
        ::cfsetospeed(&t, B1200);
        ::tcsetattr(slave_, TCSANOW, &t);
        // Started in the constructor's body, when the members declared after reader_, which the
        // loop uses, already exist.
        reader_ = std::thread([this] { readLoop(); });
    }
    ~Pty() {
        // The loop sees the flag after at most one poll of 20 ms. The descriptors are closed after
        // the join, so the thread does not poll a closed one.
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        ::close(master_);
        ::close(slave_);
    }
    const std::string &name() const { return name_; }
    // Reads the settings through this object's own slave descriptor, which shows what the worker
    // set through its own, as both are the same terminal.
    struct termios settings() const {
        struct termios t = {};
        ::tcgetattr(slave_, &t);
        return t;
    }
    // Waits for `count` bytes; returns what came, with the arrival time of each chunk.
    std::string waitFor(size_t count, std::chrono::milliseconds timeout,
                        std::vector<std::pair<size_t, Clock::time_point>> *chunks = nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        // On a timeout the caller gets the shorter text that came, so a comparison with the job
        // fails and shows how far it got.
        changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
        if (chunks) *chunks = chunks_;
        return received_;
    }

private:
    void readLoop() {
        char buffer[4096];
        while (!stop_) {
            struct pollfd p = {master_, POLLIN, 0};
            // The short timeout is what lets the loop look at stop_ while no data comes; a
            // blocking read could keep the destructor waiting.
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buffer, static_cast<size_t>(n));
            chunks_.emplace_back(received_.size(), Clock::now());
            changed_.notify_all();
        }
    }

    // The slave stays open for the object's whole life. On Linux, reads from the master fail once
    // the last slave descriptor is closed, which would otherwise happen when the worker closes its
    // own.
    int master_ = -1, slave_ = -1;
    std::string name_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    // The first value is the total received up to and including the chunk, not the chunk's own
    // size: two chunks of 10 bytes are stored as 10 and 20.
    std::vector<std::pair<size_t, Clock::time_point>> chunks_;
};

// Fixture with one temporary directory for the whole suite. The links standing for DOS device
// names and the target files are made there, so a name used by two tests has to be linked or
// emptied anew.
class Spooler : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
        // literal.
        std::string pattern = (fs::temp_directory_path() / "spooler-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        // Read by the worker when it opens a job's device; set once, before any job.
        ::setenv("BUSINESS_DEVICE_DIR", dir.c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The error_code overload keeps a failed removal from throwing out of the tear-down.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string at(const std::string &name) { return dir + "/" + name; }
    // The link through which a DOS device name reaches `target`.
    static void link(const std::string &name, const std::string &target) {
        // create_symlink fails if the name exists, and "com3" is linked by more than one test,
        // each time to a new terminal. The error code covers the first use, when there is nothing
        // to remove.
        std::error_code ec;
        fs::remove(at(name), ec);
        fs::create_symlink(target, at(name));
    }
    static std::string emptyFile(const std::string &name) {
        // Creates the file, or empties it if it is there, so that its contents afterwards come
        // from the test's own jobs.
        std::ofstream(at(name), std::ios::trunc).flush();
        return at(name);
    }
    static std::string contents(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        // For an empty file this sets the stream's fail bit, as no character was inserted, but
        // str() still returns the empty string.
        s << in.rdbuf();
        return s.str();
    }
    static void print(const std::string &path, const std::string &bytes) {
        // The length is passed on its own, so zero bytes inside a job count like any others.
        printRawData(path, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }

    static std::string dir;
};
std::string Spooler::dir;

TEST_F(Spooler, PtyAsCom3ReceivesExactlyTheJobAt9600_8N1) {
    Pty pty;
    ASSERT_FALSE(pty.name().empty());
    link("com3", pty.name());
    // 512 bytes, with each byte value twice. The two line feeds would each gain a carriage return
    // if output processing were left on, making 514 bytes.
    std::string job;
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b) job.push_back(static_cast<char>(b));

    const size_t mark = output->mark();
    print("COM3", job);
    EXPECT_EQ(pty.waitFor(job.size(), 5s), job);
    const std::vector<Line> lines = output->waitFor(mark, 2, 5s);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(isCompletion(lines[0].text, transferred(512))) << lines[0].text;
    EXPECT_EQ(lines[1].text, "Write Completed");

    // Read after the outcome lines have come, when the worker has opened and set up the port for
    // sure.
    const struct termios t = pty.settings();
    testsupport::expectRaw9600_8N1(t);
}

TEST_F(Spooler, JobsArriveInQueueOrderWithThePauseBetween) {
    Pty pty;
    link("com3", pty.name());
    const std::string first = "first job|", second = "second job";
    const size_t mark = output->mark();
    // The device-namespace form and the plain name have to reach the same link, "com3".
    print("\\\\.\\COM3", first);
    print("COM3", second);

    std::vector<std::pair<size_t, Clock::time_point>> chunks;
    EXPECT_EQ(pty.waitFor(first.size() + second.size(), 5s, &chunks), first + second);
    // The zero time point stands for "not seen yet".
    Clock::time_point firstDone{}, secondStart{};
    for (const auto &[total, at] : chunks) {
        // Both texts are 10 bytes long, so the normal totals are 10 and then 20: the first chunk
        // sets firstDone and the second sets secondStart. If one chunk held both jobs, its total
        // of 20 would set both to the same time, and the gap of 0 would fail the check.
        if (total >= first.size() && firstDone == Clock::time_point{}) firstDone = at;
        if (total > first.size() && secondStart == Clock::time_point{}) secondStart = at;
    }
    // A little slack for the reading side, which sees each chunk slightly after it is written.
    EXPECT_GE(millisBetween(firstDone, secondStart), 190);
    // Two lines for each job. Waiting for them also keeps late lines out of the next test and
    // holds the terminal open until both jobs are through.
    EXPECT_EQ(texts(output->waitFor(mark, 4, 5s)).size(), 4u);
}

TEST_F(Spooler, ZeroByteJobGoesThroughTheWrite) {
    const std::string file = emptyFile("empty");
    const size_t mark = output->mark();
    print(file, "");
    const std::vector<Line> lines = output->waitFor(mark, 2, 5s);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(isCompletion(lines[0].text, transferred(0))) << lines[0].text;
    EXPECT_EQ(lines[1].text, "Write Completed");
    EXPECT_EQ(contents(file), "");
}

TEST_F(Spooler, UnopenableDeviceIsSkippedSilentlyAndAtOnce) {
    const std::string a = emptyFile("a"), b = emptyFile("b");
    const size_t mark = output->mark();
    print(a, "one");
    print(at("no-such-folder/printer"), "lost");
    print(b, "two");
    const std::vector<Line> lines = output->waitFor(mark, 4, 5s);
    // Two lines each for `a` and `b`; a line from the lost job would make five if it came before
    // the last of these.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(isCompletion(lines[0].text, transferred(3))) << lines[0].text;
    EXPECT_EQ(lines[1].text, "Write Completed");
    EXPECT_TRUE(isCompletion(lines[2].text, transferred(3))) << lines[2].text;
    EXPECT_EQ(lines[3].text, "Write Completed");
    // One pause (after a), none after the job that failed to open.
    const long gap = millisBetween(lines[1].at, lines[2].at);
    // The bounds fit one pause of about 200 ms, while two would take about 400.
    EXPECT_GE(gap, 190);
    EXPECT_LT(gap, 390);
    EXPECT_EQ(contents(a), "one");
    EXPECT_EQ(contents(b), "two");
}

TEST_F(Spooler, FailedWriteReportsItsErrorThenCompletes) {
    const size_t mark = output->mark();
    print("/dev/full", "x");
    const std::vector<Line> lines = output->waitFor(mark, 2, 5s);
    ASSERT_EQ(lines.size(), 2u);
    // /dev/full opens normally and fails writes with ENOSPC. The error is in the first line; the
    // "Write Completed" after it says that the write has ended, not that it succeeded.
    EXPECT_TRUE(isCompletion(lines[0].text, writeError(ENOSPC))) << lines[0].text;
    EXPECT_EQ(lines[1].text, "Write Completed");
}

// Slow: waits out the 8000 ms write deadline once.
TEST_F(Spooler, UndrainedFifoTimesOutThenTheNextJobIsWritten) {
    // The fifo needs an open reader, or the job would be skipped without a line and there would be
    // no write to time out. O_NONBLOCK lets that open return without waiting for a writer.
    const std::string fifo = at("undrained");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader that never reads.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string after = emptyFile("after");
    // 1 MiB is far more than a Linux pipe holds by default (64 KiB), so the write cannot finish
    // while nobody reads.
    const std::string big(1 << 20, 'x');
    const size_t mark = output->mark();
    // Taken before the job is queued, so the measured time cannot come out shorter than the
    // worker's own wait.
    const Clock::time_point queued = Clock::now();
    print(fifo, big);
    print(after, "after");
    // The limit has to exceed the 8 s deadline and leave time for the second job.
    const std::vector<Line> lines = output->waitFor(mark, 4, 15s);
    ASSERT_EQ(lines.size(), 4u);
    // The cancelled write reports its completion first, and the timeout line follows it.
    EXPECT_TRUE(isCompletion(lines[0].text, writeError(ECANCELED))) << lines[0].text;
    EXPECT_EQ(lines[1].text, "Timeout waiting for write to complete!");
    EXPECT_GE(millisBetween(queued, lines[1].at), 8000);
    EXPECT_LT(millisBetween(queued, lines[1].at), 9500);
    EXPECT_TRUE(isCompletion(lines[2].text, transferred(5))) << lines[2].text;
    EXPECT_EQ(lines[3].text, "Write Completed");
    EXPECT_EQ(contents(after), "after");
    ::close(reader);
}

// Jobs that reach no reader or no file are consumed without a line, and the next follows at once
// (no pause): a FIFO nobody reads (opened read-write it would swallow the bytes and report them
// written), and paths with a zero byte, which would otherwise reach the file named by the part
// before it.
TEST_F(Spooler, FifoWithoutReaderAndNamesWithAZeroByteAreSkippedSilently) {
    const std::string fifo = at("no-reader");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string cut = emptyFile("cut"), before = emptyFile("before"), after = emptyFile("after");
    const size_t mark = output->mark();
    print(before, "one");
    print(fifo, "lost in the pipe");
    // Built with an explicit length, so the path goes on after the zero byte. Read as a C string
    // it would end at "cut", which is why that file must still be empty at the end.
    print(cut + std::string(1, '\0') + "rest", "lost");
    // The length of 1 is needed: without it the literal would give an empty string.
    print(std::string("\0", 1), "lost");
    print(after, "two");
    const std::vector<Line> lines = output->waitFor(mark, 4, 5s);
    ASSERT_EQ(lines.size(), 4u) << texts(lines).back();
    EXPECT_TRUE(isCompletion(lines[0].text, transferred(3))) << lines[0].text;
    EXPECT_TRUE(isCompletion(lines[2].text, transferred(3))) << lines[2].text;
    // One pause, after `before`, fits under this bound; a pause for any of the three skipped jobs
    // would exceed it.
    EXPECT_LT(millisBetween(lines[1].at, lines[2].at), 390);
    EXPECT_EQ(contents(before), "one");
    EXPECT_EQ(contents(cut), "");
    EXPECT_EQ(contents(after), "two");
}

TEST_F(Spooler, FifoWithAReaderGetsTheBytes) {
    const std::string fifo = at("read");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened before the job is queued, since a FIFO without a reader is skipped.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const size_t mark = output->mark();
    print(fifo, "through the pipe");
    const std::vector<Line> lines = output->waitFor(mark, 2, 5s);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(isCompletion(lines[0].text, transferred(16))) << lines[0].text;
    char buffer[64] = {};
    // The outcome lines have come by now, so all 16 bytes are in the pipe and the non-blocking
    // read gets them at once. The zeroed buffer ends the text for the comparison below.
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 16);
    EXPECT_STREQ(buffer, "through the pipe");
    ::close(reader);
}

// The source is untouched anonymous memory, which takes no room until written: only the job's
// own copy of a little over 4 GiB is real.
TEST_F(Spooler, JobPast4GiBKeepsItsWholeLength) {
    // 4294967299 bytes. A length cut to 32 bits anywhere on the way would be reported as 3.
    const size_t length = (size_t{1} << 32) + 3;
    void *source = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(source, MAP_FAILED);
    const size_t mark = output->mark();
    // The job has its own copy when this returns, so the source can be unmapped straight away,
    // even if the worker has not started on it.
    printRawData("/dev/null", static_cast<const uint8_t *>(source), length);
    ::munmap(source, length);
    // A longer limit than elsewhere, as more than 4 GiB have to go through.
    const std::vector<Line> lines = output->waitFor(mark, 2, 60s);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(isCompletion(lines[0].text, transferred(length))) << lines[0].text;
    EXPECT_EQ(lines[1].text, "Write Completed");
}

// A path given to routePrintPath and what must come of it. With `queued` false the path is
// refused, and the test does not look at the job path or flag that come back.
struct RouteCase {
    const char *path;
    bool queued;
    const char *jobPath;
    bool parallel;
};

// Googletest finds this by argument-dependent lookup and names a failing case by its path instead
// of dumping the struct's bytes.
void PrintTo(const RouteCase &c, std::ostream *os) { *os << '"' << c.path << '"'; }

class PathRules : public ::testing::TestWithParam<RouteCase> {};

TEST_P(PathRules, DecideTheJobPathAndParallelFlag) {
    const RouteCase &c = GetParam();
    // Both outputs start with values the case does not expect, so a call that leaves one of them
    // unset fails.
    std::string jobPath = "unset";
    bool parallel = !c.parallel;
    ASSERT_EQ(routePrintPath(c.path, jobPath, parallel), c.queued);
    if (!c.queued) return;
    EXPECT_EQ(jobPath, c.jobPath);
    EXPECT_EQ(parallel, c.parallel);
}

// An enumerated interface path: the port between "&" and "#" becomes the job path in capitals,
// here LPT12.
const char kEnum12[] = "\\\\?\\lptenum#microsoftrawport#7&2e6b2c3b&0&lpt12#{4d36e978-e325-11ce-bfc1}";
// Differs from kEnum12 in the capitals of the port part alone, and that is enough to have it
// refused.
const char kEnumUpper[] = "\\\\?\\lptenum#microsoftrawport#7&2e6b2c3b&0&LPT12#{4d36e978-e325-11ce-bfc1}";

// A plain port name is parallel just as LPT in capitals followed directly by digits; "lpt1",
// "LPT1:" and " LPT1" are queued unchanged as ordinary paths. In an enumerated path the prefix may
// have either case, and the first port with digits and a closing "#" counts: "&lpt#" and "&lptx#"
// are passed over and "&lpt7#" gives LPT7. Without such a port the path is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, PathRules,
    ::testing::Values(
        RouteCase{"LPT1", true, "LPT1", true}, RouteCase{"LPT42", true, "LPT42", true},
        RouteCase{"lpt1", true, "lpt1", false}, RouteCase{"LPT1:", true, "LPT1:", false},
        RouteCase{" LPT1", true, " LPT1", false}, RouteCase{"LPT", true, "LPT", false},
        RouteCase{kEnum12, true, "LPT12", true}, RouteCase{kEnumUpper, false, "", false},
        RouteCase{"LPTENUM#x&lpt3#", true, "LPT3", true},
        RouteCase{"lptenum#&lpt#&lptx#&lpt7#&lpt8#", true, "LPT7", true}, RouteCase{"lptenum#&lpt12", false, "", false},
        // "." in the pattern matches no line break, so this is an ordinary path.
        RouteCase{"lptenum#&lpt3#\n", true, "lptenum#&lpt3#\n", false}, RouteCase{"COM3", true, "COM3", false},
        // The parallel ports and USB printers that enumeration lists.
        RouteCase{"/dev/lp0", true, "/dev/lp0", true}, RouteCase{"/dev/lp12", true, "/dev/lp12", true},
        RouteCase{"/dev/usb/lp0", true, "/dev/usb/lp0", true}, RouteCase{"/dev/usb/lp3", true, "/dev/usb/lp3", true},
        RouteCase{"/dev/lp", true, "/dev/lp", false}, RouteCase{"/dev/lp0x", true, "/dev/lp0x", false},
        RouteCase{"/dev/lp0/", true, "/dev/lp0/", false}, RouteCase{"/dev/usb/lp", true, "/dev/usb/lp", false},
        RouteCase{"x/dev/lp0", true, "x/dev/lp0", false}, RouteCase{"/dev/ttyS0", true, "/dev/ttyS0", false},
        RouteCase{"", true, "", false}));

TEST_F(Spooler, ParallelJobsOpenExclusivelyWithoutSerialSetUp) {
    Pty pty;
    link("lpt1", pty.name());
    const std::string lpt12 = emptyFile("lpt12-target"), locked = emptyFile("locked-target");
    link("lpt12", lpt12);
    link("lpt2", locked);
    // flock locks belong to the open file description, so this one also conflicts with the
    // worker's own open, although both are in the same process.
    const int holder = ::open(locked.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    const size_t mark = output->mark();
    print("LPT1", "to lpt1");
    print("LPT2", "refused");  // another holder has the port
    print(kEnum12, "to lpt12");
    EXPECT_EQ(pty.waitFor(7, 5s), "to lpt1");
    // Four lines from three jobs: the refused one leaves none. The holder is closed after this
    // wait, because an earlier close would free the port and let the second job in.
    const std::vector<Line> lines = output->waitFor(mark, 4, 5s);
    ::close(holder);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(isCompletion(lines[0].text, transferred(7))) << lines[0].text;
    EXPECT_TRUE(isCompletion(lines[2].text, transferred(8))) << lines[2].text;
    EXPECT_EQ(contents(lpt12), "to lpt12");
    EXPECT_EQ(contents(locked), "");
    const struct termios t = pty.settings();
    // The speed set by Pty's constructor is still there, whereas a job sent to the same kind of
    // terminal as COM3 changes it.
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B1200));  // no serial set-up
}

}  // namespace
