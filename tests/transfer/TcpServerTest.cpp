#include "TcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DefaultThreadManager.h"
#include "Exception.h"
#include "LoopbackAddress.h"
#include "ReceivingServerSetup.h"
#include "SystemLimits.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

// What handlers on connection threads tell the test.
class Journal {
  public:
    void Add(const std::string& entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        changed_.notify_all();
    }
    std::vector<std::string> Entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout = 20s) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return entries_.size() >= count; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> entries_;
};

// A gate that holds handlers until the test opens it.
class Gate {
  public:
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void Pass() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        opened_.notify_all();
        opened_.wait_for(lock, 30s, [this] { return open_; });
    }
    // Until `count` threads have come to the gate, each now held there or let through.
    bool WaitForArrivals(int count) {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, 20s, [&] { return arrived_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int arrived_ = 0;
};

// Opens the gate when the test ends, however it ends, so no handler waits past it.
struct GateGuard {
    std::shared_ptr<Gate> gate;
    ~GateGuard() { gate->Open(); }
};

// Every connection thread of this test has ended (they all count in one process counter).
bool ThreadsEnded() {
    return WaitUntil([] { return PeerThread::RunningCount() == 0; });
}

// A raw client socket connected to the server from a loopback address of its own (every
// 127.x.y.z is this host's): a peer address for each test case without other hosts.
// With `turnedAway`, one that the server is to close at once: its reset may reach the
// connect before the connect returns, which is as closed as a reset seen later.
int ConnectFrom(const std::string& from, int port, bool turnedAway = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << from;
    const sockaddr_in address = LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        EXPECT_TRUE(turnedAway && errno == ECONNRESET) << std::strerror(errno);
    }
    return fd;
}

std::unique_ptr<TcpServer> StartServer(ServerThreadEvent onExecute, int terminateWaitTime = 5000) {
    auto server = std::make_unique<TcpServer>();
    server->SetDefaultPort(0);
    server->SetTerminateWaitTime(terminateWaitTime);
    server->SetOnExecute(std::move(onExecute));
    server->SetActive(true);
    return server;
}

// A handler that reads one line per call and notes it.
ServerThreadEvent LineRecorder(std::shared_ptr<Journal> journal) {
    return [journal](PeerThread& thread) { journal->Add(thread.Connection()->ReceiveLine()); };
}

// LineRecorder that first notes each connection as its thread begins to serve it: "connect",
// with the peer's address after it when asked.
ServerThreadEvent ConnectAndLineRecorder(std::shared_ptr<Journal> journal,
                                         bool withAddress = false) {
    return [journal, withAddress](PeerThread& thread) {
        ServerConnection& connection = *thread.Connection();
        if (!connection.FirstLineReceived()) {
            journal->Add(withAddress ? "connect " + connection.PeerAddressText() : "connect");
        }
        journal->Add(connection.ReceiveLine());
    };
}

// A raw client socket connected to `address`; -1 when the connect fails.
int RawConnectTo(const char* address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &to.sin_addr);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST(TcpServerTest, ListensOnAllAddresses) {
    auto journal = std::make_shared<Journal>();
    auto server = StartServer(LineRecorder(journal));
    ASSERT_TRUE(server->Active());
    ASSERT_GT(server->BoundPort(), 0);

    // Every 127.x.y.z is this host's: one that is not 127.0.0.1 shows all are listened on.
    for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
        const int peer = RawConnectTo(address, server->BoundPort());
        ASSERT_GE(peer, 0) << address;
        ASSERT_TRUE(RawWrite(peer, std::string("hello ") + address + "\r\n"));
        ::close(peer);
    }
    ASSERT_TRUE(journal->WaitForCount(2));
    auto entries = journal->Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"hello 127.0.0.1", "hello 127.0.0.2"}));
}

