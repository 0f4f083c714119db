// Termination signals of the program. SIGTERM, SIGINT and SIGHUP ask
// the program to end as closing its window does; a message box open at
// that moment is ended at once, since its child process would otherwise
// keep the program waiting and stay on screen.
#pragma once

namespace platform {

// Installs the handlers; called first thing in main, before SDL starts
// (which is told to install none of its own).
void InstallTerminationHandlers();

// True once a termination signal has arrived; a load in progress polls it
// (from any thread) and stops.
bool TerminationRequested();
// True the first time it is asked after a signal: the message loop turns
// that into one close request.
bool TakeTerminationRequest();
// For tests: as if no signal had come.
void ForgetTerminationRequest();

// Held around a box shown by a child process (SDL forks one for each box):
// the child dies with the program, takes the default action on the
// termination signals, and a signal to the program ends it.
class BoxChildScope {
  public:
    BoxChildScope();
    ~BoxChildScope();
    BoxChildScope(const BoxChildScope&) = delete;
    BoxChildScope& operator=(const BoxChildScope&) = delete;
};

} // namespace platform
