/*
 * Drives the receiving and sending calls of one connection over a loopback socket pair, with a
 * thread or the test itself acting as a raw peer at the other end. A transfer is read in a fixed
 * order: ReceiveLine for the name, ReceiveSize for a four-byte size, then ReceiveToEnd for the
 * body, which lasts until the peer closes. The tests vary how the bytes arrive and how the
 * exchange ends (orderly close, reset, silence, a close from our side, an expiry), then check the
 * failure text together with the bytes that reached the target. Where the moment matters, a test
 * first waits until the receiving thread is blocked in the kernel or the bytes have reached our
 * socket. That waiting relies on Linux, through /proc, gettid and FIONREAD.
 */
#include "TcpConnection.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"
#include "Exception.h"
#include "FailingStream.h"
#include "TestSupport.h"

namespace {

// What the receiving side makes of a peer's bytes: the name line, the size, the body, and
// the first failure's text ("" when none).
struct Received {
    std::string line;
    // Stays 0 when the receive fails before the size field is complete, so a 0 here means a real
    // size when failure is empty.
    std::int32_t size = 0;
    // Filled after ReceiveToEnd has returned, so a body that failed part-way shows as empty here.
    std::string body;
    std::string failure;
};

// ByteByByte makes the line end and the size field arrive split over several reads; AllAtOnce can
// bring the line, the size and the body in one.
enum class Pace { AllAtOnce, ByteByByte };

// Plays the bytes from a second thread and runs the three receiving steps in the order of the wire
// format. A failure in one step skips the rest, so the fields after it keep their defaults and
// show how far the receive got.
Received ReceiveTransfer(const std::string& bytes, Pace pace) {
    auto [ours, peer] = LoopbackPair();
    std::thread writer([peer = peer, &bytes, pace] {
        if (pace == Pace::AllAtOnce) {
            RawWrite(peer, bytes);
        } else {
            // The pause after each byte gives the receiver time to take it before the next one
            // comes; without it the kernel would mostly hand over several bytes together.
            for (const char c : bytes) {
                RawWrite(peer, std::string_view(&c, 1));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        ::shutdown(peer, SHUT_WR);
    });
    Received out;
    ScriptedConnection connection(ours);
    try {
        out.line = connection.ReceiveLine();
        out.size = connection.ReceiveSize();
        MemoryStream body;
        connection.ReceiveToEnd(body);
        out.body.assign(body.Bytes().begin(), body.Bytes().end());
    } catch (const Exception& e) {
        out.failure = e.Message();
    }
    // The writer uses both the descriptor and the caller's bytes by reference, so it has to end
    // before the descriptor is closed and before this function returns.
    writer.join();
    ::close(peer);
    return out;
}

// The thread waits in recv() or poll() and the peer's bytes have all left the socket: what the
// operation does next depends on the close alone.
bool WaitsForMore(pid_t thread, int fd) {
    // The byte count is checked before the thread's state: a thread waiting while bytes are still
    // queued is about to wake, and its next step would then depend on those bytes.
    int pending = -1;
    if (::ioctl(fd, FIONREAD, &pending) != 0 || pending != 0) return false;
    // The first field of this file is the number of the system call the thread is blocked in. For
    // a running thread it is a word instead, the extraction into a long fails, and the answer is
    // no.
    std::ifstream state("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;  // "running" when not in a system call
    if (!(state >> number)) return false;
    // On Linux recv() can enter the kernel as recvfrom, and poll() as poll or ppoll depending on
    // the architecture, so all three count as waiting.
    return number == SYS_recvfrom || number == SYS_poll || number == SYS_ppoll;
}

}  // namespace

// Shows that the size field is reported but not enforced: a body may be longer or shorter than its
// size, and even a negative size is passed on. What ends a body is the peer's close.
TEST(ReceivingOperations, TakeEachElementFromWhatThePeerSent) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string line;
        std::int32_t size;
        std::string body;
        std::string failure;
    };
    const std::string closed = "Connection Closed Gracefully.";
    // A close before the LF makes ReceiveLine return an empty line and leave the bytes for the
    // next step. With "abcdefg", ReceiveSize then takes "abcd" as a big-endian number, 0x61626364,
    // and the body is "efg". With "abc" there are too few bytes for a size, so that step fails.
    // The bytes 00 01 11 70 give 65536 + 4464 = 70000. With nothing received at all, ReceiveLine
    // itself fails.
    const Case cases[] = {
        {"example", "C:\\a.txt\r\n" + SizeField(3) + "xyz", "C:\\a.txt", 3, "xyz", ""},
        {"LF alone", "name\n" + SizeField(1) + "b", "name", 1, "b", ""},
        {"CR CR LF keeps one CR", "name\r\r\n" + SizeField(0), "name\r", 0, "", ""},
        {"CR inside stays", "a\rb\r\n" + SizeField(0), "a\rb", 0, "", ""},
        {"only CR LF", "\r\n" + SizeField(2) + "hi", "", 2, "hi", ""},
        {"negative size", "n\r\n" + SizeField(-5) + "abc", "n", -5, "abc", ""},
        {"body longer than size", "n\r\n" + SizeField(1) + "abcdef", "n", 1, "abcdef", ""},
        {"body shorter than size", "n\r\n" + SizeField(9) + "ab", "n", 9, "ab", ""},
        {"size field 70000", "n\r\n" + std::string("\x00\x01\x11\x70", 4), "n", 70000, "", ""},
        {"close after the size field", "n\r\n" + SizeField(4), "n", 4, "", ""},
        {"close before any byte", "", "", 0, "", closed},
        {"close mid-line, 4 bytes left", "abcdefg", "", 0x61626364, "efg", ""},
        {"close mid-line, 3 bytes left", "abc", "", 0, "", closed},
        {"close mid size field", std::string("n\r\n\x00\x01", 5), "n", 0, "", closed},
    };
    for (const auto& c : cases) {
        // The same outcome is expected at both paces, so no result may depend on how the bytes are
        // split between reads.
        for (const Pace pace : {Pace::AllAtOnce, Pace::ByteByByte}) {
            SCOPED_TRACE(std::string(c.name) + (pace == Pace::AllAtOnce ? "" : " byte by byte"));
            const Received r = ReceiveTransfer(c.bytes, pace);
            EXPECT_EQ(r.failure, c.failure);
            EXPECT_EQ(r.line, c.line);
            EXPECT_EQ(r.size, c.size);
            EXPECT_EQ(r.body, c.body);
        }
    }
}

TEST(ReceivingOperations, LargeBodyArrivesWhole) {
    // That is 163857 bytes, sent in one go from the writer's thread while the receive is running.
    const std::string body = PatternBytes(5 * 32768 + 17);
    const Received r = ReceiveTransfer(
        "big\r\n" + SizeField(static_cast<std::int32_t>(body.size())) + body, Pace::AllAtOnce);
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.body, body);
}

