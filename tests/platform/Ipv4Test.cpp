#include "Ipv4.h"

#include <arpa/inet.h>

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
