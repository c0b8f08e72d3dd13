#include "DottedQuad.h"

#include <arpa/inet.h>

#include <string>

#include <gtest/gtest.h>

// The strict form: what the system's own parser takes, and nothing else.
TEST(DottedQuad, TakesFourNumbersUpTo255WithoutLeadingZeros) {
    struct Case {
        const char* text;
        bool address;
    };
    // clang-format off
    const Case cases[] = {
        {"0.0.0.0",          true},
        {"255.255.255.255",  true},
        {"192.0.2.7",        true},
        {"256.1.2.3",        false},
        {"1.2.3.256",        false},
        {"1.2.3",            false},   // three parts
        {"1.2.3.4.5",        false},   // five
        {"1..3.4",           false},   // an empty part
        {"1.2.3.",           false},
        {".1.2.3",           false},
        {"1.2.3.0255",       false},   // four digits
        {"01.2.3.4",         false},   // a leading zero
        {"1.2.3.00",         false},
        {"1.2.3.4 ",         false},
        {" 1.2.3.4",         false},
        {"1.2.3.4/24",       false},
        {"0x7f.0.0.1",       false},
        {"2130706433",       false},   // one number
        {"localhost",        false},
        {"",                 false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseDottedQuad(c.text);
        EXPECT_EQ(parsed.has_value(), c.address);
        in_addr reference{};
        const bool systemTakes = ::inet_pton(AF_INET, c.text, &reference) == 1;
        EXPECT_EQ(parsed.has_value(), systemTakes);
        if (parsed && systemTakes) {
            EXPECT_EQ(*parsed, reference.s_addr);
        }
    }
}

TEST(DottedQuad, TextAndNumberKeepTheWrittenOrder) {
    const auto address = ParseDottedQuad("192.0.2.7");
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(DottedQuadText(*address), "192.0.2.7");
    EXPECT_EQ(AddressNumber(*address), 0xC0000207u);
    EXPECT_EQ(DottedQuadText(htonl(0x0A00FF01u)), "10.0.255.1");
    EXPECT_EQ(DottedQuadText(0), "0.0.0.0");
}