TEST(TcpServerTest, HandlerIsCalledAgainWhileItsConnectionStaysOpen) {
    auto journal = std::make_shared<Journal>();
    auto server = StartServer(ConnectAndLineRecorder(journal));

    const int peer = RawConnect(server->BoundPort());
    ASSERT_TRUE(RawWrite(peer, "a\r\nb\nc\r\n"));
    ::close(peer);
    // The fourth call fails on the close: that ends the connection, the server goes on.
    ASSERT_TRUE(journal->WaitForCount(4));
    EXPECT_TRUE(WaitUntil([&] { return server->LiveConnectionCount() == 0; }));
    EXPECT_EQ(journal->Entries(), (std::vector<std::string>{"connect", "a", "b", "c"}));
}

TEST(TcpServerTest, HandlerFailureEndsOnlyItsConnection) {
    auto journal = std::make_shared<Journal>();
    auto server = StartServer([journal](PeerThread& thread) {
        const std::string line = thread.Connection()->ReceiveLine();
        if (line == "fail") throw std::runtime_error("handler failed");
        journal->Add(line);
    });

    const int failing = RawConnect(server->BoundPort());
    const int waiting = RawConnect(server->BoundPort());
    ASSERT_TRUE(RawWrite(failing, "fail\r\nnever read\r\n"));
    EXPECT_TRUE(PeerSeesClose(failing)) << "the failed connection is closed";
    ::close(failing);

    // A connection opened before the failure and one opened after it are both served.
    const int next = RawConnect(server->BoundPort());
    ASSERT_TRUE(RawWrite(next, "next\r\n"));
    ASSERT_TRUE(RawWrite(waiting, "waiting\r\n"));
    ASSERT_TRUE(journal->WaitForCount(2));
    ::close(next);
    ::close(waiting);
    auto entries = journal->Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"next", "waiting"}));
}

TEST(TcpServerTest, NoExecuteHandlerClosesTheConnection) {
    auto server = StartServer(nullptr);
    const int peer = RawConnect(server->BoundPort());
    EXPECT_TRUE(PeerSeesClose(peer));
    ::close(peer);
    EXPECT_TRUE(WaitUntil([&] { return server->LiveConnectionCount() == 0; }));
}

TEST(TcpServerTest, TwoPeersAreServedAtTheSameTime) {
    auto journal = std::make_shared<Journal>();
    auto gate = std::make_shared<Gate>();
    GateGuard guard{gate};
    // Each handler notes its start and waits for the other one: only two threads at once
    // get both past the gate.
    auto started = std::make_shared<std::atomic<int>>(0);
    auto server = StartServer([journal, gate, started](PeerThread& thread) {
        if (++*started == 2) gate->Open();
        gate->Pass();
        journal->Add(thread.Connection()->ReceiveLine());
    });
    const int first = RawConnect(server->BoundPort());
    const int second = RawConnect(server->BoundPort());
    ASSERT_TRUE(RawWrite(first, "1\r\n"));
    ASSERT_TRUE(RawWrite(second, "2\r\n"));
    ASSERT_TRUE(journal->WaitForCount(2, 5s)) << "the two connections were not served at once";
    ::close(first);
    ::close(second);
}

