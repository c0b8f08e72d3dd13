#include "Utf16.h"

#include <string>

#include <gtest/gtest.h>

#include "Cp1251.h"

TEST(Utf16, ConvertsBothWaysWithSurrogatePairs) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    // clang-format off
    const Case cases[] = {
        {"empty",          "",                          u""},
        {"ASCII",          "a.txt",                     u"a.txt"},
        {"Cyrillic",       "Привет",                    u"Привет"},
        {"three bytes",    "\xE2\x82\xAC\xEF\xBF\xBF",  u"\u20AC\uFFFF"},
        {"past U+FFFF",    "\xF0\x9F\x98\x80!",         u"\U0001F600!"},
        {"the last",       "\xF4\x8F\xBF\xBF",          u"\U0010FFFF"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    }
}

TEST(Utf16, WhatIsNoCharacterBecomesTheReplacement) {
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFDb");
    EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
    const char16_t loneHigh[] = {u'a', 0xD83D, u'b', 0};
    const char16_t loneLow[] = {0xDE00, 0};
    const char16_t swapped[] = {0xDE00, 0xD83D, 0};
    EXPECT_EQ(Utf16ToUtf8(loneHigh),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(Utf16ToUtf8(loneLow), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(swapped), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// A name line's Windows-1251 bytes become a UTF-16 file name through the program's own
// table, and a UTF-16 name becomes a name line, whatever the machine's code page is.
TEST(Utf16, NameLinesAndWideNamesMeetThroughTheOwnTable) {
    EXPECT_EQ(Utf8ToUtf16(Cp1251ToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2 \xB9\x88.txt")), u"Привет №€.txt");
    EXPECT_EQ(Utf8ToCp1251Line(Utf16ToUtf8(u"Ёлка \u65E5\U0001F600.txt")),
              "\xA8\xEB\xEA\xE0 __.txt");
}