TEST(ReceivingOperations, ReceiveToEndCutsALongerTarget) {
    auto [ours, peer] = LoopbackPair();
    RawWrite(peer, "abc");
    ::close(peer);
    ScriptedConnection connection(ours);
    MemoryStream target;
    target.Write("0123456789", 10);
    // Rewinds so that the body is written over the digits from the start. The three bytes cover
    // "012", and the seven old ones after them must be cut off when the receive completes.
    target.SetPosition(0);
    connection.ReceiveToEnd(target);
    EXPECT_EQ(std::string(target.Bytes().begin(), target.Bytes().end()), "abc");
}

TEST(ReceivingOperations, AResetPeerIsASocketError) {
    auto [ours, peer] = LoopbackPair();
    RawWrite(peer, "n\r\n" + SizeField(100) + "partial");
    RawReset(peer);
    ScriptedConnection connection(ours);
    MemoryStream target;
    EXPECT_EQ(connection.ReceiveLine(), "n");
    EXPECT_EQ(connection.ReceiveSize(), 100);
    try {
        connection.ReceiveToEnd(target);
        // ADD_FAILURE does not leave the test, so the check of the stored bytes below still runs.
        ADD_FAILURE() << "the reset went unnoticed";
    } catch (const SocketError& e) {
        // The number is the one shown in the failure texts, 10054, and not Linux's own ECONNRESET,
        // so callers can compare it the same way on every system.
        EXPECT_EQ(e.LastError(), 10054);
    }
    // What arrived before the reset is written first.
    EXPECT_EQ(std::string(target.Bytes().begin(), target.Bytes().end()), "partial");
}

