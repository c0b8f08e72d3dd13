/*
 * Runs a table of strings through TerminalText and compares each result byte for byte, covering
 * text that passes unchanged, line breaks that are folded, and bytes that come out as visible \xHH
 * escapes.
 */
#include "TerminalText.h"

#include <gtest/gtest.h>

#include "Path.h"

namespace {

TEST(TerminalTextTest, ControlsAndBrokenUtf8CannotReachTheTerminal) {
    struct Case {
        const char* name;
        // A std::string with an explicit length can carry a NUL; built from a bare literal, the
        // NUL row would end after "a".
        std::string in;
        std::string out;
    };
    // CR LF inside the text becomes one space and at the end vanishes, while a lone CR or LF is
    // escaped. Escapes go byte by byte in uppercase hex, so C2 9B gives \xC2\x9B. Literals are
    // split before "31m" because a hex escape would swallow the digits.
    const Case cases[] = {
        {"plain", "report.pdf", "report.pdf"},
        {"Cyrillic stays", "\xD0\x81\xD0\xB6\xD0\xB8\xD0\xBA.txt",
         "\xD0\x81\xD0\xB6\xD0\xB8\xD0\xBA.txt"},
        {"four-byte UTF-8 stays", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"socket error line break", "Socket Error # 10061\r\nConnection refused.",
         "Socket Error # 10061 Connection refused."},
        {"lookup failure's empty second line", "Socket Error # 11001\r\n", "Socket Error # 11001"},
        {"CSI colour", "\x1b[31mred", "\\x1B[31mred"},
        {"OSC title", "\x1b]0;owned\x07x", "\\x1B]0;owned\\x07x"},
        {"lone CR and LF", "a\rb\nc", "a\\x0Db\\x0Ac"},
        {"LF CR is no line break", "a\n\rb", "a\\x0A\\x0Db"},
        {"NUL, TAB, DEL", std::string("a\0b\tc\x7f", 6), "a\\x00b\\x09c\\x7F"},
        {"C1 CSI in UTF-8",
         "a\xC2\x9B"
         "31m",
         "a\\xC2\\x9B31m"},
        {"raw C1 byte",
         "a\x9b"
         "31m",
         "a\\x9B31m"},
        {"truncated sequence", "a\xD0", "a\\xD0"},
        {"overlong ESC", "\xC0\x9B", "\\xC0\\x9B"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        // Doubled where it is no separator, so that "\\x1B" cannot pass for an escape; on
        // Windows it separates folders, whose names hold neither backslashes nor controls.
        {"backslash", "C:\\in\\x1B", IsPathSeparator('\\') ? "C:\\in\\x1B" : "C:\\\\in\\\\x1B"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_EQ lets the remaining rows run after a mismatch.
        EXPECT_EQ(TerminalText(c.in), c.out);
    }
}

}  // namespace
