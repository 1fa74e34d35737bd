#pragma once
// Process-wide device services (the print spooler's worker, the scale reader) are shared by every
// script environment of the process (the main thread, workers, Electron contexts). Each is
// started once and runs until the process exits, or until the library is unloaded: an
// environment that ends while others live neither stops nor joins it. This is where they are
// stopped.

namespace devices {

// Stops one service: wakes its threads, joins them and drops what it still holds. Never throws.
using StopFunction = void (*)();

// Has `stop` run once, at process exit (the library's static destruction, which in every host
// comes after the last environment's clean-up). Stops run in the reverse order of their first
// registration; registering the same function again does nothing, so a service may call this
// each time it starts a thread. Registered after the exit-time stops have run, `stop` runs at
// once.
void stopAtExit(StopFunction stop);

}  // namespace devices