// A receiver that closes before it has read what came tells the sender by a reset alone:
// no FIN goes before it, which a sender waiting for the close would take for a kept file.
// One that has read everything closes in order, and only when its owner closes it.
TEST(ReceivingOperations, AConnectionClosedWithInputUnreadEndsWithAResetAlone) {
    for (const bool readAll : {false, true}) {
        SCOPED_TRACE(readAll ? "everything read" : "input unread");
        auto [ours, peer] = LoopbackPair();
        // Ten bytes in all: three for the line, four for the size and three for the body.
        const std::string transfer = "n\r\n" + SizeField(3) + "abc";
        RawWrite(peer, transfer);
        ScriptedConnection connection(ours);
        if (readAll) {
            ::shutdown(peer, SHUT_WR);
            EXPECT_EQ(connection.ReceiveLine(), "n");
            EXPECT_EQ(connection.ReceiveSize(), 3);
            MemoryStream target;
            connection.ReceiveToEnd(target);
            // Reading to the peer's close is enough to make the connection count as no longer
            // connected, although its own socket is still open.
            EXPECT_FALSE(connection.Connected());
            // The peer's close is noticed; ours waits for the owner's.
            pollfd entry{peer, POLLIN, 0};
            // A result of 0 after 50 ms means the peer has neither data nor an end to read, so
            // ReceiveToEnd has not shut down our side by itself.
            EXPECT_EQ(::poll(&entry, 1, 50), 0);
        } else {
            int pending = 0;
            // The close must find all ten bytes unread. If it ran before they arrived, there would
            // be no unread input at that moment, and the peer could see an orderly end first.
            ASSERT_TRUE(WaitUntil([&] {
                return ::ioctl(ours, FIONREAD, &pending) == 0 &&
                       pending == static_cast<int>(transfer.size());
            }));
        }
        connection.CloseConnection();
        char byte = 0;
        // The very first recv has to show the difference: 0 is an orderly end, -1 with ECONNRESET
        // is a reset. A FIN sent ahead of the reset would show up here as a 0.
        const ssize_t n = ::recv(peer, &byte, 1, 0);
        if (readAll) {
            EXPECT_EQ(n, 0);
        } else {
            EXPECT_EQ(n, -1);
            EXPECT_EQ(errno, ECONNRESET);
        }
        ::close(peer);
    }
}

TEST(ReceivingOperations, ReceiveToEndWritesWhatArrivedThenFails) {
    // More than one write batch of the body, so that held bytes are at stake.
    const std::string body = PatternBytes(300000, 3);
    struct Case {
        const char* name;
        // SIZE_MAX stands for a target that takes everything, so in that row the peer's reset is
        // the failure.
        std::size_t targetTakes;  // bytes the target accepts before its writes fail
        bool peerResets;          // once every byte has reached us
        std::string failure;
        std::size_t kept;  // bytes of the body in the target afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"the target fails at once",    0,        false, "Stream write error",                              0},
        {"the target fails mid-body",   1000,     false, "Stream write error",                              1000},
        {"the target fails at the end", 299999,   false, "Stream write error",                              299999},
        {"the peer resets",             SIZE_MAX, true,  "Socket Error # 10054\r\nConnection reset by peer.", 300000},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ours, peer] = LoopbackPair();
        std::thread writer([peer = peer, &body, &c] {
            RawWrite(peer, "n\r\n" + SizeField(static_cast<std::int32_t>(body.size())) + body);
            if (!c.peerResets) {
                ::shutdown(peer, SHUT_WR);
                return;
            }
            // This path also gives up the peer's descriptor, which is why the close after the join
            // is skipped for it.
            RawResetOnceDelivered(peer);
        });
        ScriptedConnection connection(ours);
        FailingStream target(FailingStream::Fails::Writes, c.targetTakes);
        std::string failure;
        try {
            connection.ReceiveLine();
            connection.ReceiveSize();
            connection.ReceiveToEnd(target);
        } catch (const Exception& e) {
            failure = e.Message();
        }
        writer.join();
        if (!c.peerResets) ::close(peer);
        EXPECT_EQ(failure, c.failure);
        // Compared with EXPECT_TRUE so that a mismatch prints two counts and not up to 300000
        // bytes of body.
        EXPECT_TRUE(target.Text() == body.substr(0, c.kept))
            << target.Text().size() << " bytes kept, " << c.kept << " expected";
    }
}

