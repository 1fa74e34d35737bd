// The keyboard launcher's choices through a fake of its services, and the Linux services that
// need no keyboard: the process look-up on a fake /proc and on real processes, and PATH search.

#include "devices/keyboard.h"

#include <gtest/gtest.h>

#include "tests/native/support.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TempDir;

// What the fake services answer, and the calls they saw.
struct Scenario {
    bool versionKnown = false;
    int major = 0, minor = 0;
    bool redirection = false;  // file-system redirection can be switched off
    bool startSucceeds = true;
    bool hostRunning = false;
    bool hostReached = true;
    std::string program = "/usr/bin/onboard";
};

Scenario scenario;
std::vector<std::string> calls;

const posix::KeyboardServices fake = {
    [](int &major, int &minor) {
        calls.push_back("version");
        // A failed query may leave anything behind; the launcher must not print it.
        major = scenario.versionKnown ? scenario.major : 9;
        minor = scenario.versionKnown ? scenario.minor : 9;
        return scenario.versionKnown;
    },
    [](void **previous) {
        calls.push_back("redirection off");
        *previous = &scenario;
        return scenario.redirection;
    },
    [](void *previous) { calls.push_back(previous == &scenario ? "redirection restored" : "restored wrongly"); },
    [](const std::string &program) {
        calls.push_back("start " + program);
        return scenario.startSucceeds;
    },
    [] {
        calls.push_back("host?");
        return scenario.hostRunning;
    },
    [] {
        calls.push_back("toggle");
        return scenario.hostReached;
    },
    [] {
        calls.push_back("program?");
        return scenario.program;
    },
};

struct LaunchCase {
    const char *name;
    Scenario scenario;
    bool result;
    std::vector<std::string> calls;
    std::string versionLine;
};

void PrintTo(const LaunchCase &c, std::ostream *os) { *os << c.name; }

class Launcher : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(Launcher, ChoosesTheKeyboardAndReportsTheVersionFirst) {
    scenario = GetParam().scenario;
    calls.clear();
    testing::internal::CaptureStdout();
    const bool result = openTouchKeyboard(fake);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().versionLine);
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(calls, GetParam().calls);
}

Scenario with(void (*change)(Scenario &)) {
    Scenario s;
    change(s);
    return s;
}

// The comma of the version line is GBK A3 AC.
const std::string noVersion = "0\xA3\xAC 0\n";
const std::string windows7 = "6\xA3\xAC 1\n";

INSTANTIATE_TEST_SUITE_P(Branches, Launcher,
                         ::testing::Values(
                             // Linux: no version, no host: the keyboard program is started.
                             LaunchCase{"StartsTheProgram",
                                        Scenario{},
                                        true,
                                        {"version", "host?", "program?", "redirection off", "start /usr/bin/onboard"},
                                        noVersion},
                             LaunchCase{"ProgramThatFailsToStart",
                                        with([](Scenario &s) { s.startSucceeds = false; }),
                                        false,
                                        {"version", "host?", "program?", "redirection off", "start /usr/bin/onboard"},
                                        noVersion},
                             LaunchCase{"NoProgram",
                                        with([](Scenario &s) { s.program.clear(); }),
                                        false,
                                        {"version", "host?", "program?"},
                                        noVersion},
                             LaunchCase{"TogglesARunningHost",
                                        with([](Scenario &s) { s.hostRunning = true; }),
                                        true,
                                        {"version", "host?", "toggle"},
                                        noVersion},
                             LaunchCase{"HostThatCannotBeReached",
                                        with([](Scenario &s) {
                                            s.hostRunning = true;
                                            s.hostReached = false;
                                        }),
                                        false,
                                        {"version", "host?", "toggle"},
                                        noVersion},
                             // Windows 7 starts the classic keyboard even with a host running.
                             LaunchCase{"ClassicKeyboardOnWindows7",
                                        with([](Scenario &s) {
                                            s.versionKnown = true;
                                            s.major = 6;
                                            s.minor = 1;
                                            s.hostRunning = true;
                                            s.redirection = true;
                                        }),
                                        true,
                                        {"version", "redirection off", "start osk.exe", "redirection restored"},
                                        windows7},
                             LaunchCase{"ClassicKeyboardThatFailsToStart",
                                        with([](Scenario &s) {
                                            s.versionKnown = true;
                                            s.major = 6;
                                            s.minor = 1;
                                            s.startSucceeds = false;
                                        }),
                                        false,
                                        {"version", "redirection off", "start osk.exe"},
                                        windows7},
                             LaunchCase{"OtherWindowsVersion",
                                        with([](Scenario &s) {
                                            s.versionKnown = true;
                                            s.major = 10;
                                            s.minor = 0;
                                            s.redirection = true;
                                            ;
                                        }),
                                        true,
                                        {"version", "host?", "program?", "redirection off", "start /usr/bin/onboard",
                                         "redirection restored"},
                                        "10\xA3\xAC 0\n"},
                             LaunchCase{"Version6_2IsNotClassic",
                                        with([](Scenario &s) {
                                            s.versionKnown = true;
                                            s.major = 6;
                                            s.minor = 2;
                                            s.hostRunning = true;
                                            ;
                                        }),
                                        true,
                                        {"version", "host?", "toggle"},
                                        "6\xA3\xAC 2\n"}));

