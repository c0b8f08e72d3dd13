// The name under which a file arrives, as both senders foresee it, against what a receiver
// does with the name line; and the groups of files that would arrive as one.
#include "ArrivingName.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReceivingServer.h"
#include "TestSupport.h"
#include "WireFormat.h"

TEST(ArrivingName, NamesThatWouldArriveAsOneAreFound) {
    struct Case {
        const char* first;
        const char* second;
        bool same;
    };
    // clang-format off
    const Case cases[] = {
        {"/home/u/a/x.txt", "/home/u/b/x.txt", true},
        {"/home/u/x.txt",   "/home/u/x.txt",   true},   // one file chosen twice
        {"/home/u/c:x.txt", "/home/u/d/x.txt", true},   // the receiver cuts at a colon too
        {"/home/u/a\\x",    "/home/u/x",       true},   // and at a backslash
        {"/home/u/я😀",     "/home/u/я😁",     true},   // both arrive as "я_"
        {"/home/u/x.txt",   "/home/u/X.txt",   false},
        {"/home/u/x.txt",   "/home/u/x.txt/",  false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " | " + c.second);
        EXPECT_EQ(ArrivingName(c.first) == ArrivingName(c.second), c.same);
    }
}

// The receiver decodes the line, then cuts it; cutting the bytes first would give the same
// name only because no byte but a separator decodes to one. That is what makes the order
// of the two steps free, so it is checked for every byte.
TEST(ArrivingName, OnlyASeparatorByteDecodesToASeparator) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        const bool separator = b == '/' || b == '\\' || b == ':';
        EXPECT_EQ(DecodeNameLine(byte).find_first_of("\\/:") != std::string::npos, separator);
    }
}

TEST(ArrivingName, IsTheNameTheReceiverStoresUnder) {
    struct Case {
        const char* nameLine;  // as a sender gives it, UTF-8
        const char* arrives;
    };
    // clang-format off
    const Case cases[] = {
        {"/home/u/отчёт.txt",   "отчёт.txt"},
        {"C:\\Docs\\plan.doc",  "plan.doc"},
        {"a:b/c\\d",            "d"},
        {"dir/я😀",             "я_"},           // no Windows-1251 form
        {"x\xFF/y\xC3",         "y_"},           // not UTF-8
        {"line\r\nend",         "line__end"},    // a line end inside the name
        {"\xE2\x88\x95slash",   "_slash"},       // a slash-like character is no separator
    };
    // clang-format on
    ReceivingServer receiver;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameLine);
        EXPECT_EQ(ArrivingName(c.nameLine), c.arrives);
        const int peer = RawConnect(receiver.Port());
        ASSERT_TRUE(RawWrite(peer, TransferBytes(EncodeNameLine(c.nameLine), c.arrives)));
        RawClose(peer);
        const std::string stored = receiver.Folder() / c.arrives;
        // The name comes a moment before the receiver lets the file go, and until then
        // Windows lets nobody else open it: wait for what it holds, not only for its name.
        EXPECT_TRUE(WaitUntil([&] {
            return FileExists(stored) && ReadFileBytes(stored) == c.arrives;
        })) << SnapshotFolder(receiver.Folder().Path());
    }
}

TEST(ArrivingName, SameArrivalsAreGroupedInTheOrderOfTheirFirstLine) {
    const std::vector<std::string> lines = {"a/x", "b/y", "c/y", "d/z", "e/x", "f\\y"};
    const std::vector<SameArrival> groups = FindSameArrivals(lines);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "x");
    EXPECT_EQ(groups[0].lines, (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(groups[1].name, "y");
    EXPECT_EQ(groups[1].lines, (std::vector<std::size_t>{1, 2, 5}));
    EXPECT_TRUE(FindSameArrivals({"a/x", "a/X", "x/"}).empty());
    EXPECT_TRUE(FindSameArrivals({}).empty());
}
