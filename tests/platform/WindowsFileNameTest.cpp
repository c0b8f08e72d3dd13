#include "WindowsFileName.h"

#include <string>

#include <gtest/gtest.h>

TEST(WindowsFileName, RefusesDevicesBadEndsAndForbiddenCharacters) {
    struct Case {
        std::string name;
        bool refused;
    };
    // clang-format off
    const Case cases[] = {
        {"report.pdf",       false},
        {"Привет.txt",       false},
        {"",                 true},
        // devices, in any case, with or without an extension
        {"CON",              true},
        {"con",              true},
        {"Nul.txt",          true},
        {"nul.tar.gz",       true},
        {"PRN",              true},
        {"aux.c",            true},
        {"COM0",             true},
        {"com9.log",         true},
        {"LPT0",             true},
        {"lpt5",             true},
        {"COM\xC2\xB9",      true},   // superscript one
        {"lpt\xC2\xB3.txt",  true},   // superscript three
        {"CONIN$",           true},
        {"conout$.txt",      true},
        {"CON .txt",         true},   // spaces before the extension are dropped
        // near the devices, but ordinary names
        {"CONSOLE",          false},
        {"COM10",            false},
        {"LPT",              false},
        {"COM",              false},
        {"NULL.txt",         false},
        {"xcon",             false},
        {"a.con",            false},
        {"CONIN",            false},
        {"COM\xC2\xB4",      false},  // an accent, not a superscript digit
        // ends that Windows would drop
        {"dot.",             true},
        {"space ",           true},
        {".",                true},
        {"..",               true},
        {".profile",         false},
        {" lead",            false},
        // forbidden characters
        {"a<b",              true},
        {"a>b",              true},
        {"a:b",              true},
        {"a\"b",             true},
        {"a/b",              true},
        {"a\\b",             true},
        {"a|b",              true},
        {"what?",            true},
        {"*.txt",            true},
        {"tab\there",        true},
        {"bell\x07",         true},
        {std::string("nul\0in", 7), true},
        {"del\x7F",          false},  // DEL is no control character to Windows
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowsRefusesName(c.name), c.refused);
    }
}