TEST(KeyboardServices, LinuxHasNoWindowsVersion) {
    const posix::KeyboardServices &os = posix::keyboardServices();
    int major = 0, minor = 0;
    EXPECT_FALSE(os.windowsVersion(major, minor));
    void *previous = nullptr;
    EXPECT_FALSE(os.disableFsRedirection(&previous));
}

// A /proc-like tree: each process folder's owner is the process's user.
class FakeProc : public ::testing::Test {
protected:
    void process(const std::string &pid, const std::string &stat, uid_t owner = ::geteuid()) {
        fs::create_directories(proc / pid);
        std::ofstream(proc / pid + "/stat") << stat;
        ASSERT_EQ(::chown((proc / pid).c_str(), owner, static_cast<gid_t>(-1)), 0);
    }
    TempDir proc;
};

TEST_F(FakeProc, FindsOnlyALiveProcessOfThisUserByItsExactName) {
    process("1", "1 (systemd) S 0 1");
    process("20", "20 (onboard) Z 1 20");  // ended, not reaped
    process("21", "21 (onboard-x) S 1 21");
    process("22", "22 (my onboard) S 1 22");
    process("self", "23 (onboard) S 1 23");  // not a process folder
    EXPECT_FALSE(posix::processRunning(proc.path(), "onboard"));

    if (::geteuid() == 0) {
        process("30", "30 (onboard) S 1 30", 12345);  // another user's
        EXPECT_FALSE(posix::processRunning(proc.path(), "onboard"));
    }
    process("40", "40 (onboard) S 1 40");
    EXPECT_TRUE(posix::processRunning(proc.path(), "onboard"));
    // A name with blanks and parentheses ends at the last ')'.
    process("50", "50 (a) b) R 1 50");
    EXPECT_TRUE(posix::processRunning(proc.path(), "a) b"));
    EXPECT_FALSE(posix::processRunning(proc.path() + "/missing", "onboard"));
    // A stat that opens but cannot be read is not the process looked for.
    fs::create_directories(proc / "60/stat");
    EXPECT_FALSE(posix::processRunning(proc.path(), "a) c"));
}

// The threads of this process are laid out like /proc, and come and go far faster than processes:
// an entry that ends between its look-up and its read is simply not the one looked for.
TEST(ProcessLookUp, EntriesThatEndWhileTheyAreReadAreSkipped) {
    std::atomic<bool> churning{true};
    std::thread churn([&] {
        while (churning) std::thread([] {}).join();
    });
    int normal = 0;
    std::string failure;
    for (int i = 0; i < 20000; ++i) {
        try {
            if (!posix::processRunning("/proc/self/task", "no-such-thread")) ++normal;
        } catch (const std::exception &e) {
            failure = e.what();
        }
    }
    churning = false;
    churn.join();
    EXPECT_EQ(normal, 20000) << failure;
}

TEST(ProcessLookUp, SeesARealProcessByItsProgramName) {
    TempDir dir;
    const std::string program = dir / "kb-test-sleeper";
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(program.c_str(), "kb-test-sleeper", "10", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    bool seen = false;
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = posix::processRunning("/proc", "kb-test-sleeper");
        if (!seen) std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(posix::processRunning("/proc", "kb-test-sleeper"));
}

TEST(FindOnPath, TakesTheFirstExecutableFileAndSkipsTheCurrentFolder) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "c/onboard");  // a folder is no program
    std::ofstream(dir / "a/onboard") << "not executable";
    std::ofstream(dir / "b/onboard") << "#!/bin/sh\n";
    fs::permissions(dir / "b/onboard", fs::perms::owner_all);
    const std::string path = dir / "c" + ":" + dir / "a" + "::" + dir / "b";
    EXPECT_EQ(posix::findOnPath("onboard", path.c_str()), dir / "b/onboard");
    EXPECT_EQ(posix::findOnPath("onboard", (dir / "a").c_str()), "");

    // An empty entry stands for the current folder, which is not searched.
    const fs::path here = fs::current_path();
    fs::current_path(dir / "b");
    EXPECT_EQ(posix::findOnPath("onboard", ":"), "");
    fs::current_path(here);
}

TEST(StartProgram, RunsTheProgramWithoutAShell) {
    TempDir dir;
    const std::string marker = dir / "started";
    // A name a shell would split; started as one program, not interpreted.
    const std::string program = dir / "kb; touch x";
    std::ofstream(program) << "#!/bin/sh\necho \"$#\" > '" << marker << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    EXPECT_TRUE(posix::keyboardServices().startProgram(program));
    std::string text;
    for (int i = 0; i < 300 && text.empty(); ++i) {
        std::ifstream(marker) >> text;
        if (text.empty()) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(text, "0");  // no arguments
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(posix::keyboardServices().startProgram(dir / "missing"));
}

TEST(ToggleHost, FailsWithoutASessionBus) {
    TempDir dir;
    const char *saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string keep = saved ? saved : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir / "no-bus").c_str(), 1);
    EXPECT_FALSE(posix::keyboardServices().toggleTouchKeyboard());
    if (saved)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
