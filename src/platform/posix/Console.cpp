/*
 * Reports whether standard error is a terminal and how wide, and keeps failed writes from ending
 * the process.
 */
#include "Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int StandardErrorColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void MakeWriteFailuresNonFatal() {
    // With both signals ignored, such a write returns an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// POSIX streams write the bytes as they are.
void WriteStandardStreamsAsBytes() {}
