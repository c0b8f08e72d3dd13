#include "ConsoleText.h"

#include <io.h>
#include <windows.h>

#include "WideText.h"

namespace {

// The console behind a stream, or nullptr when the stream goes elsewhere.
HANDLE ConsoleOf(std::FILE* stream) {
    const int descriptor = ::_fileno(stream);
    if (descriptor < 0) return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return nullptr;
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

bool WriteConsoleText(std::FILE* stream, std::string_view utf8) {
    const HANDLE console = ConsoleOf(stream);
    if (console == nullptr) {
        return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    }
    // What the stream holds goes first, so that the order on the screen is the order written.
    std::fflush(stream);
    const std::wstring wide = WideText(utf8);
    const wchar_t* next = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
        // A console takes a bounded amount in one call.
        std::size_t piece = left < 8192 ? left : 8192;
        // A surrogate pair stays within one call.
        if (piece < left && next[piece - 1] >= 0xD800 && next[piece - 1] <= 0xDBFF) --piece;
        DWORD written = 0;
        if (!::WriteConsoleW(console, next, static_cast<DWORD>(piece), &written, nullptr) ||
            written == 0)
            return false;
        next += written;
        left -= written;
    }
    return true;
}
