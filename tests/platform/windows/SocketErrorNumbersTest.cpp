// Windows reports its own socket numbers: they go into the failure as they are, with the
// system's words beside them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include "Exception.h"
#include "SocketErrorText.h"

TEST(SocketErrorNumbers, TheLastSocketErrorIsRaisedWithItsNumberAndText) {
    // Each number is planted as the thread's last error, so no real socket has to fail.
    for (const int number : {WSAECONNREFUSED, WSAECONNRESET, WSAETIMEDOUT, WSAEADDRINUSE}) {
        SCOPED_TRACE(number);
        ::WSASetLastError(number);
        try {
            RaiseLastSocketError();
            ADD_FAILURE() << "nothing raised";
        } catch (const SocketError& error) {
            EXPECT_EQ(error.LastError(), number);
            EXPECT_EQ(error.Message(), SocketErrorText(number));
            // Windows ends its system messages with a line break; the text kept in the error must
            // have lost it, and hold none inside.
            EXPECT_EQ(error.SystemText().find('\n'), std::string::npos) << error.SystemText();
        }
    }
}

// The Windows headers define these EAI names as the Winsock numbers themselves, so the lookup
// mapping has nothing to change. WSANO_DATA is the Winsock name for 11004, where the POSIX test
// uses EAI_NODATA.
TEST(SocketErrorNumbers, LookupFailuresAreWinsockNumbersAlready) {
    EXPECT_EQ(WinsockErrorFromLookup(EAI_NONAME), 11001);
    EXPECT_EQ(WinsockErrorFromLookup(EAI_AGAIN), 11002);
    EXPECT_EQ(WinsockErrorFromLookup(EAI_FAIL), 11003);
    EXPECT_EQ(WinsockErrorFromLookup(WSANO_DATA), 11004);
}