TEST(TcpServerTest, StopClosesIdlePeersAndTheirThreadsEnd) {
    auto server = StartServer([](PeerThread& thread) { thread.Connection()->ReceiveLine(); });
    const int port = server->BoundPort();
    std::vector<int> peers;
    for (int i = 0; i < 3; ++i) peers.push_back(RawConnect(port));
    ASSERT_TRUE(RawWrite(peers[0], "half a li"));
    ASSERT_TRUE(WaitUntil([&] { return server->LiveConnectionCount() == 3; }));

    const auto before = std::chrono::steady_clock::now();
    server->SetActive(false);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, 5000ms + 250ms);
    EXPECT_FALSE(server->Active());
    EXPECT_EQ(server->LiveConnectionCount(), 0u);
    EXPECT_TRUE(ThreadsEnded());
    for (const int peer : peers) {
        EXPECT_TRUE(PeerSeesClose(peer));
        ::close(peer);
    }
    // Nothing listens any more.
    const int refused = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    EXPECT_NE(::connect(refused, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(refused);

    // The same port again at once, with the old connections in TIME_WAIT: SO_REUSEADDR.
    server->SetDefaultPort(port);
    server->SetActive(true);
    EXPECT_EQ(server->BoundPort(), port);
}

TEST(TcpServerTest, HandlerThatOutlivesTheStopTouchesNothingFreed) {
    auto gate = std::make_shared<Gate>();
    GateGuard guard{gate};
    auto journal = std::make_shared<Journal>();
    auto server = StartServer(
        [gate, journal](PeerThread& thread) {
            journal->Add("started");
            gate->Pass();  // deaf to the stop's close
            // The connection is still the thread's own, closed by the stop.
            journal->Add(thread.Connection()->Connected() ? "open" : "closed");
        },
        250);
    const int peer = RawConnect(server->BoundPort());
    ASSERT_TRUE(journal->WaitForCount(1));

    server->SetActive(false);
    EXPECT_EQ(server->LiveConnectionCount(), 1u) << "the stop gave up waiting";
    EXPECT_TRUE(PeerSeesClose(peer));
    ::close(peer);
    server.reset();  // the server and its thread manager are gone; the thread is not

    gate->Open();
    ASSERT_TRUE(journal->WaitForCount(2));
    EXPECT_EQ(journal->Entries()[1], "closed");
    EXPECT_TRUE(ThreadsEnded());
}

TEST(TcpServerTest, BusyPortFailsWithTheBindText) {
    auto first = StartServer(nullptr);
    TcpServer second;
    second.SetDefaultPort(first->BoundPort());
    try {
        second.SetActive(true);
        FAIL() << "a second server bound the same port";
    } catch (const CouldNotBindSocket& e) {
        EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(second.BoundPort(), 0);
}

namespace {

// A thread manager that cannot make its first `failures` threads.
class ScarceThreadManager : public DefaultThreadManager {
  public:
    explicit ScarceThreadManager(int failures) : failures_(failures) {}
    void StartThread(std::function<void()> body) override {
        if (failures_-- > 0) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        DefaultThreadManager::StartThread(std::move(body));
    }

  private:
    std::atomic<int> failures_;
};

}  // namespace

TEST(TcpServerTest, OutOfThreadsClosesThatConnectionAndGoesOn) {
    auto journal = std::make_shared<Journal>();
    auto mgr = std::make_shared<ScarceThreadManager>(2);
    auto server = std::make_unique<TcpServer>(mgr);
    server->SetDefaultPort(0);
    server->SetOnExecute(LineRecorder(journal));
    server->SetActive(true);

    for (int i = 0; i < 2; ++i) {
        const int refused = ConnectFrom("127.0.0.1", server->BoundPort(), true);
        EXPECT_TRUE(PeerSeesClose(refused)) << "connection " << i;
        ::close(refused);
    }
    EXPECT_EQ(server->LiveConnectionCount(), 0u);
    EXPECT_EQ(mgr->ActiveThreadCount(), 0u);

    const int served = RawConnect(server->BoundPort());
    ASSERT_TRUE(RawWrite(served, "served\r\n"));
    ASSERT_TRUE(journal->WaitForCount(1));
    ::close(served);
    server.reset();
    // A given thread manager stays its owner's: the server and its threads let go of it.
    EXPECT_TRUE(WaitUntil([&] { return mgr.use_count() == 1; })) << mgr.use_count();
    EXPECT_EQ(mgr->ActiveThreadCount(), 0u);
}

namespace {

// Fills the descriptor table (under a lowered limit) until released.
class DescriptorFlood {
  public:
    DescriptorFlood() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        // Just above the highest descriptor in use, so that every free number below the
        // limit gets filled, as in a real shortage.
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        }
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest + 16);
        lowered_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                full_ = errno == EMFILE;
                break;
            }
            fds_.push_back(fd);
        }
    }
    ~DescriptorFlood() { Release(); }
    void Release() {
        for (const int fd : fds_) ::close(fd);
        fds_.clear();
        if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
        lowered_ = false;
    }
    bool Full() const { return full_; }

  private:
    rlimit saved_{};
    bool lowered_ = false;
    bool full_ = false;
    std::vector<int> fds_;
};

}  // namespace

