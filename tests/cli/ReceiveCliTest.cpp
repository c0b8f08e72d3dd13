#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "CliPath.h"
#include "OpenFiles.h"
#include "ReceiveCommand.h"
#include "RecordingDisplay.h"
#include "SendBatch.h"
#include "TcpClient.h"
#include "TestSupport.h"

namespace {

// Sends raw bytes as one transfer connection and closes it.
void RawSend(int port, const std::string& bytes) {
    const int fd = RawConnect(port);
    EXPECT_TRUE(RawWrite(fd, bytes));
    ::close(fd);
}

// `lanfile-cli receive` into a fresh folder on a port the system picks; the destructor of
// ChildProcess kills it should a test end early.
class ReceiveCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        receiver_.emplace(
            std::vector<std::string>{CliPath(), "receive", folder_.Path(), "--port", "0"});
        ASSERT_NE(receiver_->WaitForStderr(" into " + folder_.Path() + "/\n"), std::string::npos)
            << receiver_->Err();
        const std::string& err = receiver_->Err();
        const std::string mark = "receiving on port ";
        port_ = std::stoi(err.substr(err.find(mark) + mark.size()));
        ASSERT_GT(port_, 0);
    }

    // Waits for the next line of standard output to be `line`.
    void ExpectLine(const std::string& line) {
        const std::size_t end = receiver_->WaitForStdout("\n", seen_);
        ASSERT_NE(end, std::string::npos) << receiver_->Out();
        EXPECT_EQ(receiver_->Out().substr(seen_, end - seen_), line + "\n");
        seen_ = end;
    }

    // Waits for the next lines to be `lines` in any order: connections run on threads of
    // their own, so one sent later may finish first.
    void ExpectLinesInAnyOrder(std::vector<std::string> lines) {
        std::vector<std::string> got;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::size_t end = receiver_->WaitForStdout("\n", seen_);
            ASSERT_NE(end, std::string::npos) << receiver_->Out();
            got.push_back(receiver_->Out().substr(seen_, end - seen_ - 1));
            seen_ = end;
        }
        std::sort(lines.begin(), lines.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, lines);
    }

    // Waits until the receiver has opened its target, so has taken the name line.
    void WaitUntilReceiving() {
        ASSERT_TRUE(WaitForFileOpenIn(receiver_->Pid(), folder_.Path()))
            << "the receiver never began";
    }

    int Stop(int signal = SIGTERM) {
        receiver_->Signal(signal);
        return receiver_->Wait(30000);
    }

    std::string In(const std::string& name) const { return folder_ / name; }

    TempDir folder_;
    TempDir source_;
    std::optional<ChildProcess> receiver_;
    int port_ = 0;
    std::size_t seen_ = 0;  // standard output up to here is checked
};

