#pragma once

#include <windows.h>

#include <string>

#include "WideText.h"

// The system's own words for an error number (GetLastError's, or Windows Sockets'), without
// the line end; in English where the system has it, as on the POSIX build, else in the
// user's language; empty when it has none.
inline std::string SystemMessage(DWORD number) {
    const DWORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    for (const DWORD language : {english, DWORD{0}}) {
        wchar_t* text = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, number, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (length == 0 || text == nullptr) continue;
        std::wstring wide(text, length);
        ::LocalFree(text);
        while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' ||
                                 wide.back() == L' ' || wide.back() == L'.')) {
            wide.pop_back();
        }
        return NarrowText(wide);
    }
    return {};
}
