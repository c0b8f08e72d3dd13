/*
 * Blocks SIGPIPE for the thread, then discards one raised meanwhile before the old mask returns.
 */
#include "NoPipeSignal.h"

#include <pthread.h>

#include <ctime>

NoPipeSignal::NoPipeSignal() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
}

NoPipeSignal::~NoPipeSignal() {
    // A signal pending from before is the program's own and stays pending.
    if (!wasPending_) {
        const timespec none{};
        while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}
