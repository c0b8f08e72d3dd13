// How POSIX's socket failures become Windows Sockets numbers.
#include <netdb.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "SocketErrorText.h"

// Different errno values may share a number: EPIPE and ECONNRESET both give 10054, so a write to a
// peer that has gone reads as a reset. EIO gives 10107, the number that the sweep below passes
// over.
TEST(SocketErrorText, ErrnoMapsOntoWinsockNumbers) {
    struct Case {
        int err;
        int number;
    };
    const Case cases[] = {
        {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},    {ECONNRESET, 10054},   {EADDRINUSE, 10048},
        {EPIPE, 10054},        {ECONNABORTED, 10053}, {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051},
        {EMFILE, 10024},       {EAGAIN, 10035},       {EINTR, 10004},        {ENOTEMPTY, 10066},
        {EACCES, 10013},       {EIO, 10107},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(WinsockErrorFromErrno(c.err), c.number);
    }
}

TEST(SocketErrorText, LookupFailuresMapOntoHostErrors) {
    EXPECT_EQ(WinsockErrorFromLookup(EAI_NONAME), 11001);
    EXPECT_EQ(WinsockErrorFromLookup(EAI_AGAIN), 11002);
    EXPECT_EQ(WinsockErrorFromLookup(EAI_FAIL), 11003);
    // EAI_NODATA is not in current POSIX, so a system's netdb.h may lack it.
    EXPECT_EQ(WinsockErrorFromLookup(EAI_NODATA), 11004);
}

TEST(SocketErrorText, EveryMappedNumberHasADescription) {
    // Errno 1 to 199 are tried, not the table above, so a mapping added later without a
    // description fails here with no new case.
    for (int err = 1; err < 200; ++err) {
        const int number = WinsockErrorFromErrno(err);
        if (number == 10107) continue;
        SCOPED_TRACE(err);
        EXPECT_STRNE(SocketErrorDescription(number), "");
    }
}
