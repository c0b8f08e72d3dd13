#include "WindowTransfers.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AntiFreeze.h"
#include "Exception.h"
#include "FileSender.h"
#include "SendBatch.h"
#include "StatusTexts.h"
#include "TestSupport.h"
#include "WireFormat.h"

namespace {

// The window as the file sender sees it: the chosen file, the peer address, and a log of
// every status text and cursor change in order.
class FakeWindow : public DisplayOperations {
  public:
    std::string chosen;
    bool cancel = false;
    std::string peer = "127.0.0.1";
    // Dialog, status and cursor entries share one list, so a comparison checks their order against
    // each other and not just which ones came.
    std::vector<std::string> log;

    std::optional<std::string> ChooseFile() {
        log.push_back("dialog");
        if (cancel) return std::nullopt;
        return chosen;
    }
    void SetCursor(Cursor cursor) {
        log.push_back(cursor == Cursor::kBusy ? "cursor busy" : "cursor default");
    }
    void SetStatusText(const std::string& text) override { log.push_back(text); }
    void SetSizeText(const std::string&) override {}
    void SetTargetPathText(const std::string&) override {}
    std::string GetPeerAddress() override { return peer; }
    std::string GetReceiveFolder() override { return {}; }
};

// The last entry belongs to the close step. The test of a receiver that drops the file pops it
// from a copy, so it must stay at the end.
const std::vector<std::string> kCompleteRun = {
    "dialog",      kStatusConnecting, kStatusConnected, kStatusSendingFile,
    "cursor busy", "cursor default",  kStatusFileSent,  kStatusDisconnected,
};

// Runs one send and returns the failure text, "" when none.
std::string Send(TcpClient& client, FakeWindow& window) {
    try {
        // As the transfer button does: the dialog, then the chosen file as a batch of one.
        const std::optional<std::string> chosen = window.ChooseFile();
        if (!chosen) return {};
        RunSendBatch(
            {client, window, [&](Cursor cursor) { window.SetCursor(cursor); }, nullptr, {}},
            {*chosen});
        return {};
    } catch (const Exception& e) {
        return e.Message();
    }
}

// After any failure the next run must work as the first did.
void ExpectNextSendWorks(TcpClient& client) {
    // The caller's own client is used, so a connection or gather buffer left by the failed run
    // would show here. Its Port is overwritten with that of a new peer and keeps that value
    // afterwards.
    TempDir dir;
    FakeWindow window;
    window.chosen = dir / "next";
    WriteFileBytes(window.chosen, "ok");
    CapturingPeer peer;
    client.Port = peer.Port();
    EXPECT_EQ(Send(client, window), "");
    EXPECT_EQ(peer.Bytes(), window.chosen + "\r\n" + SizeField(2) + "ok");
}

}  // namespace

