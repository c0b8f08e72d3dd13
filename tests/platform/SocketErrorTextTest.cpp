#include "SocketErrorText.h"

#include <gtest/gtest.h>

#include "Exception.h"

TEST(SocketErrorText, TextIsNumberLineBreakAndDescription) {
    struct Case {
        int number;
        const char* text;
    };
    const Case cases[] = {
        {10061, "Socket Error # 10061\r\nConnection refused."},
        {10066, "Socket Error # 10066\r\nDirectory not empty"},
        {10035, "Socket Error # 10035\r\nOperation would block. "},
        {10054, "Socket Error # 10054\r\nConnection reset by peer."},
        {11001, "Socket Error # 11001\r\n"},
        {10107, "Socket Error # 10107\r\n"},
    };
    // The texts are compared exactly, down to the space that ends 10035 and the full stop 10066
    // lacks. A number without a description, such as 11001, still keeps its line break.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const SocketError error(c.number);
        EXPECT_EQ(error.Message(), c.text);
        EXPECT_EQ(error.LastError(), c.number);
    }
}