TEST(ReceivingOperations, APeerThatPausesGetsWhatItSentWrittenAndGoesOnAfterwards) {
    // A target that tells when bytes have been written into it.
    class WatchedTarget : public MemoryStream {
      public:
        std::size_t Write(const char* buffer, std::size_t count) override {
            // The test reads Size() under this same mutex, so it cannot look at the target in the
            // middle of a write, nor miss the notification between its check and its wait.
            const std::lock_guard lock(mutex);
            const std::size_t n = MemoryStream::Write(buffer, count);
            written.notify_all();
            return n;
        }
        std::mutex mutex;
        std::condition_variable written;
    };
    struct Case {
        const char* name;
        bool reset;
        std::string expected;  // in the target afterwards
        std::string failure;
    };
    // clang-format off
    const Case cases[] = {
        {"goes on, then closes", false, "first part, second part", ""},
        {"resets while paused",  true,  "first part, ",
         "Socket Error # 10054\r\nConnection reset by peer."},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ours, peer] = LoopbackPair();
        ScriptedConnection connection(ours);
        WatchedTarget target;
        // ReceiveToEnd blocks until the peer ends the body, so it runs on its own thread while the
        // test plays the peer.
        auto failure = std::async(std::launch::async, [&] {
            try {
                connection.ReceiveToEnd(target);
                return std::string();
            } catch (const Exception& e) {
                return e.Message();
            }
        });
        RawWrite(peer, "first part, ");
        {
            // Only a pause writes a batch that is neither full nor ended.
            std::unique_lock lock(target.mutex);
            // "first part, " is 12 bytes long. Waiting for them in the target before the peer goes
            // on proves that the pause alone had them written, and fixes what the reset row must
            // find there.
            ASSERT_TRUE(target.written.wait_for(lock, std::chrono::seconds(10),
                                                [&] { return target.Size() == 12; }));
        }
        if (c.reset) {
            RawReset(peer);
        } else {
            RawWrite(peer, "second part");
            ::close(peer);
        }
        // get() also waits for the receiving thread to end, so the target can be read afterwards
        // without its mutex.
        EXPECT_EQ(failure.get(), c.failure);
        EXPECT_EQ(std::string(target.Bytes().begin(), target.Bytes().end()), c.expected);
    }
}

TEST(ReceivingOperations, ANameLineWithoutEndIsRefusedOnceOverTheCap) {
    auto [ours, peer] = LoopbackPair();
    std::thread writer([peer = peer] {
        // Far more than the cap, no LF; the receiver stops reading long before the end.
        const std::string chunk(65536, 'x');
        // Up to 4 MiB are offered; the loop ends early as soon as a write fails because the
        // receiver has closed.
        for (int i = 0; i < 64 && RawWrite(peer, chunk); ++i) {
        }
    });
    ScriptedConnection connection(ours);
    EXPECT_THROW(connection.ReceiveLine(), LineTooLong);
    // The close comes before the join: the writer may be blocked on a full socket that nobody
    // reads, and the close is what makes its write fail and lets the thread end.
    connection.CloseConnection();
    writer.join();
    ::close(peer);
}

