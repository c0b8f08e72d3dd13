#include "TerminationSignals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int gPair[2] = {-1, -1};  // [0]: read by the UI thread, [1]: written by the handler

void Note(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pair already holds a request to end: losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(gPair[1], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gPair) != 0) {
        return;  // the signals keep their default: they end the program at once
    }
    notifier_ = new QSocketNotifier(gPair[0], QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { Take(); });
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (notifier_ == nullptr) return;
    // From here on a signal ends the program the default way; the pair stays open, as a
    // handler might still be writing into it.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals) ::sigaction(number, &action, nullptr);
}

void TerminationSignals::Take() {
    char bytes[64];
    while (::read(gPair[0], bytes, sizeof bytes) > 0) {
    }
    // Ends every running event loop, a modal dialog's too, and makes later ones return at
    // once: a send in progress runs to its end, then main() shuts down as after a close.
    QCoreApplication::exit(0);
}
