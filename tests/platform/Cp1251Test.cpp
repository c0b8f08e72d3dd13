/*
 * Checks the conversion between UTF-8 and the single-byte Windows-1251 form used for a line, in
 * both directions, with an underscore for whatever has no place there.
 */
#include "Cp1251.h"

#include <gtest/gtest.h>

TEST(Cp1251, EncodesCyrillicAsSingleBytes) {
    EXPECT_EQ(Utf8ToCp1251Line("А"), "\xC0");
    EXPECT_EQ(Utf8ToCp1251Line("я"), "\xFF");
    EXPECT_EQ(Utf8ToCp1251Line("Ё"), "\xA8");
    EXPECT_EQ(Utf8ToCp1251Line("/home/Привет.txt"), "/home/\xCF\xF0\xE8\xE2\xE5\xF2.txt");
    EXPECT_EQ(Utf8ToCp1251Line("№ €"), "\xB9 \x88");
}

TEST(Cp1251, WhatCannotTravelInTheLineBecomesUnderscore) {
    struct Case {
        const char* utf8;
        const char* line;
    };
    const Case cases[] = {
        {"a\rb\nc", "a_b_c"},     // would end the line early
        {"日本.txt", "__.txt"},   // no Windows-1251 form
        {"x\xFFy", "x_y"},        // not UTF-8 at all
        {"\xC3", "_"},            // cut sequence
        {"\xC0\x80", "__"},       // overlong NUL
        {"\xED\xA0\x80", "___"},  // surrogate
        {"😀", "_"},               // outside the BMP
    };
    // A valid character costs one underscore however many bytes it has, a malformed sequence one
    // for each byte: the six bytes of the two ideographs give two, the three surrogate bytes give
    // three.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToCp1251Line(c.utf8), c.line);
    }
}

TEST(Cp1251, DecodesEveryByteAndRoundTrips) {
    for (int b = 1; b < 256; ++b) {
        // These cannot round-trip: CR and LF turn into underscores on encoding, and 0x98 already
        // does on decoding.
        if (b == '\r' || b == '\n' || b == 0x98) continue;
        const std::string byte(1, static_cast<char>(b));
        SCOPED_TRACE(b);
        EXPECT_EQ(Utf8ToCp1251Line(Cp1251ToUtf8(byte)), byte);
    }
    EXPECT_EQ(Cp1251ToUtf8("\x98"), "_");
    EXPECT_EQ(Cp1251ToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
}
