// The on-screen keyboard's services: the onboard keyboard, found in /proc, toggled over D-Bus
// (through dbus-send) and started from PATH; programs are spawned without a shell.

#include "devices/posix/os.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <vector>

extern char **environ;

namespace posix {

namespace {

using namespace std::chrono_literals;

// onboard's D-Bus service and the method that shows or hides its keyboard.
const char *const kToggleCommand[] = {
    "dbus-send",
    "--session",
    "--print-reply",
    "--reply-timeout=2000",
    "--type=method_call",
    "--dest=org.onboard.Onboard",
    "/org/onboard/Onboard/Keyboard",
    "org.onboard.Onboard.Keyboard.ToggleVisible",
    nullptr,
};
constexpr auto kToggleWait = 3000ms;  // beyond dbus-send's own reply time-out

// Started programs that are not known to have ended, so that they are reaped and leave no zombie.
std::mutex startedMutex;
std::vector<pid_t> started;

void reapEnded() {
    std::lock_guard<std::mutex> lock(startedMutex);
    for (auto it = started.begin(); it != started.end();) {
        const pid_t r = ::waitpid(*it, nullptr, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD))
            it = started.erase(it);
        else
            ++it;
    }
}

// Spawns argv[0] (looked up on PATH) with its standard streams on /dev/null, in a session
// of its own, with default signal handling and no blocked signals, whatever the host set.
bool spawn(const char *const argv[], pid_t &pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    bool ok =
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawnattr_setsigdefault(&attributes, &all) == 0 && posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID) == 0;
    if (ok) ok = ::posix_spawnp(&pid, argv[0], &actions, &attributes, const_cast<char *const *>(argv), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

bool noWindowsVersion(int &, int &) { return false; }
bool noFsRedirection(void **) { return false; }
void keepFsRedirection(void *) {}

bool startDetached(const std::string &program) {
    reapEnded();
    if (program.empty()) return false;
    const char *const argv[] = {program.c_str(), nullptr};
    pid_t pid;
    if (!spawn(argv, pid)) return false;
    std::lock_guard<std::mutex> lock(startedMutex);
    try {
        started.push_back(pid);
    } catch (...) {
        // Not remembered: it stays a zombie after it ends, which harms nothing else.
    }
    return true;
}

bool onboardRunning() { return processRunning("/proc", "onboard"); }

bool toggleOnboard() {
    pid_t pid;
    if (!spawn(kToggleCommand, pid)) return false;
    const auto deadline = std::chrono::steady_clock::now() + kToggleWait;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        ::poll(nullptr, 0, 10);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string onboardProgram() { return findOnPath("onboard", std::getenv("PATH")); }

const KeyboardServices services = {
    noWindowsVersion, noFsRedirection, keepFsRedirection, startDetached, onboardRunning, toggleOnboard, onboardProgram,
};

}  // namespace

const KeyboardServices &keyboardServices() { return services; }

bool processRunning(const std::string &procRoot, const std::string &name) {
    const uid_t user = ::geteuid();
    for (const std::string &entry : listDirectory(procRoot)) {
        if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string folder = procRoot + "/" + entry;
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 || st.st_uid != user) continue;
        // A process that ends between the look and the read is simply not the one looked for.
        std::string text;
        if (!readAttribute(folder + "/stat", text)) continue;
        // "pid (comm) state ...": the name may hold blanks and parentheses, so it ends at the last ')'.
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= text.size())
            continue;
        const char state = text[close + 2];
        if (text.compare(open + 1, close - open - 1, name) == 0 && state != 'Z' && state != 'X') return true;
    }
    return false;
}

std::string findOnPath(const std::string &name, const char *searchPath) {
    const std::string path = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            const std::string candidate = path.substr(start, end - start) + "/" + name;
            struct stat st;
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return "";
}

}  // namespace posix
