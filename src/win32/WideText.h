#pragma once

#include <string>
#include <string_view>

// The core and the window steps speak UTF-8; the Windows API speaks UTF-16. Invalid input
// becomes U+FFFD either way, never a failure.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