// Checks both sides of the limit. With cap - 1 letters and CR LF, exactly cap bytes stand before
// the LF and the line is taken without its CR. One letter more makes cap + 1 bytes, and the line
// is refused although its text alone would fit.
TEST(ReceivingOperations, ALineIsTakenUpToTheCap) {
    const std::size_t cap = TcpConnection::kDefaultMaxLineLength;
    struct Case {
        const char* name;
        std::string sent;
        std::string result;  // the line, or the failure text
    };
    // The cap counts the bytes before the LF, a CR among them.
    // clang-format off
    const Case cases[] = {
        {"cap - 1 bytes",         std::string(cap - 2, 'y') + "\r\n", std::string(cap - 2, 'y')},
        {"cap bytes",             std::string(cap - 1, 'y') + "\r\n", std::string(cap - 1, 'y')},
        {"cap bytes, a bare LF",  std::string(cap, 'y') + "\n",       std::string(cap, 'y')},
        {"cap + 1 bytes",         std::string(cap, 'y') + "\r\n",     "Name line too long."},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ours, peer] = LoopbackPair();
        // Sent from another thread, since a line this long may not fit into the socket's buffers
        // until the receiver starts reading.
        std::thread writer([peer = peer, &c] { RawWrite(peer, c.sent); });
        ScriptedConnection connection(ours);
        std::string result;
        try {
            result = connection.ReceiveLine();
        } catch (const Exception& e) {
            result = e.Message();
        }
        EXPECT_TRUE(result == c.result) << result.size() << " bytes: " << result.substr(0, 40);
        writer.join();
        ::close(peer);
    }
}