TEST(TcpServerTest, OutOfDescriptorsShedsTheConnectionAndGoesOn) {
    auto journal = std::make_shared<Journal>();
    auto server = StartServer(LineRecorder(journal));
    // The peers' own sockets are made before the table is full.
    std::vector<int> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    }
    const sockaddr_in address = LoopbackAddress(server->BoundPort());
    {
        DescriptorFlood flood;
        ASSERT_TRUE(flood.Full());
        for (const int peer : peers) {
            ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                      0);
        }
        // Each is accepted and closed at once, not left to wake the listener again and again.
        for (const int peer : peers) EXPECT_TRUE(PeerSeesClose(peer));
        EXPECT_EQ(server->LiveConnectionCount(), 0u);
    }
    for (const int peer : peers) ::close(peer);

    const int served = RawConnect(server->BoundPort());
    ASSERT_TRUE(RawWrite(served, "after\r\n"));
    ASSERT_TRUE(journal->WaitForCount(1));
    ::close(served);
    EXPECT_EQ(journal->Entries(), std::vector<std::string>{"after"});
}

TEST(TcpServerTest, ConnectionsOverTheCapAreClosedAtOnceUnread) {
    auto journal = std::make_shared<Journal>();
    auto server = std::make_unique<TcpServer>();
    server->SetDefaultPort(0);
    ServerLimits limits;
    limits.maxConnections = 2;
    server->SetLimits(limits);
    server->SetOnExecute(ConnectAndLineRecorder(journal));
    server->SetActive(true);
    EXPECT_EQ(server->Limits()->maxConnections, 2u);

    const int first = RawConnect(server->BoundPort());
    const int second = RawConnect(server->BoundPort());
    ASSERT_TRUE(journal->WaitForCount(2));
    for (int i = 0; i < 3; ++i) {
        const int over = ConnectFrom("127.0.0.1", server->BoundPort(), true);
        RawWrite(over, "over\r\n");
        EXPECT_TRUE(PeerSeesClose(over)) << "connection " << i << " over the cap";
        ::close(over);
    }
    EXPECT_EQ(server->LiveConnectionCount(), 2u);

    // One ends; a transfer within the cap is served again.
    ASSERT_TRUE(RawWrite(first, "first\r\n"));
    ::close(first);
    ASSERT_TRUE(WaitUntil([&] { return server->LiveConnectionCount() == 1; }));
    const int within = RawConnect(server->BoundPort());
    ASSERT_TRUE(RawWrite(within, "within\r\n"));
    ASSERT_TRUE(journal->WaitForCount(5));
    ::close(within);
    ::close(second);
    EXPECT_EQ(journal->Entries(),
              (std::vector<std::string>{"connect", "connect", "first", "connect", "within"}));
}

TEST(TcpServerTest, WithoutACapOfItsOwnTheServerTakesTheSystemsShare) {
    auto server = StartServer(LineRecorder(std::make_shared<Journal>()));
    // Read again now, with the listener's spare descriptor open too: at most one fewer.
    const std::size_t derived = DerivedConnectionCap();
    const std::size_t cap = server->Limits()->maxConnections;
    EXPECT_TRUE(cap == derived || cap == derived + 1) << cap << " against " << derived;
    EXPECT_GE(cap, 1u);
    EXPECT_LE(cap, kMaxConnectionCap);
    server->SetActive(false);
    EXPECT_FALSE(server->Limits());
}

