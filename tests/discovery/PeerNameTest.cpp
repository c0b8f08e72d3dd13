/*
 * Checks that PlainPeerName turns any raw name into bounded, displayable text. A control or
 * direction-changing character becomes one U+FFFD, whereas malformed UTF-8 yields one per byte, so
 * a three-byte surrogate gives three. The result is cut to 63 characters, and an empty name
 * becomes "?".
 */
#include "PeerName.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// U+FFFD, the replacement character, written as its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

// Counts pieces, not bytes: 63 copies of kFffd take 189 bytes yet are still 63 characters, the
// longest name allowed.
std::string Times(const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

std::string ControlBytes(std::size_t count) {
    std::string text;
    // Cycles through 1 to 31 and so never yields NUL: i = 30 gives 31, and i = 31 starts again at
    // 1.
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>(1 + i % 31);
    return text;
}

// The limit applies to characters after replacement: 70 two-byte Cyrillic letters are cut to 63,
// which is 126 bytes, and 500 invalid bytes become 63 replacement characters.
struct NameCase {
    const char* what;
    std::string raw;
    std::string shown;
};

TEST(PeerNameTest, NamesFromTheNetworkBecomePlainAndBounded) {
    // clang-format off
    const NameCase cases[] = {
        {"a host name",                    "lanfile-b",                  "lanfile-b"},
        {"Cyrillic and spaces kept",       "Компьютер Ивана",            "Компьютер Ивана"},
        {"markup is just text",            "<b>x</b> &amp;",             "<b>x</b> &amp;"},
        {"empty",                          "",                           "?"},
        {"63 control bytes",               ControlBytes(63),             Times(kFffd, 63)},
        {"NUL, ESC, DEL, C1",              std::string("a\0b\x1b[2Jc\x7f\xc2\x85", 10),
                                           "a" + kFffd + "b" + kFffd + "[2Jc" + kFffd + kFffd},
        {"CR LF tab",                      "a\r\nb\tc",                  "a" + kFffd + kFffd + "b" + kFffd + "c"},
        {"right-to-left override",         "abc\u202Egpj.exe",           "abc" + kFffd + "gpj.exe"},
        {"isolates and marks",             "\u2066x\u2069\u200F",        kFffd + "x" + kFffd + kFffd},
        {"invalid UTF-8 byte",             "a\xff" "b",                  "a" + kFffd + "b"},
        {"overlong encoding",              "\xc0\xaf",                   kFffd + kFffd},
        {"surrogate",                      "\xed\xa0\x80",               kFffd + kFffd + kFffd},
        {"cut sequence at the end",        "ab\xd0",                     "ab" + kFffd},
        {"62 characters",                  Times("x", 62),               Times("x", 62)},
        {"63 characters",                  Times("x", 63),               Times("x", 63)},
        {"64 characters",                  Times("x", 64),               Times("x", 63)},
        {"long Cyrillic cut by characters", Times("Ж", 70),              Times("Ж", 63)},
        {"many invalid bytes",             std::string(500, '\xff'),     Times(kFffd, 63)},
    };
    // clang-format on
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlainPeerName(c.raw), c.shown);
    }
}

}  // namespace
