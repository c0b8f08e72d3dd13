// A connect to a peer that drops every SYN: the client gives up after its ConnectTimeout
// with 10060, runs WhileWaiting meanwhile, and is unconnected and usable afterwards.
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "Exception.h"
#include "SocketErrorText.h"
#include "SystemSupport.h"
#include "TcpClient.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
    std::string text;
    int number = 0;
    long long elapsedMs = 0;
    int waits = 0;
};

Outcome ConnectToSilentPeer(TcpClient& client) {
    Outcome outcome;
    client.Host = kSilentPeer;
    client.SetWhileWaiting([&outcome] { ++outcome.waits; });
    const auto start = Clock::now();
    try {
        client.OpenConnection();
        ADD_FAILURE() << "connected to a peer that drops every SYN";
    } catch (const SocketError& error) {
        outcome.text = error.Message();
        outcome.number = error.LastError();
    }
    outcome.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return outcome;
}

class SilentPeer : public testing::Test {
  protected:
    void SetUp() override {
        if (!host_.Error().empty()) GTEST_SKIP() << "SKIPPED: " << host_.Error();
        const std::string error = AddSilentPeer(host_.Name());
        ASSERT_EQ(error, "");
        scope_ = std::make_unique<NetnsScope>(host_.Name());
        ASSERT_TRUE(scope_->Entered());
    }
    void TearDown() override { scope_.reset(); }

    NetnsHost host_;
    std::unique_ptr<NetnsScope> scope_;
};

TEST(ConnectTimeout, DefaultsToThreeSynTries) { EXPECT_EQ(TcpClient().ConnectTimeout, 21000); }

TEST_F(SilentPeer, GivesUpAfterItsTimeoutWithTheSystemsText) {
    TcpClient client;
    client.ConnectTimeout = 600;
    const Outcome outcome = ConnectToSilentPeer(client);
    EXPECT_EQ(outcome.number, 10060);
    EXPECT_EQ(outcome.text, SocketErrorText(10060));
    EXPECT_GE(outcome.elapsedMs, 600);
    EXPECT_LT(outcome.elapsedMs, 5000);
    // About every 40 ms after the first slice: the window paints smoothly.
    EXPECT_GE(outcome.waits, 5);
    EXPECT_FALSE(client.Connected());

    // Unconnected: the next connect starts afresh rather than failing "Already connected.".
    const Outcome again = ConnectToSilentPeer(client);
    EXPECT_EQ(again.number, 10060);
}

TEST_F(SilentPeer, TheDefaultBoundEndsTheWaitWithinTwentyFiveSeconds) {
    TcpClient client;
    const Outcome outcome = ConnectToSilentPeer(client);
    EXPECT_EQ(outcome.number, 10060);
    EXPECT_GE(outcome.elapsedMs, 21000);
    EXPECT_LT(outcome.elapsedMs, 25000);
}

TEST_F(SilentPeer, ARefusalComesBackBeforeAnyWait) {
    // A refusal in the namespace's own loopback comes back before the first slice ends.
    TcpClient client;
    client.Host = "127.0.0.1";
    client.Port = 1;
    int waits = 0;
    client.SetWhileWaiting([&waits] { ++waits; });
    try {
        client.OpenConnection();
        ADD_FAILURE() << "connected to a closed port";
    } catch (const SocketError& error) {
        EXPECT_EQ(error.LastError(), 10061);
    }
    EXPECT_EQ(waits, 0);
}

}  // namespace
