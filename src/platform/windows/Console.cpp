#include "Console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace {

HANDLE StandardError() { return ::GetStdHandle(STD_ERROR_HANDLE); }

// A console redraws a bar in place only when it reads the escape sequences that the bar
// is drawn with; one that cannot is no terminal for it, and the bar is left out.
bool ConsoleTakesEscapes() {
    const HANDLE console = StandardError();
    DWORD mode = 0;
    if (console == nullptr || console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode))
        return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    return ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

bool StandardErrorIsTerminal() {
    static const bool terminal = ConsoleTakesEscapes();
    return terminal;
}

int StandardErrorColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(StandardError(), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return 80;
}

// A write to a pipe whose reader has gone fails as a write on Windows already, and a file
// has no size limit of the process.
void MakeWriteFailuresNonFatal() {}

void WriteStandardStreamsAsBytes() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}
