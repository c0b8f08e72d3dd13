#include "Utf8.h"

#include <string>

#include <gtest/gtest.h>

TEST(Utf8, DecodesTheFrontSequenceOrRejectsIt) {
    // One input and its expected result. In "ab" only the front sequence counts, so the length is
    // 1; F4 90 80 80 would give 0x110000, one above the last code point, and is rejected.
    struct Case {
        const char* name;
        std::string text;
        std::size_t length;  // 0: rejected
        char32_t codePoint;
    };
    // clang-format off
    const Case cases[] = {
        {"empty",                  "",                 0, 0},
        {"ASCII",                  "ab",               1, U'a'},
        {"two bytes",              "\xD0\x96!",        2, U'Ж'},
        {"three bytes",            "\xE2\x82\xAC",     3, U'€'},
        {"four bytes",             "\xF0\x9F\x98\x80", 4, 0x1F600},
        {"the last code point",    "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"past the last",          "\xF4\x90\x80\x80", 0, 0},
        {"overlong slash",         "\xC0\xAF",         0, 0},
        {"overlong three bytes",   "\xE0\x80\xAF",     0, 0},
        {"surrogate",              "\xED\xA0\x80",     0, 0},
        {"lone continuation",      "\x80",             0, 0},
        {"cut short",              "\xE2\x82",         0, 0},
        {"continuation missing",   "\xD0!",            0, 0},
        {"no lead byte this long", "\xF8\x88\x80\x80", 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char32_t codePoint = 0;
        EXPECT_EQ(DecodeUtf8(c.text, codePoint), c.length);
        // For a rejected sequence only the length 0 is required; what codePoint then holds is left
        // open.
        if (c.length != 0) {
            EXPECT_EQ(codePoint, c.codePoint);
        }
    }
}

TEST(Utf8, EncodesEveryLengthOfForm) {
    std::string out;
    for (const char32_t c : {U'a', U'Ж', U'€', char32_t{0xFFFF}, char32_t{0x1F600}}) {
        AppendUtf8(out, c);
    }
    EXPECT_EQ(out, "a\xD0\x96\xE2\x82\xAC\xEF\xBF\xBF\xF0\x9F\x98\x80");
}
