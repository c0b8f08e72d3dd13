#pragma once

#include <string>
#include <string_view>

// The name line travels in Windows-1251, the code page every peer of this format reads;
// inside the program every text is UTF-8.

// Encodes a UTF-8 path for the name line. A character with no Windows-1251 form, a byte
// that is not valid UTF-8, and CR and LF (which would end the line early) become "_".
std::string Utf8ToCp1251Line(std::string_view utf8);

// Decodes Windows-1251 bytes to UTF-8. The one byte without a character (0x98) becomes "_".
std::string Cp1251ToUtf8(std::string_view cp1251);
