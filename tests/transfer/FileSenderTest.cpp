#include "WindowTransfers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AntiFreeze.h"
#include "Exception.h"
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
    std::vector<std::string> log;

    std::optional<std::string> ChooseFile() {
        log.push_back("dialog");
        if (cancel) return std::nullopt;
        return chosen;
    }
    void SetCursor(Cursor cursor) {
        log.push_back(cursor == BusyCursor ? "cursor busy" : "cursor default");
    }
    void SetStatusText(const std::string& text) override { log.push_back(text); }
    void SetSizeText(const std::string&) override {}
    void SetTargetPathText(const std::string&) override {}
    std::string GetPeerAddress() override { return peer; }
    std::string GetReceiveFolder() override { return {}; }
};

const std::vector<std::string> kCompleteRun = {
    "dialog",      kStatusConnecting, kStatusConnected, kStatusSendingFile,
    "cursor busy", "cursor default",  kStatusFileSent,  kStatusDisconnected,
};

// Runs one send and returns the failure text, "" when none.
std::string Send(TcpClient& client, FakeWindow& window) {
    try {
        RunFileSender(
            client, window, [&] { return window.ChooseFile(); },
            [&](Cursor cursor) { window.SetCursor(cursor); });
        return {};
    } catch (const Exception& e) {
        return e.Message();
    }
}

// After any failure the next run must work as the first did.
void ExpectNextSendWorks(TcpClient& client) {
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
    const Case cases[] = {
        {"empty file", dir / "empty", "", dir / "empty"},
        {"one piece", dir / "32768", PatternBytes(32768), dir / "32768"},
        {"two pieces", dir / "32769", PatternBytes(32769), dir / "32769"},
        {"Cyrillic path", dir / "Привет-Ёя.bin", "data",
         dir / "\xCF\xF0\xE8\xE2\xE5\xF2-\xA8\xFF.bin"},
        {"held in a memory file", dir / "large", PatternBytes((3u << 20) + 5), dir / "large"},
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
        EXPECT_TRUE(bytes == TransferBytes(c.line, c.content));
        EXPECT_EQ(window.log, kCompleteRun);
        EXPECT_FALSE(client.Connected());
    }
}

TEST(FileSender, TheExampleTransferIsSeventeenBytes) {
    // A 3-byte file whose path is 8 bytes long: a name relative to the working folder, which
    // is a temporary one for the while.
    TempDir dir;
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
    EXPECT_EQ(peer.Bytes(), path + "\r\n" + std::string("\0\0\0\3", 4) + "xyz");
}

TEST(FileSender, GathersTheSizeFieldAndTheWholeFileBeforeSending) {
    // The file is read in pieces of 32768 bytes into one gather buffer that leaves at once.
    struct Case {
        std::size_t size;
        std::vector<std::size_t> pieces;
    };
    const Case cases[] = {
        {0, {}}, {32768, {32768}}, {32769, {32768, 1}}, {70000, {32768, 32768, 4464}}};
    class PieceLog : public MemoryStream {
      public:
        std::vector<std::size_t> reads;
        std::size_t Read(char* buffer, std::size_t count) override {
            reads.push_back(count);
            return MemoryStream::Read(buffer, count);
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        CapturingPeer peer;
        TcpClient client;
        client.Port = peer.Port();
        client.OpenConnection();
        PieceLog stream;
        const std::string content = PatternBytes(c.size);
        stream.Write(content.data(), content.size());
        client.StartGathering();
        client.SendStreamWithSize(stream);
        EXPECT_EQ(stream.reads, c.pieces);
        EXPECT_EQ(client.GatheredSize(), c.size + 4);
        client.SendGathered();
        client.CloseConnection();
        EXPECT_EQ(peer.Bytes(), SizeField(static_cast<std::int32_t>(c.size)) + content);
    }
}

TEST(FileSender, FailuresShowTheirTextAndGiveEverythingBack) {
    TempDir dir;
    const std::string missing = dir / "missing.txt";
    const std::string huge = dir / "huge";
    {
        // A sparse file of exactly 2^31 bytes: one byte more than the size field can carry.
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(::ftruncate(fd, kMaxByteCount + 1), 0);
        ::close(fd);
    }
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
    const std::vector<std::string> openedNothing = {"dialog", kStatusConnecting, kStatusConnected,
                                                    kStatusSendingFile};
    std::vector<std::string> refusedHuge = openedNothing;
    refusedHuge.insert(refusedHuge.end(), {"cursor busy", "cursor default"});
    const Case cases[] = {
        {"refused", missing, "127.0.0.1", false, "Socket Error # 10061\r\nConnection refused.",
         connecting, false},
        {"missing file", missing, "127.0.0.1", true, "Cannot open file " + missing, openedNothing,
         true},
        {"2^31 bytes", huge, "127.0.0.1", true,
         "File too large to send: the limit is 2147483647 bytes", refusedHuge, true},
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
        EXPECT_FALSE(client.Gathering());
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
    window.chosen = "/nonexistent";
    // Only the empty text: any other name would ask this machine's resolver.
    for (const char* host : {""}) {
        SCOPED_TRACE(host);
        window.peer = host;
        window.log.clear();
        const std::string failure = Send(client, window);
        if (failure.rfind("Socket Error # 11002", 0) == 0) {
            GTEST_SKIP() << "SKIPPED: this machine's resolver cannot answer (11002)";
        }
        EXPECT_EQ(failure, "Socket Error # 11001\r\n");
        EXPECT_EQ(window.log.back(), kStatusConnecting);
        EXPECT_FALSE(client.Connected());
    }
}

TEST(FileSender, LocalhostInAnyCaseMeansLoopback) {
    EXPECT_EQ(ResolveHost("LocalHost"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ResolveHost("localhost"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ResolveHost("10.0.0.255"), htonl(0x0A0000FF));
}

TEST(FileSender, ACancelledDialogDoesNothing) {
    TcpClient client;
    FakeWindow window;
    window.cancel = true;
    EXPECT_EQ(Send(client, window), "");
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
    antiFreeze.OnlyWhenIdle = false;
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
