/*
 * Escapes text for a terminal and measures or cuts it by code points. TerminalText consumes its
 * input from the front, one line break, code point or invalid byte at a time, so every step must
 * remove at least one byte for the loop to end. The two column functions do not decode: they count
 * the bytes that start a character.
 */
#include "TerminalText.h"

#include "Path.h"
#include "Utf8.h"

namespace {

// Writes two hex digits per byte, so the escape byte 0x1B becomes \x1B.
void AppendEscaped(std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
}

}  // namespace

std::size_t DisplayColumns(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx; "é" (C3 A9) therefore counts once.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string CutToColumns(std::string_view text, std::size_t columns) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Stops at the first byte of the character that no longer fits, so none is split: "aéb"
        // cut to 2 columns keeps the 3 bytes of "aé".
        if (count == columns) return std::string(text.substr(0, i));
        ++count;
    }
    return std::string(text);
}

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A lookup failure's text ends with its line break and an empty second line.
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
    while (!text.empty()) {
        // Tested before decoding, which would take CR and LF as two controls and escape both.
        if (text.substr(0, 2) == "\r\n") {
            out += ' ';
            text.remove_prefix(2);
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(text, codePoint);
        // Only one byte is given up, so decoding resumes at the next and valid text after it
        // survives.
        if (length == 0) {
            AppendEscaped(out, text.substr(0, 1));
            text.remove_prefix(1);
            continue;
        }
        // A C1 control takes two bytes in UTF-8, and both are escaped: U+009B is shown as
        // \xC2\x9B.
        const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
        if (control) {
            AppendEscaped(out, text.substr(0, length));
        } else if (codePoint == '\\' && !IsPathSeparator('\\')) {
            out += "\\\\";
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}
