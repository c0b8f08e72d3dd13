#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Exception.h"
#include "ReceivingServer.h"
#include "RecordingDisplay.h"
#include "SendObserver.h"
#include "StatusTexts.h"
#include "Stream.h"
#include "SystemSupport.h"
#include "TcpClient.h"
#include "TcpServer.h"
#include "TestSupport.h"
#include "WireFormat.h"

using namespace std::chrono_literals;

namespace {

// Failure texts of the receives, noted on connection threads.
struct Failures {
    std::mutex mutex;
    std::vector<std::string> texts;
    std::vector<std::string> Texts() {
        std::lock_guard lock(mutex);
        return texts;
    }
};

}  // namespace

// Host B sends part of a body to the receiving server on host A, then its link goes down, as
// when a cable is pulled or the host loses power: no close ever comes. Keepalive (shortened
// here) notices, the receive fails as a cut-off one and its thread ends.
TEST(ServerOnHostsTest, APeerThatVanishesMidBodyIsNoticedAndItsReceiveFails) {
    NetnsPair hosts;
    if (!hosts.Error().empty()) GTEST_SKIP() << "SKIPPED: " << hosts.Error();
    TempDir dir;
    auto display = std::make_shared<RecordingDisplay>(dir.Path() + "/");
    auto failures = std::make_shared<Failures>();
    TcpServer server;
    server.SetDefaultPort(0);
    ServerLimits limits;
    limits.keepAlive = {1, 1, 2};  // noticed within about 3 s
    server.SetLimits(limits);
    server.SetOnExecute([display, failures](PeerThread& thread) {
        try {
            ReceiveAsTheWindow(*thread.Connection(), *display);
        } catch (const std::exception& e) {
            std::lock_guard lock(failures->mutex);
            failures->texts.push_back(e.what());
            throw;
        }
    });
    {
        NetnsScope onA(hosts.NameA());
        ASSERT_TRUE(onA.Entered());
        server.SetActive(true);
    }
    int peer = -1;
    {
        NetnsScope onB(hosts.NameB());
        ASSERT_TRUE(onB.Entered());
        peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(server.BoundPort()));
        ::inet_pton(AF_INET, NetnsPair::kAddressA, &address.sin_addr);
        ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ASSERT_TRUE(RawWrite(peer, "gone.bin\r\n" + SizeField(1000000) + PatternBytes(5000)));
    ASSERT_TRUE(display->WaitForStatus(kStatusReceiving));

    // A peer that is alive but silent for longer than the probes take answers them and is
    // not cut off. (The one wait here that is no condition: nothing must happen in it.)
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(display->LastStatus(), kStatusReceiving);
    EXPECT_EQ(server.LiveConnectionCount(), 1u);

    ASSERT_EQ(RunCommand({"ip", "-n", hosts.NameB(), "link", "set", hosts.LinkB(), "down"}), 0);
    EXPECT_TRUE(display->WaitForStatus(kStatusReceiveBroken, 1, 30s));
    EXPECT_TRUE(WaitUntil([&] { return server.LiveConnectionCount() == 0; }, 10s))
        << "the connection's thread did not end";
    const auto texts = failures->Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("10060"), std::string::npos) << texts[0];
    EXPECT_EQ(SnapshotFolder(dir.Path()), "");
    ::close(peer);
}

// Host A sends to a raw receiver on host B whose link then goes down: in mid-body, or once B
// has read everything and A waits for B's close. The sender's own bounds (shortened here)
// fail the send with 10060 instead of the system's quarter of an hour.
TEST(ServerOnHostsTest, ASenderWhoseReceiverVanishesFailsWithinItsStallBound) {
    struct Case {
        const char* what;
        std::size_t bodySize;
        std::size_t readBeforeGone;  // bytes B reads before its link goes down
    };
    const std::size_t small = 100000;
    const Case cases[] = {
        {"in mid-body", std::size_t{64} << 20, std::size_t{1} << 20},
        {"waiting for the close", small, std::string("gone.bin\r\n").size() + 4 + small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetnsPair hosts;
        if (!hosts.Error().empty()) GTEST_SKIP() << "SKIPPED: " << hosts.Error();
        int listening = -1;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        {
            NetnsScope onB(hosts.NameB());
            ASSERT_TRUE(onB.Entered());
            listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            address.sin_family = AF_INET;
            ::inet_pton(AF_INET, NetnsPair::kAddressB, &address.sin_addr);
            ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ASSERT_EQ(::listen(listening, 1), 0);
            ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
        }
        std::atomic<std::size_t> read{0};
        std::promise<void> release;
        std::thread receiver([&, limit = c.readBeforeGone] {
            const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            std::vector<char> buffer(65536);
            while (fd >= 0 && read < limit) {
                const ssize_t n =
                    ::recv(fd, buffer.data(), std::min(buffer.size(), limit - read), 0);
                if (n <= 0) break;
                read += static_cast<std::size_t>(n);
            }
            release.get_future().wait();
            if (fd >= 0) ::close(fd);
        });
        auto failure = std::async(std::launch::async, [&] {
            NetnsScope onA(hosts.NameA());
            TcpClient client;
            client.Host = NetnsPair::kAddressB;
            client.Port = ntohs(address.sin_port);
            client.SetStallTimeout(1000);
            try {
                client.OpenConnection();
                MemoryStream body;
                const std::string bytes = PatternBytes(c.bodySize);
                body.Write(bytes.data(), bytes.size());
                SendObserver quiet;
                WriteTransfer(
                    client, "gone.bin", [&]() -> Stream& { return body; }, quiet);
                client.CloseConnection();
                return std::string("sent");
            } catch (const Exception& e) {
                return e.Message();
            }
        });
        ASSERT_TRUE(WaitUntil([&] { return read >= c.readBeforeGone; }));
        ASSERT_EQ(RunCommand({"ip", "-n", hosts.NameB(), "link", "set", hosts.LinkB(), "down"}), 0);
        // Far less than the system's own bound.
        EXPECT_EQ(failure.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(failure.get(), "Socket Error # 10060\r\nConnection timed out.");
        release.set_value();
        receiver.join();
        ::close(listening);
    }
}

// The listen queue is the longest the system grants, however high it is set.
TEST(ServerOnHostsTest, TheListenQueueIsTheSystemsMaximum) {
    NetnsHost host;
    if (!host.Error().empty()) GTEST_SKIP() << "SKIPPED: " << host.Error();
    if (FindProgram("ss").empty()) GTEST_SKIP() << "SKIPPED: ss (iproute2) is not installed";
    ASSERT_EQ(RunCommand(NetnsPair::In(host.Name(), {"sysctl", "-qw", "net.core.somaxconn=8192"})),
              0);
    TcpServer server;
    server.SetDefaultPort(0);
    server.SetOnExecute([](PeerThread&) {});
    {
        NetnsScope onHost(host.Name());
        ASSERT_TRUE(onHost.Entered());
        server.SetActive(true);
    }
    std::string listing;
    ASSERT_EQ(RunCommand(NetnsPair::In(host.Name(), {"ss", "-ltnH"}), 10000, &listing), 0);
    // State, Recv-Q (queued now), Send-Q (the queue's length), local address.
    std::istringstream fields(listing);
    std::string state, queued, length, local;
    fields >> state >> queued >> length >> local;
    EXPECT_EQ(local, "0.0.0.0:" + std::to_string(server.BoundPort())) << listing;
    EXPECT_EQ(length, "8192") << listing;
}