TEST_F(ReceiveCliTest, RawTransfersAreStoredAndReportedOneLineEach) {
    struct Case {
        const char* what;
        std::string bytes;     // the whole connection
        const char* stored;    // the file name in the folder
        std::string contents;  // what it holds then
        std::string line;      // the line on standard output, after the folder
    };
    const Case cases[] = {
        {"full Windows path", TransferBytes("C:\\Users\\me\\report.txt", "hello"), "report.txt",
         "hello", "report.txt: 5 bytes"},
        {"empty body", TransferBytes("/home/me/empty", ""), "empty", "", "empty: 0 bytes"},
        {"body of several pieces", TransferBytes("big.bin", PatternBytes(300000)), "big.bin",
         PatternBytes(300000), "big.bin: 300000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawSend(port_, c.bytes);
        ExpectLine("received " + folder_.Path() + "/" + c.line);
        EXPECT_TRUE(ReadFileBytes(In(c.stored)) == c.contents);
    }
    EXPECT_EQ(Stop(), 0) << receiver_->Err();
}

TEST_F(ReceiveCliTest, FailedTransfersAreReportedAndLeaveTheFolderAsItWas) {
    WriteFileBytes(In("kept.txt"), "old contents");
    const std::string before = SnapshotFolder(folder_.Path());

    RawSend(port_, "");
    ExpectLine("failed: Connection Closed Gracefully.");

    RawSend(port_, "kept.txt\r\n" + SizeField(1).substr(0, 2));
    ExpectLine("failed " + In("kept.txt") + ": Connection Closed Gracefully.");

    RawSend(port_, "kept.txt\r\n" + SizeField(100) + "short");
    ExpectLine("failed " + In("kept.txt") + ": Connection Closed Gracefully.");

    const int fd = RawConnect(port_);
    ASSERT_TRUE(RawWrite(fd, "kept.txt\r\n" + SizeField(1000) + "new"));
    WaitUntilReceiving();  // the body has begun before the reset
    RawReset(fd);
    ExpectLine("failed " + In("kept.txt") + ": Socket Error # 10054 Connection reset by peer.");

    // A name that the receiver refuses still reaches the terminal only escaped.
    RawSend(port_, TransferBytes("\x1b]0;owned\x07\x1b[2Jevil\x9b"
                                 "31m.txt",
                                 "x"));
    const std::string shown =
        In("\\x1B]0;owned\\x07\\x1B[2Jevil\xE2\x80\xBA"
           "31m.txt");
    ExpectLine("failed " + shown + ": Cannot create file " + shown);
    EXPECT_EQ(receiver_->Out().find('\x1b'), std::string::npos);
    EXPECT_EQ(receiver_->Out().find('\x07'), std::string::npos);

    // A NUL byte does not cut the texts short: what follows it shows, escaped.
    RawSend(port_, TransferBytes(std::string("before\0after.txt", 16), "x"));
    const std::string withNul = In("before\\x00after.txt");
    ExpectLine("failed " + withNul + ": Cannot create file " + withNul);

    EXPECT_EQ(SnapshotFolder(folder_.Path()), before);
    EXPECT_EQ(Stop(), 0) << receiver_->Err();
}

TEST_F(ReceiveCliTest, TheWindowsSenderAndOurSenderBothReachIt) {
    const std::string name = "\xD0\x81\xD0\xB6\xD0\xB8\xD0\xBA.txt";  // Ёжик.txt
    WriteFileBytes(source_ / name, PatternBytes(70000));
    WriteFileBytes(source_ / "second.bin", PatternBytes(1000000, 7));

    TcpClient client;
    client.Port = port_;
    RecordingDisplay display("", "127.0.0.1");
    RunSendBatch({client, display, {}, nullptr, {}}, {source_ / "second.bin"});
    ExpectLine("received " + In("second.bin") + ": 1000000 bytes");
    ::unlink(In("second.bin").c_str());

    ChildProcess sender({CliPath(), "send", "127.0.0.1", "--port", std::to_string(port_),
                         source_ / name, source_ / "second.bin"});
    EXPECT_EQ(sender.Wait(), 0) << sender.Err();
    ExpectLinesInAnyOrder({"received " + In(name) + ": 70000 bytes",
                           "received " + In("second.bin") + ": 1000000 bytes"});
    EXPECT_TRUE(ReadFileBytes(In(name)) == PatternBytes(70000));
    EXPECT_TRUE(ReadFileBytes(In("second.bin")) == PatternBytes(1000000, 7));
    EXPECT_EQ(Stop(), 0) << receiver_->Err();
}

TEST_F(ReceiveCliTest, NetcatCanSendToIt) {
    const std::string nc = FindProgram("nc");
    if (nc.empty()) GTEST_SKIP() << "SKIPPED: netcat (nc) is not installed";
    const std::string body = PatternBytes(150000);
    WriteFileBytes(source_ / "wire", TransferBytes("from-netcat.bin", body));
    ChildProcess::Options options;
    options.stdinPath = source_ / "wire";
    // -N: end the sending direction at the end of the input, as our sender's close does.
    ChildProcess netcat({nc, "-N", "127.0.0.1", std::to_string(port_)}, options);
    EXPECT_EQ(netcat.Wait(), 0) << netcat.Err();
    ExpectLine("received " + In("from-netcat.bin") + ": 150000 bytes");
    EXPECT_TRUE(ReadFileBytes(In("from-netcat.bin")) == body);
    EXPECT_EQ(Stop(), 0) << receiver_->Err();
}

class ReceiveCliStopTest : public ReceiveCliTest, public ::testing::WithParamInterface<int> {};

// A stop signal (Ctrl+C, SIGTERM, or SIGHUP when the terminal or the session goes) ends the
// program cleanly, also while a peer holds a transfer open: the stop closes the connection,
// whose transfer is reported as stopped and leaves nothing behind.
TEST_P(ReceiveCliStopTest, AStopSignalEndsItCleanlyWhileATransferWaits) {
    const int fd = RawConnect(port_);
    ASSERT_TRUE(RawWrite(fd, "waiting.bin\r\n"));
    WaitUntilReceiving();  // and waits for the size
    EXPECT_EQ(Stop(GetParam()), 0) << receiver_->Err();
    EXPECT_EQ(receiver_->Out(), "stopped " + In("waiting.bin") + "\n");
    EXPECT_EQ(SnapshotFolder(folder_.Path()), "");
    EXPECT_EQ(RawReadAll(fd, 10000), "");  // closed by the receiver
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Signals, ReceiveCliStopTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& param) {
                             return "SIG" + std::string(sigabbrev_np(param.param));
                         });

