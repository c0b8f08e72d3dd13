#include "TurnedAwayReport.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Ipv4.h"

namespace {

using namespace std::chrono_literals;

std::uint32_t Address(const char* dotted) { return ParseIpv4(dotted).value_or(0); }

ServerLimits Limits(std::size_t cap, std::size_t share, int lineTimeoutMs) {
    ServerLimits limits;
    limits.maxConnections = cap;
    limits.maxPerAddress = share;
    limits.lineTimeoutMs = lineTimeoutMs;
    return limits;
}

// What one turned-away connection at a time, in seconds from the start, makes the report
// tell: at once, or when its minute is over.
TEST(TurnedAwayCountsTest, AnAddressIsToldAtOnceThenOncePerMinuteWithItsCounts) {
    TurnedAwayCounts counts;
    counts.SetLimits(Limits(50, 12, 30000));
    const auto start = std::chrono::steady_clock::time_point{} + 1000s;
    struct Step {
        int at;  // seconds from the start
        const char* address;
        TurnedAway why;
        const char* toldNow;  // "" when it waits
    };
    const char* prefix = "lanfile-cli: turned away ";
    // clang-format off
    const Step steps[] = {
        {0,  "10.0.0.7", TurnedAway::kOverShare,    "10.0.0.7: 1 connection over its share of 12"},
        {1,  "10.0.0.7", TurnedAway::kOverShare,    ""},
        {2,  "10.0.0.8", TurnedAway::kLineTimedOut, "10.0.0.8: 1 connection without a name line within 30 s"},
        {5,  "10.0.0.7", TurnedAway::kLineTimedOut, ""},
        {30, "10.0.0.7", TurnedAway::kOverShare,    ""},
        {59, "10.0.0.7", TurnedAway::kEvicted,      ""},
    };
    // clang-format on
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        const auto told = counts.Note(Address(step.address), step.why, start + step.at * 1s);
        EXPECT_EQ(told.value_or(""),
                  *step.toldNow == '\0' ? "" : prefix + std::string(step.toldNow));
    }
    EXPECT_EQ(counts.Due(start + 59s), std::vector<std::string>{});
    EXPECT_EQ(counts.NextDue(), start + 60s);
    EXPECT_EQ(counts.Due(start + 60s),
              std::vector<std::string>{std::string(prefix) +
                                       "10.0.0.7: 4 connections in the last minute (2 over its "
                                       "share of 12, 1 evicted for newer ones before their name "
                                       "line, 1 without a name line within 30 s)"});
    // 10.0.0.8 had nothing more: it is forgotten once its minute is over, and told at once
    // again; 10.0.0.7 was just told, so its next one waits.
    EXPECT_EQ(counts.Due(start + 62s), std::vector<std::string>{});
    EXPECT_EQ(counts.Note(Address("10.0.0.8"), TurnedAway::kFull, start + 63s).value_or(""),
              std::string(prefix) + "10.0.0.8: 1 connection over the cap of 50");
    EXPECT_FALSE(counts.Note(Address("10.0.0.7"), TurnedAway::kFull, start + 64s));
    EXPECT_EQ(counts.Due(start + 200s, true),
              std::vector<std::string>{std::string(prefix) +
                                       "10.0.0.7: 1 connection in the last minute over the cap "
                                       "of 50"});
}

// A flood from more addresses than are counted one by one costs no more: the rest are
// counted together and told on one line.
TEST(TurnedAwayCountsTest, AddressesBeyondTheBoundAreCountedTogether) {
    TurnedAwayCounts counts;
    counts.SetLimits(Limits(50, 12, 1500));
    const auto now = std::chrono::steady_clock::time_point{} + 1000s;
    const std::size_t flood = TurnedAwayCounts::kMostAddresses + 100;
    std::size_t toldAtOnce = 0;
    for (std::size_t i = 0; i < flood; ++i) {
        const std::uint32_t address = Ipv4Address(10, 0, static_cast<std::uint8_t>((i + 1) >> 8),
                                                  static_cast<std::uint8_t>(i + 1));
        if (counts.Note(address, TurnedAway::kLineTimedOut, now)) ++toldAtOnce;
    }
    EXPECT_EQ(toldAtOnce, TurnedAwayCounts::kMostAddresses);
    const auto lines = counts.Due(now + 60s);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "lanfile-cli: turned away other addresses: 100 connections in the last minute "
              "without a name line within 1.5 s");
}

// Before the server has said its limits there are no words for them: what comes then is
// counted and told with the minute's line.
TEST(TurnedAwayCountsTest, BeforeTheLimitsAreKnownNothingIsToldAtOnce) {
    TurnedAwayCounts counts;
    const auto now = std::chrono::steady_clock::time_point{} + 1000s;
    EXPECT_FALSE(counts.Note(Address("10.0.0.7"), TurnedAway::kOverShare, now));
    counts.SetLimits(Limits(50, 12, 30000));
    EXPECT_EQ(counts.Due(now + 60s),
              std::vector<std::string>{
                  "lanfile-cli: turned away 10.0.0.7: 1 connection in the last minute over its "
                  "share of 12"});
}

}  // namespace
