#include "devices/keyboard.h"

#include <cstdio>
#include <string>

namespace {

constexpr char kClassicKeyboard[] = "osk.exe";

// Starts a program with file-system redirection switched off where the system has it.
bool startUnredirected(const posix::KeyboardServices &os, const std::string &program) {
    void *previous = nullptr;
    const bool switchedOff = os.disableFsRedirection(&previous);
    const bool started = os.startProgram(program);
    if (switchedOff) os.revertFsRedirection(previous);
    return started;
}

}  // namespace

bool openTouchKeyboard() { return openTouchKeyboard(posix::keyboardServices()); }

bool openTouchKeyboard(const posix::KeyboardServices &os) {
    int major = 0, minor = 0;
    const bool known = os.windowsVersion(major, minor);
    if (!known) major = minor = 0;
    std::printf("%d\xA3\xAC %d\n", major, minor);
    std::fflush(stdout);

    if (known && major == 6 && minor == 1) return startUnredirected(os, kClassicKeyboard);
    if (os.touchKeyboardHostRunning()) return os.toggleTouchKeyboard();
    const std::string program = os.touchKeyboardProgram();
    if (program.empty()) return false;
    return startUnredirected(os, program);
}