namespace {

// A number of the calling thread's own, never given to another thread of the process: the
// system may give a new thread the id of one that has ended.
std::string ThreadName() {
    static std::atomic<int> made{0};
    thread_local const int number = ++made;
    return "thread " + std::to_string(number);
}

std::size_t TasksOfThisProcess() {
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

}  // namespace

TEST(TcpServerTest, AThreadWhoseConnectionEndedServesTheNextOneAndEachLiveConnectionHasItsOwn) {
    auto journal = std::make_shared<Journal>();
    auto gate = std::make_shared<Gate>();
    const GateGuard guard{gate};
    auto mgr = std::make_shared<DefaultThreadManager>();
    auto server = std::make_unique<TcpServer>(mgr);
    server->SetDefaultPort(0);
    server->SetOnExecute([journal, gate](PeerThread& thread) {
        const std::string line = thread.Connection()->ReceiveLine();
        if (line == "hold") gate->Pass();
        journal->Add(line + " on " + ThreadName());
        thread.Connection()->CloseConnection();
    });
    server->SetActive(true);

    // One connection after another: the thread that served one waits for the next.
    std::vector<std::string> expected;
    std::set<std::string> threads;
    for (int i = 0; i < 5; ++i) {
        const int peer = RawConnect(server->BoundPort());
        ASSERT_TRUE(RawWrite(peer, "file " + std::to_string(i) + "\r\n"));
        EXPECT_TRUE(PeerSeesClose(peer));
        ::close(peer);
        ASSERT_TRUE(journal->WaitForCount(expected.size() + 1));
        ASSERT_TRUE(WaitUntil([&] { return mgr->IdleThreadCount() == 1; }));
        const std::string entry = journal->Entries().back();
        expected.push_back(entry);
        threads.insert(entry.substr(entry.find(" on ") + 4));
        EXPECT_EQ(entry.substr(0, entry.find(" on ")), "file " + std::to_string(i));
    }
    EXPECT_EQ(threads.size(), 1u);

    // Two at once: the waiting thread takes one, a new thread the other.
    const int first = RawConnect(server->BoundPort());
    const int second = RawConnect(server->BoundPort());
    ASSERT_TRUE(RawWrite(first, "hold\r\n"));
    ASSERT_TRUE(RawWrite(second, "hold\r\n"));
    // Both handlers held at the gate at once: neither thread is free to take the other one.
    ASSERT_TRUE(gate->WaitForArrivals(2)) << "the two connections were not served at once";
    EXPECT_EQ(server->LiveConnectionCount(), 2u);
    gate->Open();
    ASSERT_TRUE(journal->WaitForCount(7));
    const auto entries = journal->Entries();
    EXPECT_NE(entries[5], entries[6]) << "two live connections shared a thread";
    ::close(first);
    ::close(second);

    // Let go of, the manager ends the threads that wait.
    server->SetActive(false);
    EXPECT_TRUE(ThreadsEnded());
    ASSERT_TRUE(WaitUntil([&] { return mgr->IdleThreadCount() == 2; }));
    const std::size_t tasksWaiting = TasksOfThisProcess();
    server.reset();
    mgr.reset();
    EXPECT_TRUE(WaitUntil([&] { return TasksOfThisProcess() <= tasksWaiting - 2; }));
}

namespace {

// What the server turned away, as "ADDRESS kind" entries.
TurnedAwayEvent NoteTurnedAway(std::shared_ptr<Journal> journal) {
    return [journal](std::uint32_t address, TurnedAway why) {
        char text[INET_ADDRSTRLEN] = {};
        const in_addr in{address};
        ::inet_ntop(AF_INET, &in, text, sizeof text);
        const char* kinds[] = {"over share", "full", "evicted", "line timed out", "no descriptors"};
        journal->Add(std::string(text) + " " + kinds[static_cast<int>(why)]);
    };
}

// A started server of `cap` places, `share` of them per address, that notes connections and
// name lines in `journal` and what it turns away in `turnedAway`.
std::unique_ptr<TcpServer> StartLimitedServer(std::size_t cap, std::size_t share,
                                              const std::shared_ptr<Journal>& journal,
                                              const std::shared_ptr<Journal>& turnedAway) {
    auto server = std::make_unique<TcpServer>();
    server->SetDefaultPort(0);
    ServerLimits limits;
    limits.maxConnections = cap;
    limits.maxPerAddress = share;
    server->SetLimits(limits);
    server->SetOnExecute(ConnectAndLineRecorder(journal, true));
    server->SetOnTurnedAway(NoteTurnedAway(turnedAway));
    server->SetActive(true);
    return server;
}

// Nothing has come from the server, its close included.
bool StillOpen(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
}

// Closes every descriptor in it however the test ends.
struct Peers {
    std::vector<int> fds;
    ~Peers() {
        for (const int fd : fds) ::close(fd);
    }
    int Add(int fd) {
        fds.push_back(fd);
        return fd;
    }
};

}  // namespace

TEST(TcpServerTest, AnAddresssShareIsAQuarterOfTheCapAtLeastEightAtMostTheCap) {
    // clang-format off
    const std::pair<std::size_t, std::size_t> cases[] = {
        {1, 1}, {7, 7}, {8, 8}, {31, 8}, {32, 8}, {36, 9}, {50, 12}, {4096, 1024},
    };
    // clang-format on
    for (const auto& [cap, share] : cases) {
        SCOPED_TRACE(cap);
        EXPECT_EQ(AddressShareFor(cap), share);
    }
    auto server = StartServer(LineRecorder(std::make_shared<Journal>()));
    EXPECT_EQ(server->Limits()->maxPerAddress, AddressShareFor(server->Limits()->maxConnections));
}

// One address that holds its share gets its further connections closed at once, unread, and
// told; other addresses are still served, and the address is served again once one of its
// connections has ended.
TEST(TcpServerTest, OneAddressHoldsAtMostItsShareWhileOthersAreServed) {
    auto journal = std::make_shared<Journal>();
    auto turnedAway = std::make_shared<Journal>();
    auto server = StartLimitedServer(10, 3, journal, turnedAway);
    EXPECT_EQ(server->Limits()->maxPerAddress, 3u);
    const int port = server->BoundPort();

    Peers peers;
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) held.push_back(peers.Add(ConnectFrom("127.0.0.2", port)));
    ASSERT_TRUE(journal->WaitForCount(3));
    for (int i = 0; i < 2; ++i) {
        const int over = peers.Add(ConnectFrom("127.0.0.2", port, true));
        RawWrite(over, "over\r\n");
        EXPECT_TRUE(PeerSeesClose(over, 5000)) << "connection " << i << " over the share";
    }
    EXPECT_EQ(turnedAway->Entries(),
              (std::vector<std::string>{"127.0.0.2 over share", "127.0.0.2 over share"}));

