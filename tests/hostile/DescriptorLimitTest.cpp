// More peers than the server has descriptors for: it refuses the excess without crashing or
// spinning, and serves again once they leave.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DefaultThreadManager.h"
#include "HostileSupport.h"
#include "StatusTexts.h"
#include "SystemLimits.h"
#include "TurnedAway.h"

using namespace std::chrono_literals;

namespace {

constexpr int kCrowd = 300;
constexpr int kRoom = 24;  // descriptors left to the server beside those in use at the start

int NonBlockingConnect(const sockaddr_in& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return fd;
}

// The crowd, in a child process with a descriptor table of its own: it opens `kCrowd`
// connections, reports how many it holds, and then keeps one more knocking (a fresh
// connection every 5 ms) until it is told to leave or a minute has passed; then it closes
// everything and exits. Only system calls here: the parent has threads, and the child of a
// threaded process must not take locks they may have held.
[[noreturn]] void RunCrowd(int port, int reportFd, int leaveFd) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const sockaddr_in address = LoopbackAddress(port);

    static int held[kCrowd];
    int count = 0;
    for (int i = 0; i < kCrowd; ++i) {
        const int fd = NonBlockingConnect(address);
        if (fd >= 0) held[count++] = fd;
    }
    if (::write(reportFd, &count, sizeof count) != sizeof count) ::_exit(2);
    int knock = -1;
    for (int i = 0; i < 12000; ++i) {
        pollfd leave{leaveFd, POLLIN, 0};
        if (::poll(&leave, 1, 5) != 0) break;
        if (knock >= 0) ::close(knock);
        knock = NonBlockingConnect(address);
    }
    if (knock >= 0) ::close(knock);
    for (int i = 0; i < count; ++i) ::close(held[i]);
    ::_exit(0);
}

// The child, ended and reaped however the test ends.
struct ChildGuard {
    pid_t pid = -1;
    int leaveFd = -1;
    bool Leave(std::chrono::milliseconds timeout) {
        if (leaveFd >= 0) {
            const char byte = 'x';
            (void)!::write(leaveFd, &byte, 1);
        }
        int status = 0;
        const bool exited =
            WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout);
        if (exited) pid = -1;
        return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~ChildGuard() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (leaveFd >= 0) ::close(leaveFd);
    }
};

// The server's own thread manager, counting the connections it could make no thread for:
// the listener closes those without a word, so they are neither served nor turned away.
class CountingThreads : public DefaultThreadManager {
  public:
    void StartThread(std::function<void()> body) override {
        try {
            DefaultThreadManager::StartThread(std::move(body));
        } catch (...) {
            ++failed_;
            throw;
        }
    }
    std::size_t Failed() const { return failed_.load(); }

  private:
    std::atomic<std::size_t> failed_{0};
};

// This process's descriptor limit, lowered for a while and put back however the test ends.
struct LoweredLimit {
    rlimit saved{};
    bool lowered = false;
    explicit LoweredLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = soft;
        lowered = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    ~LoweredLimit() {
        if (lowered) ::setrlimit(RLIMIT_NOFILE, &saved);
    }
};

}  // namespace

