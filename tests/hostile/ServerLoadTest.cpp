// Load that must not hurt the receiving server: many idle peers, a stop among them, a storm
// of short-lived peers, and a name line that never ends.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostileSupport.h"
#include "PeerThread.h"
#include "StatusTexts.h"
#include "TcpConnection.h"

using namespace std::chrono_literals;

namespace {

constexpr int kIdlePeers = 1000;

// Both ends of every idle peer live in this process, and a few more for the rest.
void NeedDescriptorsForIdlePeers() {
    if (!RaiseDescriptorLimit(2 * kIdlePeers + 256)) {
        GTEST_SKIP() << "SKIPPED: the hard descriptor limit is below " << 2 * kIdlePeers + 256;
    }
}

// The idle peers all come from one address, and a server sized by this test's descriptor
// limit holds fewer: both of its limits are set to hold every one of them.
void HoldEveryIdlePeer(ReceivingServer& server) {
    TcpServer& tcp = server.Server();
    ServerLimits limits = *tcp.Limits();
    limits.maxConnections = kIdlePeers + 1;
    limits.maxPerAddress = kIdlePeers + 1;
    tcp.SetActive(false);
    tcp.SetLimits(limits);
    tcp.SetActive(true);
}

// How many of the peers see the server's close within one shared time budget.
int PeersThatSawClose(const std::vector<int>& fds, std::chrono::milliseconds budget) {
    const auto end = std::chrono::steady_clock::now() + budget;
    int closed = 0;
    for (const int fd : fds) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd entry{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                return closed;
            }
            char byte = 0;
            if (::recv(fd, &byte, 1, 0) <= 0) break;
        }
        ++closed;
    }
    return closed;
}

}  // namespace

TEST(ServerLoadTest, ThousandIdlePeersDoNotHoldUpATransfer) {
    NeedDescriptorsForIdlePeers();
    if (IsSkipped()) return;
    ReceivingServer server;
    HoldEveryIdlePeer(server);
    IdlePeers idle(server.Port(), kIdlePeers,
                   [&] { return server.Server().LiveConnectionCount(); });
    ASSERT_TRUE(WaitUntil([&] { return server.Server().LiveConnectionCount() == kIdlePeers; }))
        << server.Server().LiveConnectionCount() << " of " << kIdlePeers << " peers served";

    ExpectServes(server, "while-idle.bin", 4 * 1024 * 1024);
    EXPECT_TRUE(WaitUntil([&] { return server.Server().LiveConnectionCount() == kIdlePeers; }))
        << "the idle peers are still held, the transfer's connection is gone";
}

TEST(ServerLoadTest, StopWithThousandIdlePeersEndsWithinTheStopWait) {
    NeedDescriptorsForIdlePeers();
    if (IsSkipped()) return;
    ReceivingServer server;
    HoldEveryIdlePeer(server);
    IdlePeers idle(server.Port(), kIdlePeers,
                   [&] { return server.Server().LiveConnectionCount(); });
    ASSERT_TRUE(WaitUntil([&] { return server.Server().LiveConnectionCount() == kIdlePeers; }));

    const auto start = std::chrono::steady_clock::now();
    server.Server().SetActive(false);
    const auto took = std::chrono::steady_clock::now() - start;
    const auto bound = std::chrono::milliseconds(server.Server().TerminateWaitTime() +
                                                 TcpServer::kTerminateCheckMs);
    RecordProperty(
        "stop_ms",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, bound) << "the stop took "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                           << " ms";
    EXPECT_EQ(server.Server().LiveConnectionCount(), 0u);
    EXPECT_TRUE(WaitUntil([] { return PeerThread::RunningCount() == 0; }, 10s))
        << PeerThread::RunningCount() << " connection threads still run";
    EXPECT_EQ(PeersThatSawClose(idle.Fds(), 10s), kIdlePeers);
}

