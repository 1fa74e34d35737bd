#pragma once
// The on-screen keyboard launcher: starts the classic keyboard on Windows 7, else toggles the
// keyboard of a running touch keyboard host, else starts the touch keyboard program.

#include "devices/posix/os.h"

// Writes the Windows version line ("%d， %d\n", the comma as GBK A3 AC, 0 and 0 where there is
// no Windows version) to standard output, then opens the keyboard. True when a keyboard program
// was started or the toggle was sent to the host.
bool openTouchKeyboard();

// The same, through the given services.
bool openTouchKeyboard(const posix::KeyboardServices &services);
