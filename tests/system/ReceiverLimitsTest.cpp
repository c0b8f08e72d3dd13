// lanfile-cli receive on host B against hostile raw peers on host A (network namespaces
// joined by a veth pair; A holds several addresses): one address holding its share, a full
// receiver, a name line trickled byte by byte and a body that goes quiet. A real sender from
// another address still stores its file meanwhile, and what was turned away is reported.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "SharedHostsTest.h"
#include "SystemSupport.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Host A's addresses besides its own, each a hostile peer of its own.
const char* const kHostile[] = {"10.77.0.11", "10.77.0.12", "10.77.0.13", "10.77.0.14"};

std::string Missing() {
    if (::geteuid() != 0) return "needs root (network namespaces)";
    if (FindProgram("ip").empty()) return "ip is missing";
    if (!fs::exists(LANFILE_CLI_PATH)) return "no lanfile-cli at " LANFILE_CLI_PATH;
    return {};
}

struct Hosts {
    NetnsPair pair;
    std::string error;
    Hosts() {
        error = pair.Error();
        for (const char* address : kHostile) {
            if (!error.empty()) return;
            if (RunCommand({"ip", "-n", pair.NameA(), "addr", "add", std::string(address) + "/24",
                            "dev", pair.LinkA()}) != 0) {
                error = std::string("cannot add ") + address + " to host A";
            }
        }
    }
};

// The connections to port 5002 that a process holds: its sockets that its namespace's TCP
// table lists as established there. (Those the system has accepted but the program not yet
// taken are in the table, not among its descriptors.)
int HeldConnections(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> established;
    std::ifstream table(proc + "/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        if (state == "01" && local.size() > 5 && local.substr(local.size() - 5) == ":138A") {
            established.insert("socket:[" + inode + "]");
        }
    }
    int held = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(proc + "/fd", error)) {
        std::error_code ignored;
        if (established.count(fs::read_symlink(entry.path(), ignored).string()) != 0) ++held;
    }
    return held;
}

