#pragma once

#include <string>
#include <string_view>

// Windows keeps names, arguments and console text in UTF-16; inside the program every text
// is UTF-8. Both ways are done here, on every system, so that no conversion depends on the
// machine's code pages.

// A byte that is not valid UTF-8 becomes U+FFFD; characters past U+FFFF become surrogate
// pairs.
std::u16string Utf8ToUtf16(std::string_view utf8);

// A surrogate without its partner (file names may hold one) becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
