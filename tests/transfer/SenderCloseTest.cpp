// The sender's close: after the body it waits for the receiver's own close, which tells
// whether the receiver kept the transfer. Raw receivers, not ours, stand at the other end.

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Exception.h"
#include "RawReceiver.h"
#include "SendObserver.h"
#include "Stream.h"
#include "TcpClient.h"
#include "TestSupport.h"
#include "WireFormat.h"

namespace {

struct Outcome {
    std::string failure;  // the text, "" when none
    int socketError = 0;  // the number of a SocketError
    int unconfirmedMs = 0;
    bool confirmed = false;
};

// One transfer of `bodySize` bytes to the receiver, streamed as lanfile-cli sends it.
Outcome SendTo(Receiver how, std::size_t bodySize, int confirmMs, int stallMs) {
    RawReceiver receiver(how);
    TcpClient client;
    client.Port = receiver.Port();
    client.SetConfirmTimeout(confirmMs);
    client.SetStallTimeout(stallMs);
    Outcome outcome;
    bool closing = false;
    try {
        client.OpenConnection();
        if (how == Receiver::ClosesFirst) {
            // The peer's close is in before a byte of ours leaves.
            EXPECT_TRUE(WaitForPeerClose(client.Handle()));
        }
        if (how == Receiver::ClosesFirst) {
            // Before the peer's reset to the name line is in, the close's wait is under way.
            client.SendLine("file.bin");
        } else {
            MemoryStream body;
            const std::string bytes = PatternBytes(bodySize);
            body.Write(bytes.data(), bytes.size());
            SendObserver quiet;
            WriteTransfer(
                client, "file.bin", [&]() -> Stream& { return body; }, quiet);
        }
        closing = true;
        client.CloseConnection();
        outcome.confirmed = client.Confirmed();
    } catch (const SocketError& e) {
        outcome.failure = e.Message();
        outcome.socketError = e.LastError();
    } catch (const NoConfirmation& e) {
        outcome.failure = e.Message();
        outcome.unconfirmedMs = e.TimeoutMs();
    } catch (const Exception& e) {
        outcome.failure = e.Message();
    }
    // The close gives the socket back on every path; a failed send leaves that to its caller.
    if (closing) {
        EXPECT_EQ(client.Handle(), -1);
    }
    return outcome;
}

TEST(SenderClose, TheReceiversCloseTellsWhetherItKeptTheTransfer) {
    struct Case {
        const char* what;
        Receiver receiver;
        std::size_t bodySize;
        int confirmMs;
        bool confirmed;
        int socketError;  // of the failure
        int unconfirmedMs;
        const char* failure;
    };
    const char* reset = "Socket Error # 10054\r\nConnection reset by peer.";
    const char* stalled = "Socket Error # 10060\r\nConnection timed out.";
    // clang-format off
    const Case cases[] = {
        {"reads all, then closes",          Receiver::ReadsAllThenCloses,  100000,   60000, true,  0,     0,   ""},
        {"an empty body, then closes",      Receiver::ReadsAllThenCloses,  0,        60000, true,  0,     0,   ""},
        {"reads all, then resets",          Receiver::ReadsAllThenResets,  100000,   60000, false, 10054, 0,   reset},
        {"turns it away unread",            Receiver::ClosesAtOnce,        100000,   60000, false, 10054, 0,   reset},
        {"closes before the name line",     Receiver::ClosesFirst,         0,        60000, false, 10054, 0,   reset},
        {"never closes: the bound",         Receiver::ReadsAllNeverCloses, 100000,   300,   false, 0,     300, "No confirmation within 0.3 s"},
        // A body that fits into the systems' buffers leaves every byte acknowledged.
        {"never closes, not asked",         Receiver::ReadsAllNeverCloses, 100000,   0,     false, 0,     0,   ""},
        {"never reads: the stall bound",    Receiver::NeverReads,          64 << 20, 60000, false, 10060, 0,   stalled},
        {"never reads, not asked",          Receiver::NeverReads,          64 << 20, 0,     false, 10060, 0,   stalled},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = SendTo(c.receiver, c.bodySize, c.confirmMs, 500);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.confirmed, c.confirmed);
        EXPECT_EQ(outcome.socketError, c.socketError);
        EXPECT_EQ(outcome.unconfirmedMs, c.unconfirmedMs);
    }
}

// The peer talks while it reads: what it sends is read and dropped, so that our close is no
// reset, and its close still confirms.
TEST(SenderClose, WhatThePeerSendsMeanwhileIsDroppedAndItsCloseStillConfirms) {
    CapturingPeer peer(std::string(256 << 10, 'w'));
    TcpClient client;
    client.Port = peer.Port();
    client.OpenConnection();
    client.SendLine("talk.bin");
    client.CloseConnection();
    EXPECT_TRUE(client.Confirmed());
    EXPECT_EQ(peer.Bytes(), "talk.bin\r\n");
}

// While the close waits, WhileWaiting runs: the window keeps painting.
TEST(SenderClose, WhileTheCloseWaitsWhileWaitingRuns) {
    RawReceiver receiver(Receiver::ReadsAllNeverCloses);
    TcpClient client;
    client.Port = receiver.Port();
    client.SetConfirmTimeout(500);
    int waits = 0;
    client.SetWhileWaiting([&waits] { ++waits; });
    client.OpenConnection();
    client.SendLine("paint.bin");
    EXPECT_THROW(client.CloseConnection(), NoConfirmation);
    EXPECT_GE(waits, 2);
}

}  // namespace