TEST(ReceivingOperations, CloseFromAnotherThreadEndsAWaitAtOnce) {
    struct Case {
        const char* name;
        std::string sent;  // what the silent peer sent before going quiet
        // The prefixes "line:" and "body:" show that the call returned normally, which an empty
        // result alone would not tell apart from other outcomes.
        std::function<std::string(ScriptedConnection&)> operation;
        std::string expected;
    };
    // A local close ends a wait much as the peer's close would: a partial line comes back empty, a
    // body returns normally with the "ab" it had, and a missing line or size field throws. A short
    // body is therefore no failure by itself, and ClosedLocally is what tells the caller that we
    // ended it.
    const Case cases[] = {
        {"ReceiveLine, nothing buffered", "", [](ScriptedConnection& c) { return c.ReceiveLine(); },
         "Connection Closed Gracefully."},
        {"ReceiveLine, part of a line buffered", "part",
         [](ScriptedConnection& c) { return "line:" + c.ReceiveLine(); }, "line:"},
        {"ReceiveSize", "n\r\n\x01",
         [](ScriptedConnection& c) {
             c.ReceiveLine();
             return std::to_string(c.ReceiveSize());
         },
         "Connection Closed Gracefully."},
        {"ReceiveToEnd", "n\r\n" + SizeField(5) + "ab",
         [](ScriptedConnection& c) {
             c.ReceiveLine();
             c.ReceiveSize();
             MemoryStream body;
             c.ReceiveToEnd(body);
             return "body:" + std::string(body.Bytes().begin(), body.Bytes().end());
         },
         "body:ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ours, peer] = LoopbackPair();
        RawWrite(peer, c.sent);
        ScriptedConnection connection(ours);
        // Holds the kernel's thread id, which /proc uses, and 0 until the worker has started.
        std::atomic<pid_t> worker{0};
        auto result = std::async(std::launch::async, [&] {
            worker = static_cast<pid_t>(::syscall(SYS_gettid));
            try {
                return c.operation(connection);
            } catch (const Exception& e) {
                return e.Message();
            }
        });
        // Closing earlier could reach the connection before the operation has begun to wait, and
        // the wake-up of a blocked call would go untested.
        ASSERT_TRUE(WaitUntil([&, fd = ours] { return worker != 0 && WaitsForMore(worker, fd); }));
        connection.CloseConnection();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(result.get(), c.expected);
        EXPECT_TRUE(connection.ClosedLocally());
        EXPECT_FALSE(connection.Connected());
        ::close(peer);
    }
}

// A body that brings no byte for the idle bound fails as a cut-off receive, with what had
// arrived written; pauses shorter than the bound do not end it. The bound holds before the
// body's first byte too, and on each of the body's ways into its target.
TEST(ReceivingOperations, ABodyThatBringsNoByteWithinTheIdleBoundFails) {
    constexpr int kIdleMs = 300;
    TempDir dir;
    const std::string timedOut = "Socket Error # 10060\r\nConnection timed out.";
    struct Case {
        const char* name;
        bool intoFile;
        bool throughPipe;
        // The bound applies to each gap, not to the whole body: four pieces 150 ms apart and the
        // close after them take about 600 ms, twice the bound, and still succeed.
        std::vector<std::string> pieces;  // sent with pauses of half the bound between them
        bool peerCloses;                  // after the last piece; else it goes quiet
        std::string failure;
    };
    // clang-format off
    const Case cases[] = {
        {"pipe, quiet before the body",    true,  true,  {},                 false, timedOut},
        {"pipe, quiet mid-body",           true,  true,  {"abc", "def"},     false, timedOut},
        {"memory, quiet mid-body",         true,  false, {"abc", "def"},     false, timedOut},
        {"stream, quiet before the body",  false, false, {},                 false, timedOut},
        {"stream, quiet mid-body",         false, false, {"abc", "def"},     false, timedOut},
        {"pipe, short pauses, closed",     true,  true,  {"a", "b", "c", "d"}, true, ""},
        {"stream, short pauses, closed",   false, false, {"a", "b", "c", "d"}, true, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ours, peer] = LoopbackPair();
        std::thread writer([peer = peer, &c] {
            for (const std::string& piece : c.pieces) {
                RawWrite(peer, piece);
                std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs / 2));
            }
            // Without the shutdown the peer's socket stays open and silent, so nothing but the
            // idle bound can end the receive.
            if (c.peerCloses) ::shutdown(peer, SHUT_WR);
        });
        ScriptedConnection connection(ours);
        connection.SetIdleTimeout(kIdleMs);
        connection.SetReceiveThroughPipe(c.throughPipe);
        std::string expected;
        for (const std::string& piece : c.pieces) expected += piece;
        std::string failure;
        std::string stored;
        // Each file case starts from an empty target, so bytes stored by an earlier case cannot be
        // counted for this one.
        if (c.intoFile) WriteFileBytes(dir / "target", "");
        const auto start = std::chrono::steady_clock::now();
        try {
            if (c.intoFile) {
                {
                    FileStream target(dir / "target", kOpenWrite);
                    try {
                        connection.ReceiveToEnd(target);
                    } catch (...) {
                        // Read while the FileStream is still open, so the bytes must have been
                        // written by the failing receive itself and not by the stream's closing.
                        // The rethrow lets the outer handler record the text.
                        stored = ReadFileBytes(dir / "target");
                        throw;
                    }
                }
                stored = ReadFileBytes(dir / "target");
            } else {
                MemoryStream target;
                try {
                    connection.ReceiveToEnd(target);
                } catch (...) {
                    stored.assign(target.Bytes().begin(), target.Bytes().end());
                    throw;
                }
                stored.assign(target.Bytes().begin(), target.Bytes().end());
            }
        } catch (const Exception& e) {
            failure = e.Message();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        writer.join();
        ::close(peer);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(stored, expected);
        if (!c.failure.empty()) {
            // Guards against a receive that gives up too early. There is no upper limit, because a
            // busy machine may take longer.
            EXPECT_GE(took, std::chrono::milliseconds(kIdleMs)) << "ended before the bound";
        }
    }
}

