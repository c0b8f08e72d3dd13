/*
 * Copies a name one character at a time, replacing what is invalid or unfit for display.
 * DecodeUtf8 gives each character's length and code point, and Unfit judges the code point.
 */
#include "PeerName.h"

#include <cstdint>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when invalid.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, std::uint32_t* codePoint) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    // C0 and C1 could only start overlong forms, and leads above F4 would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0u) != 0x80u) return 0;
        // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (byte(k) & 0x3Fu);
    }
    // Rejects overlong forms, such as E0 80 AF, which gives 0x2F, below 0x800, and surrogates.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *codePoint = value;
    return length;
}

bool Unfit(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||                        // C0, DEL, C1
           c == 0x061C || c == 0x200E || c == 0x200F ||                   // direction marks
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);  // embeddings
}

}  // namespace

std::string PlainPeerName(std::string_view raw) {
    std::string name;
    std::size_t chars = 0;
    // A replacement counts as a character too, so the result holds at most 63 characters, or 252
    // bytes.
    for (std::size_t i = 0; i < raw.size() && chars < kMaxPeerNameChars; ++chars) {
        std::uint32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(raw, i, &codePoint);
        if (length == 0 || Unfit(codePoint)) {
            name.append(kReplacement);
            // An invalid sequence is skipped by one byte only, so E2 41 becomes U+FFFD followed by
            // "A".
            i += length == 0 ? 1 : length;
            continue;
        }
        name.append(raw.substr(i, length));
        i += length;
    }
    return name.empty() ? "?" : name;
}