// A stop ends a body as the peer's close would: one that arrived whole is stored while its
// sender still holds the connection open (netcat without -N); a short one is not.
TEST_F(ReceiveCliTest, AStopKeepsABodyThatArrivedWholeAndDropsAShortOne) {
    const int whole = RawConnect(port_);
    ASSERT_TRUE(RawWrite(whole, "whole.txt\r\n" + SizeField(5) + "hello"));
    ASSERT_TRUE(WaitForFileOpenIn(receiver_->Pid(), folder_.Path(), 5));
    const int shortOne = RawConnect(port_);
    ASSERT_TRUE(RawWrite(shortOne, "short.txt\r\n" + SizeField(500) + "a little"));
    ASSERT_TRUE(WaitForFileOpenIn(receiver_->Pid(), folder_.Path(), 8));
    EXPECT_EQ(Stop(), 0) << receiver_->Err();
    EXPECT_NE(receiver_->Out().find("received " + In("whole.txt") + ": 5 bytes\n"),
              std::string::npos)
        << receiver_->Out();
    // Cut off by our own stop, not by the peer.
    EXPECT_NE(receiver_->Out().find("stopped " + In("short.txt") + "\n"), std::string::npos)
        << receiver_->Out();
    EXPECT_EQ(SnapshotFolder(folder_.Path()), "whole.txt = hello\n");
    ::close(whole);
    ::close(shortOne);
}

class ReceiveCliKillTest : public ReceiveCliTest, public ::testing::WithParamInterface<int> {};

// A receiver that ends without a chance to tidy up (killed, or by a signal it does not
// handle) leaves the folder as it was: its files in the making have no names.
TEST_P(ReceiveCliKillTest, AReceiverEndedMidBodyLeavesTheFolderAsItWas) {
    WriteFileBytes(In("kept.txt"), "old contents");
    const std::string before = SnapshotFolder(folder_.Path());
    // The receiver writes in batches: what it has written trails what it was sent.
    const std::string body = PatternBytes(1 << 20);
    const int existing = RawConnect(port_);
    ASSERT_TRUE(RawWrite(existing, "kept.txt\r\n" + SizeField(10 << 20) + body));
    ASSERT_TRUE(WaitForFileOpenIn(receiver_->Pid(), folder_.Path(), 256 << 10));
    const int fresh = RawConnect(port_);
    ASSERT_TRUE(RawWrite(fresh, "fresh.bin\r\n" + SizeField(10 << 20) + body + body + body + body));
    ASSERT_TRUE(WaitForFileOpenIn(receiver_->Pid(), folder_.Path(), 2 << 20));

    receiver_->Signal(GetParam());
    EXPECT_EQ(receiver_->Wait(30000), 128 + GetParam());
    EXPECT_EQ(SnapshotFolder(folder_.Path()), before);
    ::close(existing);
    ::close(fresh);
}

