#include "Ipv4.h"

#include <arpa/inet.h>

#include <string>

#include <gtest/gtest.h>

// The addresses are made and written without the system's help; they must be what its
// socket calls hold and print.
TEST(Ipv4, AddressesAreInNetworkOrderAndTheirTextIsTheSystems) {
    struct Case {
        std::uint8_t a, b, c, d;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {0,   0,   0,   0,   "0.0.0.0"},
        {127, 0,   0,   1,   "127.0.0.1"},
        {10,  0,   0,   255, "10.0.0.255"},
        {192, 168, 1,   20,  "192.168.1.20"},
        {255, 255, 255, 255, "255.255.255.255"},
        {1,   2,   3,   4,   "1.2.3.4"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        in_addr system{};
        ASSERT_EQ(::inet_pton(AF_INET, c.text, &system), 1);
        EXPECT_EQ(Ipv4Address(c.a, c.b, c.c, c.d), system.s_addr);
        EXPECT_EQ(Ipv4Text(system.s_addr), c.text);
    }
    EXPECT_EQ(kLoopbackAddress, htonl(INADDR_LOOPBACK));
}

// The strict form of an address as text: what the system's own parser takes, and nothing
// else.
TEST(Ipv4, ParsesFourNumbersUpTo255WithoutLeadingZeros) {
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
        const auto parsed = ParseIpv4(c.text);
        EXPECT_EQ(parsed.has_value(), c.address);
        in_addr reference{};
        const bool systemTakes = ::inet_pton(AF_INET, c.text, &reference) == 1;
        EXPECT_EQ(parsed.has_value(), systemTakes);
        if (parsed && systemTakes) {
            EXPECT_EQ(*parsed, reference.s_addr);
        }
    }
}

TEST(Ipv4, TheNumberHasTheFirstPartInItsTopByte) {
    EXPECT_EQ(Ipv4Number(Ipv4Address(192, 0, 2, 7)), 0xC0000207u);
    EXPECT_EQ(Ipv4Number(htonl(0x0A00FF01u)), 0x0A00FF01u);
    EXPECT_EQ(Ipv4Number(0), 0u);
}
