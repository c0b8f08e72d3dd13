#pragma once

#include <string>
#include <string_view>

#include "Utf16.h"

// The system's wide characters are UTF-16 code units on Windows: the program's UTF-8 texts
// meet its calls through these.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring WideText(std::string_view utf8) {
    const std::u16string utf16 = Utf8ToUtf16(utf8);
    return std::wstring(utf16.begin(), utf16.end());
}

inline std::string NarrowText(std::wstring_view wide) {
    return Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}