INSTANTIATE_TEST_SUITE_P(Signals, ReceiveCliKillTest, ::testing::Values(SIGKILL, SIGUSR2),
                         [](const auto& param) {
                             return "SIG" + std::string(sigabbrev_np(param.param));
                         });

TEST(ReceiveCliStartTest, FlushedAndCappedReceivesStillStoreTheirFiles) {
    TempDir folder;
    ChildProcess receiver(
        {CliPath(), "receive", folder.Path(), "--port", "0", "--fsync", "--max-connections", "1"});
    ASSERT_NE(receiver.WaitForStderr(" into "), std::string::npos) << receiver.Err();
    const std::string& err = receiver.Err();
    const int port = std::stoi(err.substr(err.find("port ") + 5));

    const int first = RawConnect(port);
    ASSERT_TRUE(RawWrite(first, "flushed.bin\r\n"));
    ASSERT_TRUE(WaitForFileOpenIn(receiver.Pid(), folder.Path()));
    // Over the cap of one: closed at once, unread.
    const int over = RawConnect(port);
    RawWrite(over, TransferBytes("over.bin", "x"));
    EXPECT_EQ(RawReadAll(over, 10000), "");
    ::close(over);

    ASSERT_TRUE(RawWrite(first, SizeField(6) + "stored"));
    ::close(first);
    ASSERT_NE(receiver.WaitForStdout("\n"), std::string::npos) << receiver.Err();
    EXPECT_EQ(receiver.Out(), "received " + folder.Path() + "/flushed.bin: 6 bytes\n");
    EXPECT_EQ(SnapshotFolder(folder.Path()), "flushed.bin = stored\n");
    receiver.Signal(SIGTERM);
    EXPECT_EQ(receiver.Wait(), 0);
}

TEST(ReceiveCliStartTest, StaleHiddenFilesOfEarlierReceivesGoAtStart) {
    TempDir folder;
    const std::string stale = folder / ".lanfile-0123456789abcdef.part";
    const std::string fresh = folder / ".lanfile-fedcba9876543210.part";
    WriteFileBytes(stale, "left by a crash two days ago");
    WriteFileBytes(fresh, "a receive of another receiver, now");
    const std::time_t twoDaysAgo = std::time(nullptr) - 2 * 24 * 60 * 60;
    const timespec times[2] = {{twoDaysAgo, 0}, {twoDaysAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), times, 0), 0);

    ChildProcess receiver({CliPath(), "receive", folder.Path(), "--port", "0"});
    ASSERT_NE(receiver.WaitForStderr("receiving on port "), std::string::npos) << receiver.Err();
    EXPECT_FALSE(FileExists(stale));
    EXPECT_TRUE(FileExists(fresh));
    receiver.Signal(SIGTERM);
    EXPECT_EQ(receiver.Wait(), 0);
}

TEST(ReceiveCliStartTest, APortInUseIsReportedAndTheProgramEndsWithItsOwnStatus) {
    RawListener taken;
    TempDir folder;
    ChildProcess receiver(
        {CliPath(), "receive", folder.Path(), "--port", std::to_string(taken.Port())});
    EXPECT_EQ(receiver.Wait(), kPortInUseStatus);
    EXPECT_EQ(receiver.Err(),
              "lanfile-cli: Could not bind socket. Address and port are already in use.\n");
    // The user unit does not restart the receiver for that status: it would only fail again
    // while the window holds the port.
    const std::string unit = ReadFileBytes(LANFILE_UNIT_SOURCE);
    EXPECT_NE(unit.find("\nRestartPreventExitStatus=" + std::to_string(kPortInUseStatus) + "\n"),
              std::string::npos)
        << unit;
}

}  // namespace
