// lanfile-cli where no mDNS responder runs: peers says so once and fails; send and receive
// go on as they always did (receive with that one line, send without a word).
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "CliPath.h"
#include "TestSupport.h"

namespace {

// No responder answers at this system bus address.
ChildOptions NoResponder() {
    ChildOptions options;
    options.environment = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/lanfile-bus"};
    return options;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(PeersCliTest, WithoutAResponderPeersSaysSoOnceAndFails) {
    for (const char* json : {"", "--json"}) {
        SCOPED_TRACE(json);
        std::vector<std::string> args{CliPath(), "peers", "--wait", "5"};
        if (*json != '\0') args.push_back(json);
        ChildProcess peers(args, NoResponder());
        EXPECT_EQ(peers.Wait(), 1);
        EXPECT_EQ(peers.Out(), "");
        EXPECT_EQ(peers.Err().rfind("lanfile-cli: no peer discovery on this network (", 0), 0u)
            << peers.Err();
        EXPECT_EQ(Count(peers.Err(), "\n"), 1u) << peers.Err();
    }
}

TEST(PeersCliTest, WithoutAResponderReceiveSaysSoOnceAndSendSaysNothing) {
    TempDir folder;
    ChildProcess receive({CliPath(), "receive", folder.Path(), "--port", "0"}, NoResponder());
    ASSERT_NE(receive.WaitForStderr("receiving on port "), std::string::npos) << receive.Err();
    const std::size_t portAt = receive.Err().find("port ") + 5;
    const std::string port = receive.Err().substr(portAt, receive.Err().find(' ', portAt) - portAt);

    // Not from the receive folder: the receiver cannot replace a file the sender holds.
    TempDir elsewhere;
    WriteFileBytes(elsewhere / "source.txt", "hello");
    const std::string source = elsewhere / "source.txt";
    // By name, as a host name: the browse finds nothing and the name lookup goes on.
    ChildProcess send({CliPath(), "send", "localhost", "--port", port, source}, NoResponder());
    EXPECT_EQ(send.Wait(), 0) << send.Err();
    EXPECT_EQ(Count(send.Err(), "peer discovery"), 0u) << send.Err();

    receive.Signal(SIGTERM);
    EXPECT_EQ(receive.Wait(), 0);
    EXPECT_EQ(Count(receive.Err(), "peer discovery"), 1u) << receive.Err();
}

}  // namespace