// The server ends a connection whose first name line has not come: a ReceiveLine waiting on
// it fails as timed out, not as closed and not as closed by our stop. Once that line has
// come, the connection cannot be ended so any more.
TEST(ReceivingOperations, AConnectionExpiredBeforeItsFirstLineFailsAsTimedOut) {
    const std::string timedOut = "Socket Error # 10060\r\nConnection timed out.";
    struct Case {
        const char* name;
        std::string sent;
        // When false, the whole line already lies in the socket before the expiry, yet the expiry
        // wins: a line counts as received once ReceiveLine has taken it, not when its bytes
        // arrive.
        bool expireWhileWaiting;  // else before ReceiveLine is called
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {"nothing sent",              "",            true,  timedOut},
        {"part of a line sent",       "C:\\par",     true,  timedOut},
        {"a whole line, expired first", "name\r\n",    false, timedOut},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ours, peer] = LoopbackPair();
        RawWrite(peer, c.sent);
        ScriptedConnection connection(ours);
        if (!c.expireWhileWaiting) {
            ASSERT_TRUE(WaitUntil([fd = ours, &c] {
                int pending = 0;
                return ::ioctl(fd, FIONREAD, &pending) == 0 &&
                       pending == static_cast<int>(c.sent.size());
            }));
            EXPECT_TRUE(connection.ExpireBeforeFirstLine());
        }
        std::atomic<pid_t> worker{0};
        auto result = std::async(std::launch::async, [&] {
            worker = static_cast<pid_t>(::syscall(SYS_gettid));
            try {
                return "line:" + connection.ReceiveLine();
            } catch (const Exception& e) {
                return e.Message();
            }
        });
        if (c.expireWhileWaiting) {
            ASSERT_TRUE(
                WaitUntil([&, fd = ours] { return worker != 0 && WaitsForMore(worker, fd); }));
            EXPECT_TRUE(connection.ExpireBeforeFirstLine());
            // The result tells whether this call ended the connection, so a second call answers
            // false.
            EXPECT_FALSE(connection.ExpireBeforeFirstLine()) << "expired twice";
        }
        ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(result.get(), c.expected);
        EXPECT_TRUE(connection.Expired());
        // An expiry and a local close are kept apart: this flag stays false, and the receive
        // reports a timeout instead of a graceful close.
        EXPECT_FALSE(connection.ClosedLocally());
        EXPECT_FALSE(connection.FirstLineReceived());
        EXPECT_TRUE(PeerSeesClose(peer));
        ::close(peer);
    }

    // The opposite order: once ReceiveLine has returned the name, the expiry is refused and
    // changes nothing, and the size of 7 can still be read.
    auto [ours, peer] = LoopbackPair();
    RawWrite(peer, "name\r\n" + SizeField(7));
    ScriptedConnection connection(ours);
    EXPECT_EQ(connection.ReceiveLine(), "name");
    EXPECT_TRUE(connection.FirstLineReceived());
    EXPECT_FALSE(connection.ExpireBeforeFirstLine());
    EXPECT_FALSE(connection.Expired());
    EXPECT_EQ(connection.ReceiveSize(), 7);
    ::close(peer);
}

TEST(SendingOperations, RefuseToWriteOnAClosedConnection) {
    auto [ours, peer] = LoopbackPair();
    ScriptedConnection connection(ours);
    connection.CloseConnection();
    EXPECT_THROW(connection.SendLine("x"), ConnectionClosedGracefully);
    MemoryStream body;
    body.Write("abc", 3);
    EXPECT_THROW(connection.SendStreamedWithSize(body, 3), ConnectionClosedGracefully);
    // Both calls must throw before writing, so the peer reads an end with no bytes ahead of it.
    EXPECT_EQ(RawReadAll(peer), "");
    ::close(peer);
}

TEST(SendingOperations, StreamThatEndsEarlyYieldsNoDataToRead) {
    // A stream whose Size() promises more than Read() delivers.
    auto [ours, peer] = LoopbackPair();
    ScriptedConnection connection(ours);
    // The stream holds ten bytes and reports that size, but its reads give out after three.
    FailingStream stream(FailingStream::Fails::Reads, 3);
    stream.Write("abcdefghij", 10);
    EXPECT_THROW(connection.SendStreamedWithSize(stream, stream.Size()), NoDataToRead);
    // Closed first because RawReadAll reads until the connection ends. The empty result then shows
    // that the size field was held back until body bytes were ready to go with it.
    connection.CloseConnection();
    EXPECT_EQ(RawReadAll(peer), "");  // nothing of the size field left
    ::close(peer);
}