// Whether the server's close (or reset) has reached the socket by now.
bool Closed(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

class ReceiverLimitsTest : public SharedHostsTest<Hosts, Missing> {
  protected:
    void TearDown() override {
        for (const int fd : peers_) ::close(fd);
    }

    // lanfile-cli receive on host B with these options; waits until it listens.
    void StartReceiver(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {LANFILE_CLI_PATH, "receive", folder_.Path()};
        argv.insert(argv.end(), options.begin(), options.end());
        receiver_ = std::make_unique<ChildProcess>(NetnsPair::In(hosts_->pair.NameB(), argv));
        ASSERT_NE(receiver_->WaitForStderr("receiving on port 5002"), std::string::npos)
            << receiver_->Err();
    }

    // Waits until the receiver holds `count` connections.
    bool Holds(int count) {
        return WaitUntil([&] { return HeldConnections(receiver_->Pid()) == count; }, 10s);
    }

    // A raw connection from one of host A's addresses to the receiver.
    int ConnectFrom(const std::string& from) {
        NetnsScope onA(hosts_->pair.NameA());
        EXPECT_TRUE(onA.Entered());
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << from;
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(5002);
        ::inet_pton(AF_INET, NetnsPair::kAddressB, &peer.sin_addr);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0) << from;
        peers_.push_back(fd);
        return fd;
    }

    // lanfile-cli send from host A's own address; true once it has said "sent" and the file
    // is in the receiver's folder, whole.
    bool RealSendArrives(const std::string& name) {
        const std::string body = PatternBytes(100000, static_cast<std::uint32_t>(name.size()));
        WriteFileBytes(source_ / name, body);
        const auto start = std::chrono::steady_clock::now();
        ChildProcess send(
            NetnsPair::In(hosts_->pair.NameA(),
                          {LANFILE_CLI_PATH, "send", NetnsPair::kAddressB, source_ / name}));
        EXPECT_EQ(send.Wait(30000), 0) << send.Err();
        const bool stored = WaitUntil(
            [&] { return FileExists(folder_ / name) && ReadFileBytes(folder_ / name) == body; },
            20s);
        const auto took = std::chrono::steady_clock::now() - start;
        RecordProperty(
            name + "_ms",
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        EXPECT_TRUE(stored) << name << " did not arrive: " << receiver_->Out();
        return stored;
    }

    // Stops the receiver; its standard error, which holds the reports.
    std::string Stop() {
        receiver_->Signal(SIGTERM);
        EXPECT_EQ(receiver_->Wait(20000), 0) << receiver_->Err();
        return receiver_->Err();
    }

    TempDir folder_;
    TempDir source_;
    std::unique_ptr<ChildProcess> receiver_;
    std::vector<int> peers_;
};

TEST_F(ReceiverLimitsTest, OneAddressHoldingItsShareLeavesOtherSendersServed) {
    StartReceiver({"--max-connections", "16", "--max-per-address", "4"});
    std::vector<int> idle;
    for (int i = 0; i < 10; ++i) idle.push_back(ConnectFrom(kHostile[0]));
    ASSERT_TRUE(Holds(4));
    // The other six are closed at once, unread.
    ASSERT_TRUE(
        WaitUntil([&] { return std::count_if(idle.begin(), idle.end(), Closed) == 6; }, 10s));

    EXPECT_TRUE(RealSendArrives("while-held.bin"));
    EXPECT_EQ(std::count_if(idle.begin(), idle.end(), Closed), 6);

    const std::string err = Stop();
    EXPECT_NE(err.find("lanfile-cli: turned away 10.77.0.11: 1 connection over its share of 4\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("lanfile-cli: turned away 10.77.0.11: 5 connections in the last minute "
                       "over its share of 4\n"),
              std::string::npos)
        << err;
}

TEST_F(ReceiverLimitsTest, AFullReceiverEvictsTheOldestSilentConnectionForARealSender) {
    StartReceiver({"--max-connections", "8", "--max-per-address", "2"});
    std::vector<int> idle;
    for (const char* from : kHostile) {
        for (int i = 0; i < 2; ++i) {
            idle.push_back(ConnectFrom(from));
            ASSERT_TRUE(Holds(static_cast<int>(idle.size())));
        }
    }

    EXPECT_TRUE(RealSendArrives("in-place-of-one.bin"));
    EXPECT_TRUE(WaitUntil([&] { return Closed(idle.front()); }, 10s))
        << "the oldest silent connection was not evicted";
    EXPECT_EQ(std::count_if(idle.begin(), idle.end(), Closed), 1);

    const std::string err = Stop();
    EXPECT_NE(err.find("lanfile-cli: turned away 10.77.0.11: 1 connection evicted for newer ones "
                       "before their name line\n"),
              std::string::npos)
        << err;
}

TEST_F(ReceiverLimitsTest, ATricklerIsClosedAfterTheLineBoundAndAQuietBodyFails) {
    StartReceiver({"--line-timeout", "1.5", "--idle-timeout", "1.5"});
    const int trickler = ConnectFrom(kHostile[0]);
    const int quiet = ConnectFrom(kHostile[1]);
    ASSERT_TRUE(RawWrite(quiet, "quiet.bin\r\n" + SizeField(1000) + "abc"));
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> closed{false};
    std::thread trickle([&] {
        // A byte of its name line every 100 ms, never the line's end.
        for (int i = 0; i < 300 && !closed; ++i) {
            if (!RawWrite(trickler, "x") || Closed(trickler)) closed = true;
            std::this_thread::sleep_for(100ms);
        }
    });
    // Senders from other addresses are served while it trickles.
    EXPECT_TRUE(RealSendArrives("while-trickled.bin"));
    trickle.join();
    const auto closedAfter = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(closed) << "the trickler was never closed";
    EXPECT_GE(closedAfter, 1500ms);
    RecordProperty(
        "trickler_closed_after_ms",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(closedAfter).count()));

    ASSERT_NE(receiver_->WaitForStdout("failed " + folder_ / "quiet.bin"), std::string::npos)
        << receiver_->Out();
    EXPECT_TRUE(WaitUntil([&] { return Closed(quiet); }, 10s));
    EXPECT_FALSE(FileExists(folder_ / "quiet.bin"));

    const std::string err = Stop();
    EXPECT_NE(receiver_->Out().find("failed " + folder_ / "quiet.bin" +
                                    ": Socket Error # 10060 Connection timed out.\n"),
              std::string::npos)
        << receiver_->Out();
    EXPECT_NE(err.find("lanfile-cli: turned away 10.77.0.11: 1 connection without a name line "
                       "within 1.5 s\n"),
              std::string::npos)
        << err;
}