    const int other = peers.Add(ConnectFrom("127.0.0.3", port));
    ASSERT_TRUE(RawWrite(other, "other\r\n"));
    ASSERT_TRUE(journal->WaitForCount(5));
    EXPECT_EQ(journal->Entries().back(), "other");

    ::close(held[0]);
    peers.fds.erase(peers.fds.begin());
    ASSERT_TRUE(WaitUntil([&] { return server->LiveConnectionCount() == 3; }));
    const int again = peers.Add(ConnectFrom("127.0.0.2", port));
    ASSERT_TRUE(RawWrite(again, "again\r\n"));
    ASSERT_TRUE(journal->WaitForCount(7));
    EXPECT_EQ(journal->Entries().back(), "again");
    EXPECT_EQ(turnedAway->Entries().size(), 2u);
    EXPECT_EQ(journal->Entries().size(), 7u) << "a connection over the share was served";
}

// With every place taken, a newcomer takes the place of the oldest connection that has not
// sent its name line; connections that have sent theirs are never evicted, and when only
// those are left, a newcomer is closed at once.
TEST(TcpServerTest, WhenFullANewcomerEvictsTheOldestThatHasNotSentItsNameLine) {
    auto journal = std::make_shared<Journal>();
    auto turnedAway = std::make_shared<Journal>();
    auto server = StartLimitedServer(4, 4, journal, turnedAway);
    const int port = server->BoundPort();

    Peers peers;
    const int named = peers.Add(ConnectFrom("127.0.0.2", port));
    ASSERT_TRUE(RawWrite(named, "named\r\n"));
    ASSERT_TRUE(journal->WaitForCount(2));
    std::vector<int> silent;
    // Counted from what is known: the journal may already hold a connection's entry by the
    // time it would be read.
    std::size_t noted = 2;
    for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        silent.push_back(peers.Add(ConnectFrom(from, port)));
        ASSERT_TRUE(journal->WaitForCount(++noted));
    }
    ASSERT_EQ(server->LiveConnectionCount(), 4u);

    const int newcomer = peers.Add(ConnectFrom("127.0.0.6", port));
    ASSERT_TRUE(RawWrite(newcomer, "newcomer\r\n"));
    EXPECT_TRUE(PeerSeesClose(silent[0], 5000)) << "the oldest silent one was not evicted";
    ASSERT_TRUE(WaitUntil([&] {
        const auto entries = journal->Entries();
        return std::find(entries.begin(), entries.end(), "newcomer") != entries.end();
    }));
    EXPECT_EQ(turnedAway->Entries(), std::vector<std::string>{"127.0.0.3 evicted"});
    ASSERT_TRUE(WaitUntil([&] { return server->LiveConnectionCount() == 4; }));

    // The other two silent ones send their lines: all four have, and nothing can make room.
    ASSERT_TRUE(RawWrite(silent[1], "late\r\n"));
    ASSERT_TRUE(RawWrite(silent[2], "late\r\n"));
    ASSERT_TRUE(WaitUntil([&] {
        const auto entries = journal->Entries();
        return std::count(entries.begin(), entries.end(), "late") == 2;
    }));
    const int refused = peers.Add(ConnectFrom("127.0.0.7", port));
    EXPECT_TRUE(PeerSeesClose(refused, 5000));
    EXPECT_TRUE(WaitUntil([&] { return turnedAway->Entries().size() == 2; }));
    EXPECT_EQ(turnedAway->Entries().back(), "127.0.0.7 full");
    EXPECT_TRUE(StillOpen(named)) << "a connection that sent its line was evicted";
}