TEST(ServerLoadTest, StormOfShortLivedPeersLeavesTheServerServing) {
    constexpr int kPeers = 10000;
    constexpr int kStormThreads = 4;
    // A connect the full listen queue dropped is given up at once rather than left to TCP's
    // retry a second later: the storm goes on at full speed.
    constexpr int kConnectWaitMs = 20;
    ReceivingServer server;
    const std::string before = SnapshotFolder(server.Folder().Path());

    // Four kinds of peer in turn: gone at once, reset at once, gone inside the name line,
    // reset after the name line (the target was opened then).
    std::vector<std::thread> storm;
    std::atomic<int> connected{0};
    std::atomic<int> turnedAway{0};
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    for (int t = 0; t < kStormThreads; ++t) {
        storm.emplace_back([&, t] {
            for (int i = t; i < kPeers && std::chrono::steady_clock::now() < deadline;
                 i += kStormThreads) {
                const int fd = ConnectWithin(server.Port(), kConnectWaitMs);
                if (fd < 0) {
                    ++turnedAway;
                    continue;
                }
                ++connected;
                switch (i % 4) {
                    case 0:
                        ::close(fd);
                        break;
                    case 1:
                        RawReset(fd);
                        break;
                    case 2:
                        RawWrite(fd, "C:\\storm\\half");
                        ::close(fd);
                        break;
                    default:
                        RawWrite(fd, "C:\\storm\\name-" + std::to_string(i) + ".bin\r\n");
                        RawReset(fd);
                        break;
                }
            }
        });
    }
    for (auto& thread : storm) thread.join();
    ASSERT_EQ(connected + turnedAway, kPeers) << "the storm ran out of time";
    EXPECT_GT(connected.load(), kPeers / 10) << "the storm hardly reached the server";
    RecordProperty("connected", connected.load());
    RecordProperty("turned_away", turnedAway.load());

    EXPECT_TRUE(WaitUntil([&] { return server.Server().LiveConnectionCount() == 0; }, 60s))
        << server.Server().LiveConnectionCount() << " connections still live after the storm";
    EXPECT_EQ(SnapshotFolder(server.Folder().Path()), before) << "the storm left files behind";
    ExpectServes(server, "after-storm.bin");
}

namespace {

constexpr std::size_t kEndlessLine = 100 * 1024 * 1024;

// Sends a name line of 100 MB without an LF, in 1 MiB pieces, until the server drops the
// connection; returns how much it took.
std::size_t SendEndlessLine(int port) {
    const std::string chunk(1024 * 1024, 'n');
    const int peer = RawConnect(port);
    // A server that stopped reading without closing would block the peer: bound every send.
    timeval sendLimit{10, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    std::size_t sent = 0;
    while (sent < kEndlessLine && RawWrite(peer, chunk)) sent += chunk.size();
    ::close(peer);
    return sent;
}

}  // namespace

TEST(ServerLoadTest, EndlessNameLineIsDropped) {
    ReceivingServer server;
    EXPECT_LT(SendEndlessLine(server.Port()), kEndlessLine)
        << "the server took the whole line instead of dropping it";
    EXPECT_TRUE(WaitUntil([&] { return server.Server().LiveConnectionCount() == 0; }));
    EXPECT_EQ(server.Display().LastStatus(), kStatusReceiveBroken);
    ExpectServes(server, "after-line.bin");
}

TEST(ServerLoadTest, EndlessNameLineGrowsMemoryByNoMoreThanTheLineCap) {
    if (kUnderSanitizer) {
        GTEST_SKIP() << "SKIPPED: the sanitizers' allocators distort the resident size; the "
                        "plain build measures it";
    }
    constexpr long kSlackKb = 16 * 1024;
    ReceivingServer server;
    // Warm the server's paths once, so that the measure sees the line and not first use.
    ASSERT_TRUE(ExpectServes(server, "warm-up.bin"));
    ASSERT_TRUE(ResetPeakRss()) << "cannot reset the peak resident size";
    const long baseKb = StatusKb("VmRSS");
    ASSERT_GT(baseKb, 0);

    const std::size_t sent = SendEndlessLine(server.Port());
    const long grownKb = StatusKb("VmHWM") - baseKb;
    RecordProperty("sent_bytes", std::to_string(sent));
    RecordProperty("grown_kib", std::to_string(grownKb));
    EXPECT_LE(grownKb, static_cast<long>(TcpConnection::kDefaultMaxLineLength / 1024) + kSlackKb)
        << "memory grew by " << grownKb << " KiB for one unending line";
}
