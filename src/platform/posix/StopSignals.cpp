#include "StopSignals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace stop_signals {
namespace {

// SIGUSR1 is the wake.
sigset_t Held() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    return set;
}

}  // namespace

void Hold() {
    // Blocked here, every thread started later inherits the mask, and the signals wait for
    // sigwait instead of ending the process.
    const sigset_t set = Held();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void Wake() { ::kill(::getpid(), SIGUSR1); }

int WaitForStop() {
    const sigset_t set = Held();
    int signal = 0;
    sigwait(&set, &signal);  // fails only for an invalid set
    return signal == SIGUSR1 ? 0 : signal;
}

}  // namespace stop_signals
