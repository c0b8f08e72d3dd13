/*
 * Covers a port written into the HOST argument, first in the parser alone and then through the
 * real program. The table calls SplitHostPort directly, while the other tests run a send against a
 * local listener and compare the bytes that arrive. Those also fix which port wins and what is
 * said on standard error when HOST is a name.
 */
#include "HostPort.h"

#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "CliPath.h"
#include "TestSupport.h"

namespace {

// A port must be plain digits from 1 to 65535, so "desk:0", "desk:65536" and "desk:+5" are
// refused. Brackets are accepted around an IPv4 address but not around "desk" or "fe80::1". In
// refused rows the host and port are fillers that are not compared.
TEST(HostPortTest, AHostMayCarryItsPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;  // 0: none given
    };
    // clang-format off
    const Case cases[] = {
        {"10.0.0.5",            true,  "10.0.0.5",    0},
        {"10.0.0.5:6000",       true,  "10.0.0.5",    6000},
        {"[10.0.0.5]:1",        true,  "10.0.0.5",    1},
        {"[10.0.0.5]:65535",    true,  "10.0.0.5",    65535},
        {"[10.0.0.5]",          true,  "10.0.0.5",    0},
        {"desk:5002",           true,  "desk",        5002},
        {"desk",                true,  "desk",        0},
        {"fe80::1",             true,  "fe80::1",     0},  // no port of ours: looked up as it is
        {"desk:0",              false, "",            0},
        {"desk:65536",          false, "",            0},
        {"desk:",               false, "",            0},
        {"desk:50x",            false, "",            0},
        {"desk:+5",             false, "",            0},
        {":5002",               false, "",            0},
        {"[desk]:5002",         false, "",            0},
        {"[fe80::1]:5002",      false, "",            0},
        {"[10.0.0.5]5002",      false, "",            0},
        {"[10.0.0.5:5002",      false, "",            0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string host;
        // Starts at -1, so a row that expects 0 passes only if SplitHostPort itself writes "none
        // given".
        int port = -1;
        std::string why;
        EXPECT_EQ(SplitHostPort(c.text, &host, &port, &why), c.ok);
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(why, "");
        } else {
            // rfind with position 0 matches only at the start: the message must open with the
            // argument as typed, and the reason after it is left free.
            EXPECT_EQ(why.rfind(std::string("HOST: ") + c.text + ": ", 0), 0u) << why;
        }
    }
}

// The port in HOST reaches the peer; --port, when given, wins over it.
TEST(HostPortTest, TheSendGoesToTheHostsPortUnlessPortIsGiven) {
    TempDir dir;
    WriteFileBytes(dir / "a.txt", "abc");
    RawListener listener;
    // The third target names this port in HOST and the listener's in --port. Were HOST to win, the
    // transfer would not reach the listener.
    RefusingPort refused;
    const std::string port = std::to_string(listener.Port());
    const std::string wrong = std::to_string(refused.Port());
    // One listener serves the three sends in turn, so each must deliver its whole transfer before
    // the next begins.
    for (const std::vector<std::string>& target :
         {std::vector<std::string>{"127.0.0.1:" + port},
          std::vector<std::string>{"[127.0.0.1]:" + port},
          std::vector<std::string>{"127.0.0.1:" + wrong, "--port", port}}) {
        SCOPED_TRACE(target[0]);
        std::vector<std::string> args = {CliPath(), "send"};
        args.insert(args.end(), target.begin(), target.end());
        args.push_back(dir / "a.txt");
        ChildProcess cli(args);
        EXPECT_EQ(listener.ReadOneTransfer(), TransferBytes("a.txt", "abc"));
        EXPECT_EQ(cli.Wait(), 0) << cli.Err();
    }
}

// A send to a name says where the name led before it connects.
TEST(HostPortTest, ASendToANameSaysTheAddressItGoesTo) {
    TempDir dir;
    WriteFileBytes(dir / "a.txt", "abc");
    RawListener listener;
    ChildOptions options;
    // No responder: the name is looked up as a host name, at once.
    options.environment = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/lanfile-bus"};
    ChildProcess cli(
        {CliPath(), "send", "localhost:" + std::to_string(listener.Port()), dir / "a.txt"},
        options);
    EXPECT_EQ(listener.ReadOneTransfer(), TransferBytes("a.txt", "abc"));
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
    // Only the start is compared, because the rest of the "sent" line holds a time and a speed.
    // The address line has to come before it.
    EXPECT_EQ(cli.Err().rfind("sending to 127.0.0.1 (localhost)\nsent " + dir / "a.txt", 0), 0u)
        << cli.Err();
}

}  // namespace