// With every place taken by connections that have sent their name lines, a newcomer takes
// the place of the slowest body below the bound once it has had a second; a slow one that
// is not the slowest stays, and so does one still waiting for its size field.
TEST(TcpServerTest, WhenFullANewcomerTakesThePlaceOfTheSlowestBody) {
    // Counts the receives that have read their name lines (a connection that has not may be
    // evicted as a silent one) and their size fields.
    struct Count : ReceiveObserver {
        Count(std::atomic<int>& named, std::atomic<int>& sized) : named_(named), sized_(sized) {}
        void OnNameLineRead(const std::string&, const std::string&) override { ++named_; }
        void OnSizeRead(std::int32_t) override { ++sized_; }
        std::atomic<int>& named_;
        std::atomic<int>& sized_;
    };
    const auto named = std::make_shared<std::atomic<int>>(0);
    const auto sized = std::make_shared<std::atomic<int>>(0);
    TempDir folder;
    TcpServer server;
    ReceivingServerSetup setup;
    setup.observe = [named, sized](ServerConnection&) {
        return std::make_unique<Count>(*named, *sized);
    };
    setup.port = 0;
    setup.limits.maxConnections = 3;
    setup.limits.maxPerAddress = 3;
    setup.folder = [&folder] { return folder.Path() + "/"; };
    AssembleReceivingServer(server, std::move(setup));
    server.SetActive(true);
    const int port = server.BoundPort();

    // The slowest body's size field comes first, so that it is judged no later than the other.
    Peers peers;
    const int slowest = peers.Add(ConnectFrom("127.0.0.2", port));
    ASSERT_TRUE(RawWrite(slowest, "slowest.bin\r\n" + SizeField(1000000) + "x"));
    ASSERT_TRUE(WaitUntil([&] { return *sized == 1; }));
    const int slow = peers.Add(ConnectFrom("127.0.0.3", port));
    ASSERT_TRUE(RawWrite(slow, "slow.bin\r\n" + SizeField(1000000) + PatternBytes(4096)));
    ASSERT_TRUE(WaitUntil([&] { return *sized == 2; }));
    const int waiting = peers.Add(ConnectFrom("127.0.0.4", port));
    ASSERT_TRUE(RawWrite(waiting, "waiting.bin\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return *named == 3; }));

    // Turned away (a reset) until a body has had its second; then stored, and confirmed.
    int attempts = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            ++attempts;
            const int newcomer = ConnectFrom("127.0.0.5", port, true);
            RawWrite(newcomer, TransferBytes("new.bin", "abc"));
            ::shutdown(newcomer, SHUT_WR);
            // A reset that comes while it writes may leave its read an orderly end.
            const bool confirmed =
                !RawReadToEnd(newcomer, 5000).reset && FileExists(folder / "new.bin");
            ::close(newcomer);
            return confirmed;
        },
        10s));
    RecordProperty("attempts", attempts);
    EXPECT_EQ(ReadFileBytes(folder / "new.bin"), "abc");
    EXPECT_TRUE(PeerSeesClose(slowest, 5000)) << "the slowest body stayed";
    EXPECT_TRUE(StillOpen(slow)) << "a body that was not the slowest was taken";
    EXPECT_TRUE(StillOpen(waiting)) << "a connection waiting for its size field was taken";
}

