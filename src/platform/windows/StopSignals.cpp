#include "StopSignals.h"

#include <windows.h>

#include <atomic>

namespace stop_signals {
namespace {

// The numbers of the Linux counterparts: an interrupt from the keyboard, the console or the
// session gone, the system going down.
constexpr int kInterrupt = 2;   // SIGINT
constexpr int kHangUp = 1;      // SIGHUP
constexpr int kTerminate = 15;  // SIGTERM

// Set by the console's handler thread before the event; read by the main thread after it.
// The event resets as a wait takes it, as a signal is taken by one sigwait. Made once in
// Hold and never freed: the handler may run until the process's end.
std::atomic<int> request{0};
HANDLE requested = nullptr;

int RequestOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return kInterrupt;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
            return kHangUp;
        case CTRL_SHUTDOWN_EVENT:
            return kTerminate;
        default:
            return 0;
    }
}

// Runs on a thread that the system starts for each event. The first request counts; later
// ones change nothing, as a second SIGINT does nothing on Linux once the stop is under way.
BOOL WINAPI OnRequest(DWORD event) {
    const int signal = RequestOf(event);
    if (signal == 0) return FALSE;
    int none = 0;
    request.compare_exchange_strong(none, signal);
    ::SetEvent(requested);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // The process ends as soon as this handler returns, and the system ends it anyway a few
    // seconds after these events (5 for a console's close): the main thread's stop has only
    // that long to finish the bodies under way. This thread waits for the main thread to end
    // the process once it has stopped.
    ::Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void Hold() {
    if (requested != nullptr) return;
    requested = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnRequest, TRUE);
}

void Wake() {
    if (requested != nullptr) ::SetEvent(requested);
}

int WaitForStop() {
    ::WaitForSingleObject(requested, INFINITE);
    return request.load();
}

}  // namespace stop_signals