TEST(DescriptorLimitTest, ServerRefusesTheExcessWithoutSpinningAndServesAfterwards) {
    const auto threads = std::make_shared<CountingThreads>();
    ReceivingServer server(threads);
    // Every connection the listener has turned away; with those it serves and those it had
    // no thread for, all it has met.
    const auto turnedAway = std::make_shared<std::atomic<std::size_t>>(0);
    server.Server().SetActive(false);
    server.Server().SetOnTurnedAway([turnedAway](std::uint32_t, TurnedAway) { ++*turnedAway; });
    server.Server().SetActive(true);
    // The last transfer's socket and the pipes to the child are made while there is room.
    const int lastPeer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(lastPeer, 0);
    int report[2];
    int leave[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(leave, O_CLOEXEC), 0);
    LoweredLimit limit(LimitLeavingRoomFor(kRoom));
    ASSERT_TRUE(limit.lowered);

    ChildGuard child;
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) RunCrowd(server.Port(), report[1], leave[0]);
    ::close(report[1]);
    ::close(leave[0]);
    child.leaveFd = leave[1];

    pollfd reported{report[0], POLLIN, 0};
    int crowd = 0;
    ASSERT_GT(::poll(&reported, 1, 30000), 0) << "the crowd never reported";
    ASSERT_EQ(::read(report[0], &crowd, sizeof crowd), static_cast<ssize_t>(sizeof crowd));
    ::close(report[0]);
    ASSERT_EQ(crowd, kCrowd);

    // Once the listener has met the whole crowd (it takes them in the order they came, before
    // any later knock), watch it while one more keeps knocking.
    const auto met = [&] {
        return server.Server().LiveConnectionCount() + turnedAway->load() + threads->Failed();
    };
    ASSERT_TRUE(WaitUntil([&] { return met() >= static_cast<std::size_t>(kCrowd); }))
        << "the listener met " << met() << " of the crowd (" << threads->Failed()
        << " without a thread)";
    const double cpuBefore = ProcessCpuSeconds();
    std::this_thread::sleep_for(1s);
    const double cpuSpent = ProcessCpuSeconds() - cpuBefore;
    EXPECT_LT(cpuSpent, 0.25) << "the server spun while out of descriptors";
    const std::size_t live = server.Server().LiveConnectionCount();
    RecordProperty("cpu_ms_while_full", std::to_string(static_cast<int>(cpuSpent * 1000)));
    RecordProperty("served_of_crowd", std::to_string(live));
    RecordProperty("without_a_thread", std::to_string(threads->Failed()));
    EXPECT_GT(live, 0u) << "the server served none of the crowd";
    EXPECT_LT(live, static_cast<std::size_t>(kCrowd)) << "the server cannot hold them all";

    ASSERT_TRUE(child.Leave(20s)) << "the crowd did not leave cleanly";
    EXPECT_TRUE(WaitUntil([&] { return server.Server().LiveConnectionCount() == 0; }))
        << server.Server().LiveConnectionCount() << " connections still live after the crowd left";

    // Still under the lowered limit: the descriptors the crowd held are free again.
    const sockaddr_in address = LoopbackAddress(server.Port());
    const int done = server.Display().StatusCount(kStatusReceived);
    ASSERT_EQ(::connect(lastPeer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string body = PatternBytes(100000);
    EXPECT_TRUE(RawWrite(lastPeer, "C:\\after\\crowd.bin\r\n" + SizeField(100000) + body));
    ::close(lastPeer);
    ASSERT_TRUE(server.Display().WaitForStatus(kStatusReceived, done + 1));
    EXPECT_EQ(ReadFileBytes(server.Folder() / "crowd.bin"), body);
}

// Under a low descriptor limit the server sizes its cap so that every receive it serves can
// open its file: slow bodies beyond the cap are turned away at once, and none of those it
// serves fails for want of a descriptor.
TEST(DescriptorLimitTest, TheCapLeavesEveryServedReceiveItsFile) {
    constexpr int kBodies = 60;
    constexpr int kLimitRoom = 128;
    constexpr std::int32_t kSize = 200000;
    const std::string body = PatternBytes(kSize);
    // The peers' sockets are made while there is room, bound to addresses of their own so
    // that no address's share is what turns them away.
    std::vector<int> peers;
    for (int i = 0; i < kBodies; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(0x7F000201u + static_cast<std::uint32_t>(i % 8));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        peers.push_back(fd);
    }
    struct ClosePeers {
        std::vector<int>& fds;
        ~ClosePeers() {
            for (const int fd : fds) ::close(fd);
        }
    } closePeers{peers};

    LoweredLimit limit(LimitLeavingRoomFor(kLimitRoom));
    ASSERT_TRUE(limit.lowered);
    ReceivingServer server;  // sized by the lowered limit
    const std::size_t cap = server.Server().Limits()->maxConnections;
    EXPECT_LE(cap, static_cast<std::size_t>((kLimitRoom - kDescriptorReserve) /
                                            kDescriptorsPerConnection));
    RecordProperty("cap", std::to_string(cap));

    // One after another, each with its name line, its size and a little of its body: each
    // is served (its receive begins) or closed at once.
    const sockaddr_in address = LoopbackAddress(server.Port());
    std::vector<int> served;
    for (const int fd : peers) {
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        const int receiving = server.Display().StatusCount(kStatusReceiving);
        RawWrite(fd, "C:\\slow\\" + std::to_string(fd) + ".bin\r\n" + SizeField(kSize) +
                         body.substr(0, 1000));
        bool closed = false;
        ASSERT_TRUE(WaitUntil([&] {
            if (server.Display().StatusCount(kStatusReceiving) > receiving) return true;
            pollfd entry{fd, POLLIN, 0};
            closed = ::poll(&entry, 1, 0) > 0;
            return closed;
        }));
        if (!closed) served.push_back(fd);
    }
    EXPECT_EQ(served.size(), cap) << "served beyond the cap, or turned away below it";
    EXPECT_LT(served.size(), static_cast<std::size_t>(kBodies));

    for (const int fd : served) {
        EXPECT_TRUE(RawWrite(fd, body.substr(1000)));
        ::shutdown(fd, SHUT_WR);
    }
    EXPECT_TRUE(server.Display().WaitForStatus(kStatusReceived, static_cast<int>(served.size())));
    EXPECT_EQ(server.Failures(), std::vector<std::string>{});
    for (const int fd : served) {
        EXPECT_TRUE(ReadFileBytes(server.Folder() / (std::to_string(fd) + ".bin")) == body) << fd;
    }
}