// Bodies that trickle hold no place that a real sender needs: with every place taken, a
// newcomer takes that of the slowest body far below any real sender's pace. Honest bodies
// (64 KiB a second) and connections still waiting for their size field are never taken: a
// receiver full of those turns the newcomer away.
TEST_F(ReceiverLimitsTest, TricklingBodiesMakeWayForRealSendersWhileHonestSlowBodiesStay) {
    StartReceiver({"--max-connections", "4", "--max-per-address", "2"});
    // The trickler: a name line, a size field of 1,000,000, then a byte every 2 s.
    const int trickler = ConnectFrom(kHostile[0]);
    ASSERT_TRUE(RawWrite(trickler, "trickle.bin\r\n" + SizeField(1000000) + "x"));
    // One that has sent its name line and waits to send its size field.
    const int waiting = ConnectFrom(kHostile[1]);
    ASSERT_TRUE(RawWrite(waiting, "waiting.bin\r\n"));
    ASSERT_TRUE(Holds(2));
    // Two honest ones, started after it: 320 KiB each at 64 KiB a second, 8 KiB every 125 ms.
    const std::string body = PatternBytes(320 << 10, 7);
    std::vector<int> honest;
    for (const char* from : {kHostile[2], kHostile[3]}) {
        honest.push_back(ConnectFrom(from));
        ASSERT_TRUE(RawWrite(honest.back(), "honest-" + std::to_string(honest.size()) + ".bin\r\n" +
                                                SizeField(static_cast<std::int32_t>(body.size()))));
    }
    std::atomic<std::size_t> sent{0};
    std::thread peers([&] {
        for (int tick = 0; sent < body.size(); ++tick) {
            for (const int fd : honest) RawWrite(fd, std::string_view(body).substr(sent, 8192));
            sent += 8192;
            if (tick % 16 == 0) RawWrite(trickler, "x");
            std::this_thread::sleep_for(125ms);
        }
        for (const int fd : honest) ::shutdown(fd, SHUT_WR);
    });
    EXPECT_TRUE(Holds(4));

    // A second and a half into the honest bodies (the trickler's size field came before
    // them), a real file from another address: it takes the trickler's place.
    EXPECT_TRUE(WaitUntil([&] { return sent >= std::size_t{96} << 10; }));
    EXPECT_TRUE(RealSendArrives("real.bin"));
    EXPECT_TRUE(WaitUntil([&] { return Closed(trickler); }, 5s)) << "the trickler stayed";
    // Once the trickler has gone (its line tells it), a second waiting one fills the place
    // again: now nothing may be taken, and the next real file is turned away.
    EXPECT_NE(receiver_->WaitForStdout("failed " + folder_ / "trickle.bin"), std::string::npos);
    EXPECT_TRUE(Holds(3));
    const int waitingToo = ConnectFrom(kHostile[0]);
    ASSERT_TRUE(RawWrite(waitingToo, "waiting-too.bin\r\n"));
    EXPECT_TRUE(Holds(4));
    WriteFileBytes(source_ / "refused.bin", "x");
    std::string refused;
    EXPECT_EQ(RunCommand(NetnsPair::In(hosts_->pair.NameA(),
                                       {LANFILE_CLI_PATH, "send", NetnsPair::kAddressB,
                                        source_ / "refused.bin"}),
                         20000, &refused),
              1)
        << refused;
    EXPECT_LT(sent, body.size()) << "the real files came only after the honest ones";

    peers.join();
    for (const int fd : honest)
        EXPECT_FALSE(RawReadToEnd(fd).reset) << "an honest body was dropped";
    EXPECT_TRUE(ReadFileBytes(folder_ / "honest-1.bin") == body);
    EXPECT_TRUE(ReadFileBytes(folder_ / "honest-2.bin") == body);
    EXPECT_FALSE(Closed(waiting));
    EXPECT_FALSE(Closed(waitingToo));

    Stop();
    const std::string& out = receiver_->Out();
    EXPECT_NE(out.find("failed " + folder_ / "trickle.bin" +
                       ": Socket Error # 10060 Connection timed out.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("failed " + folder_ / "honest"), std::string::npos) << out;
    EXPECT_FALSE(FileExists(folder_ / "refused.bin"));
}

}  // namespace
