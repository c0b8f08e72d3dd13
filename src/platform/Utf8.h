#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the valid UTF-8 sequence at the front of `text` and its code point; 0 when
// the text is empty or its front byte does not start one (overlong forms, surrogates and
// code points past U+10FFFF count as invalid).
std::size_t DecodeUtf8(std::string_view text, char32_t& codePoint);

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string& out, char32_t codePoint);