TEST(ReceivingOperations, ABodyIntoAFileEndsTheSameThroughThePipeOrThroughMemory) {
    TempDir dir;
    const std::string body = PatternBytes((3u << 20) + 12345, 5);
    struct Case {
        const char* name;
        bool throughPipe;
        bool peerResets;  // once every byte has reached us
        std::string failure;
    };
    // clang-format off
    const Case cases[] = {
        {"pipe, closed",    true,  false, ""},
        {"memory, closed",  false, false, ""},
        {"pipe, reset",     true,  true,  "Socket Error # 10054\r\nConnection reset by peer."},
        {"memory, reset",   false, true,  "Socket Error # 10054\r\nConnection reset by peer."},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "target";
        // The old file has 4194304 bytes and the body 3158073, so the final length alone tells
        // whether the old tail was cut.
        WriteFileBytes(path, std::string((4u << 20), 'o'));  // longer than the body
        auto [ours, peer] = LoopbackPair();
        std::thread writer([peer = peer, &body, &c] {
            // In pieces with pauses between them, some longer than a receiver waits before
            // it gives its buffers back.
            const std::size_t pieces[] = {100, 70000, 1u << 20, 5, body.size()};
            std::size_t sent = 0;
            for (const std::size_t piece : pieces) {
                // The first four pieces make 1118681 bytes; the last entry asks for the whole body
                // and is cut here to the 2039392 that remain.
                const std::size_t n = std::min(piece, body.size() - sent);
                RawWrite(peer, std::string_view(body).substr(sent, n));
                sent += n;
                // The long pause of 60 ms follows the 5-byte piece; the others are followed by 1
                // ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(piece == 5 ? 60 : 1));
            }
            if (!c.peerResets) {
                ::shutdown(peer, SHUT_WR);
                return;
            }
            RawResetOnceDelivered(peer);
        });
        ScriptedConnection connection(ours);
        connection.SetReceiveThroughPipe(c.throughPipe);
        std::string failure;
        {
            // The inner block closes the stream before the file is read back below.
            FileStream target(path, kOpenWrite);
            try {
                connection.ReceiveToEnd(target);
            } catch (const Exception& e) {
                failure = e.Message();
            }
        }
        writer.join();
        if (!c.peerResets) ::close(peer);
        EXPECT_EQ(failure, c.failure);
        const std::string stored = ReadFileBytes(path);
        // Every byte that arrived is written; a completed receive cuts the old tail, a failed
        // one leaves it.
        EXPECT_TRUE(stored.substr(0, body.size()) == body);
        // A reset leaves the file at its old 4 MiB with the body over its beginning, so the length
        // of a failed target says nothing about how much arrived.
        EXPECT_EQ(stored.size(), c.peerResets ? 4u << 20 : body.size());
    }
}

TEST(SendingOperations, AFileStreamedToAPeerThatHasGoneFailsWithoutEndingTheProgram) {
    // As in the window's program, where nothing ignores SIGPIPE (the shell may have).
    struct DefaultPipeSignal {
        // std::signal returns the handler it replaces, which the destructor puts back on every way
        // out of the test, a failed ASSERT included.
        void (*old)(int) = std::signal(SIGPIPE, SIG_DFL);
        ~DefaultPipeSignal() { std::signal(SIGPIPE, old); }
    } defaultPipeSignal;
    TempDir dir;
    const std::string path = dir / "body";
    WriteFileBytes(path, PatternBytes(8u << 20));
    auto [ours, peer] = LoopbackPair();
    ScriptedConnection connection(ours);
    FileStream file(path, kOpenRead);
    RawReset(peer);
    // Once the reset has been reported, every later write finds the connection broken,
    // which is what raises SIGPIPE.
    ASSERT_TRUE(WaitUntil([fd = ours] { return ::send(fd, "x", 1, MSG_NOSIGNAL) < 0; }));
    try {
        connection.SendStreamedWithSize(file, file.Size());
        FAIL() << "the send to a reset peer succeeded";
    } catch (const SocketError& e) {
        // At this point Linux answers a write with EPIPE rather than ECONNRESET, and the failure
        // must still carry 10054, so that callers see one number for a peer that has gone.
        EXPECT_EQ(e.LastError(), 10054) << e.Message();
    }
}