TEST(FileSender, PutsExactlyTheTransferFormatOnTheWire) {
    // The path is part of the bytes; the temporary folder's own is plain ASCII.
    TempDir dir;
    struct Case {
        const char* name;
        std::string file;
        std::string content;
        std::string line;  // the name line as it must travel
    };
    // The sizes 32768 and 32769 lie on either side of a piece boundary: the second needs one more
    // piece for a single byte. In the Cyrillic case each letter travels as one Windows-1251 byte,
    // so the first letter goes out as CF, although the file on disk is opened by its UTF-8 name.
    const Case cases[] = {
        {"empty file", dir / "empty", "", dir / "empty"},
        {"one piece", dir / "32768", PatternBytes(32768), dir / "32768"},
        {"two pieces", dir / "32769", PatternBytes(32769), dir / "32769"},
        {"Cyrillic path", dir / "Привет-Ёя.bin", "data",
         dir / "\xCF\xF0\xE8\xE2\xE5\xF2-\xA8\xFF.bin"},
        {"a few MiB", dir / "large", PatternBytes((3u << 20) + 5), dir / "large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(c.file, c.content);
        CapturingPeer peer;
        TcpClient client;
        client.Port = peer.Port();
        FakeWindow window;
        window.chosen = c.file;
        EXPECT_EQ(Send(client, window), "");
        const std::string bytes = peer.Bytes();
        // Compared inside EXPECT_TRUE, so a mismatch prints false and not megabytes of pattern.
        EXPECT_TRUE(bytes == TransferBytes(c.line, c.content));
        EXPECT_EQ(window.log, kCompleteRun);
        EXPECT_FALSE(client.Connected());
    }
}

TEST(FileSender, TheExampleTransferIsSeventeenBytes) {
    // A 3-byte file whose path is 8 bytes long: a name relative to the working folder, which
    // is a temporary one for the while.
    TempDir dir;
    // The initialiser of saved runs before the constructor's body changes the folder, so it holds
    // the old one. Declared after dir, the object is destroyed first, and the process has left the
    // temporary folder by the time dir goes. The working folder belongs to the whole process, not
    // to one thread.
    struct WorkingFolder {
        std::filesystem::path saved = std::filesystem::current_path();
        explicit WorkingFolder(const std::string& path) { std::filesystem::current_path(path); }
        ~WorkingFolder() { std::filesystem::current_path(saved); }
    } working(dir.Path());
    const std::string path = "8bytes.x";
    WriteFileBytes(path, "xyz");
    CapturingPeer peer;
    TcpClient client;
    client.Port = peer.Port();
    FakeWindow window;
    window.chosen = path;
    EXPECT_EQ(Send(client, window), "");
    // The path takes 8 bytes, the line end 2, the size field 4 with the highest byte first, and
    // the body 3: 17 in all. The length 4 is passed because the literal starts with zero bytes, at
    // which a plain C string would end.
    EXPECT_EQ(peer.Bytes(), path + "\r\n" + std::string("\0\0\0\3", 4) + "xyz");
}

TEST(FileSender, FailuresShowTheirTextAndGiveEverythingBack) {
    TempDir dir;
    const std::string missing = dir / "missing.txt";
    const std::string huge = dir / "huge";
    // A sparse file of exactly 2^31 bytes: one byte more than the size field can carry.
    ASSERT_TRUE(ResizeFile(huge, static_cast<std::uint64_t>(kMaxByteCount) + 1));
    RefusingPort refused;

    struct Case {
        const char* name;
        std::string file;
        std::string peer;
        bool listening;  // a raw peer takes the connection
        std::string failure;
        std::vector<std::string> log;
        bool nameLineSent;
    };
    const std::vector<std::string> connecting = {"dialog", kStatusConnecting};
    // The busy cursor covers opening and sizing the file, also when that fails.
    const std::vector<std::string> openFailed = {"dialog",         kStatusConnecting,
                                                 kStatusConnected, kStatusSendingFile,
                                                 "cursor busy",    "cursor default"};
    const Case cases[] = {
        {"refused", missing, "127.0.0.1", false, "Socket Error # 10061\r\nConnection refused.",
         connecting, false},
        {"missing file", missing, "127.0.0.1", true, "Cannot open file " + missing, openFailed,
         true},
        {"2^31 bytes", huge, "127.0.0.1", true,
         "File too large to send: the limit is 2147483647 bytes", openFailed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpClient client;
        FakeWindow window;
        window.chosen = c.file;
        window.peer = c.peer;
        std::optional<CapturingPeer> peer;
        if (c.listening) {
            peer.emplace();
            client.Port = peer->Port();
        } else {
            client.Port = refused.Port();
        }
        EXPECT_EQ(Send(client, window), c.failure);
        EXPECT_EQ(window.log, c.log);
        EXPECT_FALSE(client.Connected());
        if (peer) {
            EXPECT_EQ(peer->Bytes(), c.nameLineSent ? c.file + "\r\n" : "");
        }
        // The file is closed again: an exclusive opener gets it.
        if (FileExists(c.file)) {
            EXPECT_NO_THROW(FileStream(c.file, kOpenRead | kShareExclusive));
        }
        ExpectNextSendWorks(client);
    }
}

TEST(FileSender, AnUnknownHostIsALookupFailure) {
    TcpClient client;
    FakeWindow window;
    // Does not need to exist: the lookup fails before the file would be opened.
    window.chosen = "/nonexistent";
    // Only the empty text: any other name would ask this machine's resolver.
    for (const char* host : {""}) {
        SCOPED_TRACE(host);
        window.peer = host;
        window.log.clear();
        const std::string failure = Send(client, window);
        // The text begins with the error number, so a match at position 0 tells a resolver that
        // could not answer from a host that is not known. The first says nothing about the sender,
        // hence a skip and not a failure.
        if (failure.rfind("Socket Error # 11002", 0) == 0) {
            GTEST_SKIP() << "SKIPPED: this machine's resolver cannot answer (11002)";
        }
        EXPECT_EQ(failure, "Socket Error # 11001\r\n");
        EXPECT_EQ(window.log.back(), kStatusConnecting);
        EXPECT_FALSE(client.Connected());
    }
}

TEST(FileSender, LocalhostInAnyCaseMeansLoopback) {
    EXPECT_EQ(ResolveHost("LocalHost"), NetworkOrder(0x7F000001));
    EXPECT_EQ(ResolveHost("localhost"), NetworkOrder(0x7F000001));
    EXPECT_EQ(ResolveHost("10.0.0.255"), NetworkOrder(0x0A0000FF));
}

TEST(FileSender, OnlyFourDecimalPartsOfAtMost255AreTakenAsTheAddressItself) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> address;  // host order; none: looked up as a name
    };
    // clang-format off
    const Case cases[] = {
        {"0.0.0.0",         0x00000000},
        {"255.255.255.255", 0xFFFFFFFF},
        {"10.0.0.255",      0x0A0000FF},
        {"256.1.2.3",       std::nullopt},
        {"1.2.3.256",       std::nullopt},
        {"1.2.3",           std::nullopt},
        {"1.2.3.4.5",       std::nullopt},
        {"1..3.4",          std::nullopt},
        {".1.2.3",          std::nullopt},
        {"1.2.3.",          std::nullopt},
        {"",                std::nullopt},
        {"1000.1.2.3",      std::nullopt},
        {"0001.1.2.3",      std::nullopt},  // four digits, whatever their value
        {"010.0.0.1",       0x0A000001},    // a leading zero is read in decimal
        {"1.2.3.4 ",        std::nullopt},
        {"1.2.3.x",         std::nullopt},
        {"-1.2.3.4",        std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<unsigned> address = DottedQuadAddress(c.text);
        ASSERT_EQ(address.has_value(), c.address.has_value());
        if (address) {
            EXPECT_EQ(*address, NetworkOrder(*c.address));
        }
    }
}

TEST(FileSender, ACancelledDialogDoesNothing) {
    TcpClient client;
    FakeWindow window;
    window.cancel = true;
    EXPECT_EQ(Send(client, window), "");
    // The dialog entry alone means that neither a status text nor a cursor change came before the
    // choice was known. Port is not set, as no connection is attempted.
    EXPECT_EQ(window.log, std::vector<std::string>{"dialog"});
    EXPECT_FALSE(client.Connected());
}

TEST(FileSender, YieldsAfterEachSendAndANestedRunFindsTheConnectionBusy) {
    TempDir dir;
    FakeWindow window;
    window.chosen = dir / "outer";
    WriteFileBytes(window.chosen, "outer body");
    CapturingPeer peer;
    TcpClient client;
    client.Port = peer.Port();

    AntiFreeze antiFreeze;
    int yields = 0;
    std::vector<std::string> nested;
    antiFreeze.ProcessEvents = [&] {
        ++yields;
        // A click on the transfer button waiting in the event queue runs here.
        FakeWindow inner;
        inner.chosen = dir / "inner";
        nested.push_back(Send(client, inner));
    };
    EXPECT_EQ(Send(client, window), "");
    EXPECT_EQ(yields, 2);
    EXPECT_EQ(nested, (std::vector<std::string>{"Already connected.", "Already connected."}));
    EXPECT_EQ(peer.Bytes(), window.chosen + "\r\n" + SizeField(10) + "outer body");

    // Another thread's sends never process the window's events.
    antiFreeze.ProcessEvents = [&] { ADD_FAILURE() << "yielded off the UI thread"; };
    std::thread([&] { ExpectNextSendWorks(client); }).join();
}

// The close hears whether the receiver kept the file: a receiver that reads everything and
// then resets makes the close step fail with its socket error text, which the error dialog
// shows; the status line keeps the text before the close.
TEST(FileSender, AReceiverThatDropsTheFileFailsTheCloseStep) {
    TempDir dir;
    FakeWindow window;
    window.chosen = dir / "dropped";
    WriteFileBytes(window.chosen, PatternBytes(50000));
    RawListener listener;
    // Everything is read before the reset, so the failure can show only after the body has gone
    // out. A failed accept returns a marker text, which then fails the byte comparison below. The
    // future is declared after the listener and so is destroyed first, waiting for the task that
    // uses it.
    auto dropped = std::async(std::launch::async, [&listener] {
        const int fd = listener.Accept();
        if (fd < 0) return std::string("<no connection>");
        std::string bytes = RawReadAll(fd);
        RawReset(fd);
        return bytes;
    });
    TcpClient client;
    client.Port = listener.Port();
    EXPECT_EQ(Send(client, window), "Socket Error # 10054\r\nConnection reset by peer.");
    std::vector<std::string> toTheClose = kCompleteRun;
    toTheClose.pop_back();
    EXPECT_EQ(window.log, toTheClose);
    EXPECT_EQ(dropped.get(), TransferBytes(window.chosen, PatternBytes(50000)));
    EXPECT_FALSE(client.Connected());
    ExpectNextSendWorks(client);
}

namespace {

// Every count of body bytes the sender reported after a piece.
class SentLog : public SendObserver {
  public:
    // The counts are running totals, not piece sizes: a piece is the difference between two
    // neighbours.
    std::vector<std::int64_t> sent;
    void OnBytesSent(std::int64_t bytes) override { sent.push_back(bytes); }
};

// Lets the test act at the sender's yield points, as the window's events would.
class YieldHook {
  public:
    explicit YieldHook(std::function<void(int yield)> act) {
        antiFreeze_.ProcessEvents = [this, act = std::move(act)] { act(++yields_); };
    }
    int Yields() const { return yields_; }

  private:
    AntiFreeze antiFreeze_;
    int yields_ = 0;
};

std::string SendFailure(const std::function<void()>& send) {
    try {
        send();
        return {};
    } catch (const Exception& e) {
        return e.Message();
    }
}

}  // namespace

TEST(FileSender, StreamsTheBodyInPiecesWithAYieldAfterEach) {
    TempDir dir;
    const std::string path = dir / "ten";
    const std::string content = PatternBytes((10u << 20) + 1);
    WriteFileBytes(path, content);
    EndingPeer peer;
    TcpClient client;
    client.Port = peer.Port();
    std::vector<std::int64_t> atYields;
    SentLog log;
    YieldHook hook([&](int) { atYields.push_back(log.sent.empty() ? 0 : log.sent.back()); });
    EXPECT_EQ(SendFailure([&] { SendFile(client, "127.0.0.1", path, log); }), "");

    ASSERT_FALSE(log.sent.empty());
    EXPECT_EQ(log.sent.back(), static_cast<std::int64_t>(content.size()));
    // The content is 10 MiB and one byte, and two pieces of 4 MiB cover only 8 MiB, so at least a
    // third is needed.
    EXPECT_GE(log.sent.size(), 3u) << "at most 4 MiB a piece";
    for (std::size_t i = 1; i < log.sent.size(); ++i) {
        EXPECT_LE(log.sent[i] - log.sent[i - 1], TcpConnection::kStreamPieceBytes);
    }
    // One yield after the name line, then one after each piece, before its report.
    EXPECT_EQ(hook.Yields(), static_cast<int>(log.sent.size()) + 1);
    const PeerReading reading = peer.Reading();
    // No reset means that the sender ended the connection in the orderly way, so the peer may take
    // the file as whole.
    EXPECT_FALSE(reading.reset);
    EXPECT_TRUE(reading.bytes == TransferBytes(path, content));
}

TEST(FileSender, APeerThatTakesNothingStillLetsTheSenderYield) {
    // Far more than loopback's buffers hold: the sender must come back while the peer sleeps.
    TempDir dir;
    const std::string path = dir / "big";
    const std::string content = PatternBytes(64u << 20, 5);
    WriteFileBytes(path, content);
    SentLog log;
    // Atomic because the peer polls it while the sender's thread counts it up.
    std::atomic<int> idleYields{0};
    // Starts below any real total, so the first yield, which sees 0, does not count as idle.
    std::int64_t lastSent = -1;
    EndingPeer peer([&] { return idleYields.load() >= 3; });
    TcpClient client;
    client.Port = peer.Port();
    // A yield is idle when the reported total has not moved since the one before. The yield after
    // the first piece comes before its report and still sees 0, so plain progress gives one idle
    // yield. Waiting for three therefore needs further yields without progress, which come while
    // the peer is not reading.
    YieldHook hook([&](int) {
        const std::int64_t now = log.sent.empty() ? 0 : log.sent.back();
        if (now == lastSent) ++idleYields;
        lastSent = now;
    });
    EXPECT_EQ(SendFailure([&] { SendFile(client, "127.0.0.1", path, log); }), "");
    EXPECT_GE(idleYields.load(), 3);
    EXPECT_TRUE(peer.Reading().bytes == TransferBytes(path, content));
}

TEST(FileSender, SendsExactlyTheSizeItOpenedWithWhateverTheFileDoesMeanwhile) {
    // The file changes at the yield after the body's first piece (at most 4 MiB of 12).
    constexpr std::size_t kSize = 12u << 20;
    struct Case {
        const char* name;
        std::size_t becomes;
        bool fails;  // with "No data to read." and a reset
    };
    const Case cases[] = {
        {"grows by 1 MiB", kSize + (1u << 20), false},
        {"shrinks to 6 MiB", 6u << 20, true},
        {"is cut to nothing", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "changing";
        const std::string content = PatternBytes(kSize, 3);
        WriteFileBytes(path, content);
        EndingPeer peer;
        TcpClient client;
        client.Port = peer.Port();
        SentLog log;
        YieldHook hook([&](int yield) {
            if (yield != 2) return;
            if (c.becomes > kSize) {
                WriteFileBytes(path, content + PatternBytes(c.becomes - kSize, 9));
            } else {
                ASSERT_TRUE(ResizeFile(path, c.becomes));
            }
        });
        const std::string failure = SendFailure([&] { SendFile(client, "127.0.0.1", path, log); });
        const PeerReading reading = peer.Reading();
        const std::string head = path + "\r\n" + SizeField(kSize);
        ASSERT_EQ(reading.bytes.substr(0, head.size()), head);
        const std::string body = reading.bytes.substr(head.size());
        if (c.fails) {
            EXPECT_EQ(failure, "No data to read.");
            EXPECT_TRUE(reading.reset) << "the peer must not take a part for the whole";
            EXPECT_LE(body.size(), std::max(c.becomes, static_cast<std::size_t>(log.sent.front())));
            EXPECT_TRUE(body == content.substr(0, body.size()));
        } else {
            EXPECT_EQ(failure, "");
            EXPECT_FALSE(reading.reset);
            EXPECT_EQ(body.size(), kSize) << "never read past the size it opened with";
            EXPECT_TRUE(body == content);
        }
        EXPECT_FALSE(client.Connected());
        EXPECT_NO_THROW(FileStream(path, kOpenRead | kShareExclusive)) << "the file is closed";
    }
}

TEST(FileSender, ACancelAtAYieldPointResetsTheConnectionAndClosesTheFile) {
    struct Case {
        const char* name;
        int atYield;  // 1: after the name line; 2: after the body's first piece
        bool fileOpened;
    };
    for (const Case& c : {Case{"after the name line", 1, false}, Case{"mid-body", 2, true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "cancelled";
        const std::string content = PatternBytes(12u << 20, 4);
        WriteFileBytes(path, content);
        EndingPeer peer;
        TcpClient client;
        client.Port = peer.Port();
        SentLog log;
        bool cancel = false;
        bool lockedAtCancel = false;
        // Raises the flag that the predicate passed to SendFile reads, then tries to open the file
        // exclusively. That attempt fails while the sender holds the file, which tells whether it
        // was open at the cancel.
        YieldHook hook([&](int yield) {
            if (yield != c.atYield) return;
            cancel = true;
            try {
                FileStream probe(path, kOpenRead | kShareExclusive);
            } catch (const FileOpenError&) {
                lockedAtCancel = true;
            }
        });
        EXPECT_EQ(
            SendFailure([&] { SendFile(client, "127.0.0.1", path, log, [&] { return cancel; }); }),
            "Transfer cancelled.");
        EXPECT_EQ(hook.Yields(), c.atYield) << "no piece after the cancel";
        EXPECT_EQ(lockedAtCancel, c.fileOpened);
        const PeerReading reading = peer.Reading();
        EXPECT_TRUE(reading.reset);
        // The 6 is the line end of 2 bytes plus the size field of 4; staying below the full length
        // shows that the transfer really was cut short.
        EXPECT_LT(reading.bytes.size(), path.size() + 6 + content.size());
        EXPECT_FALSE(client.Connected());
        EXPECT_NO_THROW(FileStream(path, kOpenRead | kShareExclusive)) << "the file is closed";
        ExpectNextSendWorks(client);
    }
}

TEST(FileSender, APeerThatResetsMidBodyIsASocketFailureAndNothingElse) {
    // The body goes inside the kernel, where a gone peer would raise SIGPIPE and end the run.
    TempDir dir;
    const std::string path = dir / "reset";
    WriteFileBytes(path, PatternBytes(64u << 20, 6));
    RawListener listener;
    std::thread peer([&] {
        const int fd = listener.Accept();
        RawRead(fd, 1 << 20);
        RawReset(fd);
    });
    TcpClient client;
    client.Port = listener.Port();
    SentLog log;
    const std::string failure = SendFailure([&] { SendFile(client, "127.0.0.1", path, log); });
    peer.join();
    EXPECT_EQ(failure.rfind("Socket Error # ", 0), 0u) << failure;
    EXPECT_FALSE(client.Connected());
    EXPECT_NO_THROW(FileStream(path, kOpenRead | kShareExclusive)) << "the file is closed";
}