// A connection that has not completed its name line within the bound is closed, however
// slowly it trickles; one that sent its line in time is kept past the bound, and so is the
// wait for its size field.
TEST(TcpServerTest, AConnectionWithoutItsNameLineInTimeIsClosed) {
    constexpr int kLineTimeoutMs = 400;
    auto journal = std::make_shared<Journal>();
    auto turnedAway = std::make_shared<Journal>();
    auto server = std::make_unique<TcpServer>();
    server->SetDefaultPort(0);
    ServerLimits limits;
    limits.lineTimeoutMs = kLineTimeoutMs;
    server->SetLimits(limits);
    server->SetOnExecute([journal](PeerThread& thread) {
        try {
            journal->Add(thread.Connection()->ReceiveLine());
            journal->Add(std::to_string(thread.Connection()->ReceiveSize()));
        } catch (const std::exception& e) {
            journal->Add(e.what());
            throw;
        }
    });
    server->SetOnTurnedAway(NoteTurnedAway(turnedAway));
    server->SetActive(true);
    const int port = server->BoundPort();

    Peers peers;
    const auto start = std::chrono::steady_clock::now();
    const int silent = peers.Add(ConnectFrom("127.0.0.2", port));
    const int trickler = peers.Add(ConnectFrom("127.0.0.3", port));
    const int named = peers.Add(ConnectFrom("127.0.0.4", port));
    ASSERT_TRUE(RawWrite(named, "named\r\n"));
    std::atomic<bool> tricklerClosed{false};
    std::thread trickle([&] {
        // One byte of a line every 50 ms, never its end, until the server closes.
        while (RawWrite(trickler, "x")) {
            std::this_thread::sleep_for(50ms);
            pollfd entry{trickler, POLLIN, 0};
            if (::poll(&entry, 1, 0) > 0) break;
        }
        tricklerClosed = true;
    });
    EXPECT_TRUE(PeerSeesClose(silent, 10000));
    const auto silentAfter = std::chrono::steady_clock::now() - start;
    trickle.join();
    EXPECT_TRUE(tricklerClosed);
    EXPECT_TRUE(PeerSeesClose(trickler, 10000));
    EXPECT_GE(silentAfter, std::chrono::milliseconds(kLineTimeoutMs));
    EXPECT_LT(silentAfter, 10s);

    ASSERT_TRUE(journal->WaitForCount(3));
    auto entries = journal->Entries();
    std::sort(entries.begin(), entries.end());
    const std::string timedOut = "Socket Error # 10060\r\nConnection timed out.";
    EXPECT_EQ(entries, (std::vector<std::string>{timedOut, timedOut, "named"}));
    auto told = turnedAway->Entries();
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told,
              (std::vector<std::string>{"127.0.0.2 line timed out", "127.0.0.3 line timed out"}));
    // Both were closed after the bound; the named one waits for its size without one.
    EXPECT_TRUE(StillOpen(named));
    EXPECT_EQ(server->LiveConnectionCount(), 1u);
    ASSERT_TRUE(RawWrite(named, SizeField(42)));
    ASSERT_TRUE(journal->WaitForCount(4));
    EXPECT_EQ(journal->Entries().back(), "42");
}
