// The Windows socket twins where Windows differs from POSIX: the port's exclusive use, a
// listener's wait woken by a stop, a reset told from an orderly end, a failed connect seen by
// the wait, the project's own bound on a send that makes no progress, refused options.
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ClientSocket.h"
#include "Exception.h"
#include "Ipv4.h"
#include "ListeningSocket.h"
#include "Socket.h"

namespace {

using std::chrono::seconds;

// A connected pair over loopback: the accepted end and the connecting one.
struct Pair {
    OwnedSocket accepted;
    OwnedSocket connecting;
};

Pair Connected() {
    OwnedSocket listening = ListenOn(0);
    Pair pair;
    pair.connecting = OpenClientSocket();
    if (!StartConnect(pair.connecting.Get(), kLoopbackAddress, LocalPort(listening.Get()))) {
        EXPECT_TRUE(socket_io::WaitWritable(pair.connecting.Get(), 10000));
    }
    FinishConnect(pair.connecting.Get());
    std::vector<SocketHandle> ready;
    EXPECT_EQ(WaitForConnections({listening.Get()}, 10000, ready), 1);
    EXPECT_EQ(AcceptConnection(listening.Get(), pair.accepted), Accepted::kConnection);
    return pair;
}

// The SocketError number that f raises; 0 when it raises none.
template <typename F>
int RaisedNumber(F f) {
    try {
        f();
    } catch (const SocketError& e) {
        return e.LastError();
    }
    return 0;
}

TEST(WinsockTest, ASecondListenerOnThePortIsRefusedAsAPortInUse) {
    const OwnedSocket first = ListenOn(0);
    const int port = LocalPort(first.Get());
    try {
        ListenOn(port);
        FAIL() << "a second listener took port " << port;
    } catch (const CouldNotBindSocket& e) {
        EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
    }
}

TEST(WinsockTest, AStopWakesAListenerThatWaitsWithoutEnd) {
    const OwnedSocket listening = ListenOn(0);
    auto wait = std::async(std::launch::async, [&] {
        std::vector<SocketHandle> ready;
        return WaitForConnections({listening.Get()}, -1, ready);
    });
    EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    StopListening(listening.Get());
    ASSERT_EQ(wait.wait_for(seconds(10)), std::future_status::ready);
    EXPECT_EQ(wait.get(), 0);
    // Stopped, it stays woken and takes nothing.
    std::vector<SocketHandle> ready;
    EXPECT_EQ(WaitForConnections({listening.Get()}, -1, ready), 0);
}

TEST(WinsockTest, AnAcceptedConnectionWaitsAndKnowsItsPeer) {
    Pair pair = Connected();
    std::uint32_t address = 0;
    int port = 0;
    ASSERT_TRUE(PeerAddressOf(pair.accepted.Get(), address, port));
    EXPECT_EQ(address, kLoopbackAddress);
    // Not the listener's non-blocking mode: the receive waits for the byte.
    auto receive = std::async(std::launch::async, [&] {
        char byte = 0;
        return socket_io::ReceiveSome(pair.accepted.Get(), &byte, 1);
    });
    EXPECT_EQ(receive.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(socket_io::SendSome(pair.connecting.Get(), "x", 1), 1u);
    EXPECT_EQ(receive.get(), 1u);
}

TEST(WinsockTest, AResetIsAFailureAndAnOrderlyCloseAnEnd) {
    {
        Pair pair = Connected();
        SharedSocket peer;
        peer.Attach(std::move(pair.accepted));
        peer.Abort();
        char byte = 0;
        ASSERT_TRUE(socket_io::WaitReadable(pair.connecting.Get(), 10000));
        EXPECT_EQ(RaisedNumber([&] { socket_io::ReceiveSome(pair.connecting.Get(), &byte, 1); }),
                  10054);
    }
    {
        Pair pair = Connected();
        SharedSocket peer;
        peer.Attach(std::move(pair.accepted));
        peer.Close();
        char byte = 0;
        EXPECT_EQ(socket_io::ReceiveSome(pair.connecting.Get(), &byte, 1), 0u);
        EXPECT_EQ(RaisedNumber([&] { socket_io::RaisePendingError(pair.connecting.Get()); }), 0);
    }
}

TEST(WinsockTest, ACloseWithInputUnreadResetsThePeer) {
    Pair pair = Connected();
    ASSERT_EQ(socket_io::SendSome(pair.connecting.Get(), "unread", 6), 6u);
    ASSERT_TRUE(socket_io::WaitReadable(pair.accepted.Get(), 10000));
    SharedSocket peer;
    peer.Attach(std::move(pair.accepted));
    peer.Close();
    ASSERT_TRUE(socket_io::WaitReadable(pair.connecting.Get(), 10000));
    // The sender's wait for the close reads it as a reset, never as the file kept.
    EXPECT_EQ(RaisedNumber([&] { socket_io::DropAvailable(pair.connecting.Get()); }), 10054);
}

TEST(WinsockTest, ACloseFromAnotherThreadWakesABlockedReceive) {
    Pair pair = Connected();
    SharedSocket shared;
    shared.Attach(std::move(pair.accepted));
    auto receive = std::async(std::launch::async, [&] {
        SharedSocket::Lease lease(shared);
        char byte = 0;
        try {
            return static_cast<int>(socket_io::ReceiveSome(lease.Socket(), &byte, 1));
        } catch (const SocketError&) {
            return -1;
        }
    });
    EXPECT_EQ(receive.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    shared.Close();
    ASSERT_EQ(receive.wait_for(seconds(10)), std::future_status::ready);
    EXPECT_LE(receive.get(), 0);
}

TEST(WinsockTest, AConnectToAClosedPortFailsAsRefused) {
    OwnedSocket listening = ListenOn(0);
    const int port = LocalPort(listening.Get());
    listening.Reset();
    const OwnedSocket socket = OpenClientSocket();
    if (!StartConnect(socket.Get(), kLoopbackAddress, port)) {
        // The wait sees the failure (among select's exceptions), not only a success.
        ASSERT_TRUE(socket_io::WaitWritable(socket.Get(), 10000));
    }
    EXPECT_EQ(RaisedNumber([&] { FinishConnect(socket.Get()); }), 10061);
}

TEST(WinsockTest, ASendToAPeerThatTakesNothingFailsAtTheStallBound) {
    Pair pair = Connected();
    // Options that the system refuses (Wine refuses TCP_MAXRT and the TCP keepalive ones)
    // are no failure.
    socket_io::BoundStalls(pair.connecting.Get(), 500);
    socket_io::EnableKeepAlive(pair.accepted.Get(), 30, 5, 4);
    const std::vector<char> piece(1 << 16, 'x');
    auto send = std::async(std::launch::async, [&] {
        return RaisedNumber([&] {
            for (int i = 0; i < 100000; ++i) {
                socket_io::SendSome(pair.connecting.Get(), piece.data(), piece.size());
            }
        });
    });
    ASSERT_EQ(send.wait_for(seconds(60)), std::future_status::ready)
        << "the send went on past its bound";
    EXPECT_EQ(send.get(), 10060);
}

TEST(WinsockTest, AReceiveThatFindsNothingDoesNotWait) {
    Pair pair = Connected();
    char buffer[8];
    std::size_t received = 0;
    EXPECT_FALSE(socket_io::ReceiveAvailable(pair.accepted.Get(), buffer, sizeof buffer, received));
    EXPECT_FALSE(socket_io::DropAvailable(pair.accepted.Get()));
    ASSERT_EQ(socket_io::SendSome(pair.connecting.Get(), "ab", 2), 2u);
    ASSERT_TRUE(socket_io::WaitReadable(pair.accepted.Get(), 10000));
    ASSERT_TRUE(socket_io::ReceiveAvailable(pair.accepted.Get(), buffer, sizeof buffer, received));
    EXPECT_EQ(received, 2u);
}

}  // namespace
