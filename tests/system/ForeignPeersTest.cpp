// Foreign peers on the wire: netcat and socat, fed by the shell, send into the receiving
// server and its file receiver, and into the real program on a host of its own; netcat
// takes what the file sender sends. Nothing of ours is on the other end.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "ReceivingServer.h"
#include "RecordingDisplay.h"
#include "SendBatch.h"
#include "StatusTexts.h"
#include "SystemSupport.h"
#include "TcpClient.h"
#include "TcpServer.h"
#include "TestSupport.h"
#include "TransferPort.h"

namespace fs = std::filesystem;

namespace {

// The OpenBSD netcat: -N closes the sending direction at the end of its input.
std::string NetcatMissing() {
    std::string help;
    if (FindProgram("nc").empty()) return "netcat (nc) is missing";
    RunCommand({"nc", "-h"}, 5000, &help);
    if (help.find("OpenBSD netcat") == std::string::npos) return "nc is not the OpenBSD netcat";
    if (FindProgram("ss").empty()) return "ss is missing";
    return {};
}

// bytes as a printf(1) format: every byte an octal escape, so that the shell writes them.
std::string PrintfFormat(std::string_view bytes) {
    std::string format;
    char escape[8];
    for (const char c : bytes) {
        std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned char>(c));
        format += escape;
    }
    return format;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A shell that writes the name line and the size field with printf, then the body file,
// into netcat.
std::string ShellSender(const std::string& head, const std::string& bodyFile,
                        const std::string& host, int port) {
    return "{ printf " + Quoted(PrintfFormat(head)) + "; cat " + Quoted(bodyFile) + "; } | nc -N " +
           host + " " + std::to_string(port);
}

// The receiving server with the file receiver, on a port the system picks,
// storing into a fresh folder.
class NetcatIntoTheServer : public testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = NetcatMissing();
        if (!missing.empty()) GTEST_SKIP() << "SKIPPED: " << missing;
        server_.SetDefaultPort(0);
        server_.SetOnExecute(
            [this](PeerThread& thread) { ReceiveAsTheWindow(*thread.Connection(), display_); });
        server_.SetActive(true);
    }

    int Port() const { return server_.BoundPort(); }

    TempDir folder_;
    TempDir sources_;
    RecordingDisplay display_{folder_.Path() + "/"};
    TcpServer server_;  // stops first
};

struct ShellCase {
    const char* what;
    const char* nameLine;  // bytes as the sender's platform writes them (Windows-1251)
    const char* lineEnd;
    std::size_t bodySize;
    const char* stored;  // the file name on disk (UTF-8)
};

const ShellCase kShellCases[] = {
    {"a Windows path", "C:\\Users\\me\\report.txt", "\r\n", 5, "report.txt"},
    {"Cyrillic in Windows-1251", "D:\\\xcf\xf0\xe8\xe2\xe5\xf2.txt", "\r\n", 700, "Привет.txt"},
    {"a slash path ended by LF alone", "/home/me/notes.md", "\n", 64, "notes.md"},
    {"an empty body", "C:\\empty.dat", "\r\n", 0, "empty.dat"},
    {"two receive chunks", "big.bin", "\r\n", 32769, "big.bin"},
    {"the body in many chunks", "C:\\x\\many.bin", "\r\n", 1 << 20, "many.bin"},
};

TEST_F(NetcatIntoTheServer, NetcatSendsWhatTheShellWrites) {
    int received = 0;
    for (const ShellCase& c : kShellCases) {
        SCOPED_TRACE(c.what);
        const std::string body = PatternBytes(c.bodySize, static_cast<std::uint32_t>(c.bodySize));
        const std::string bodyFile = sources_ / "body";
        WriteFileBytes(bodyFile, body);
        const std::string head =
            std::string(c.nameLine) + c.lineEnd + SizeField(static_cast<std::int32_t>(c.bodySize));
        std::string output;
        ASSERT_EQ(RunCommand({"sh", "-c", ShellSender(head, bodyFile, "127.0.0.1", Port())}, 20000,
                             &output),
                  0)
            << output;
        ASSERT_TRUE(display_.WaitForStatus(kStatusReceived, ++received));
        EXPECT_EQ(display_.SizeText(), std::to_string(c.bodySize));
        EXPECT_EQ(display_.TargetPathText(), folder_ / c.stored);
        EXPECT_TRUE(ReadFileBytes(folder_ / c.stored) == body) << "the stored bytes differ";
    }
}

// socat writes one byte per send with Nagle off: the name line and the size field arrive
// split over many segments.
TEST_F(NetcatIntoTheServer, SocatSendsOneByteAtATime) {
    if (FindProgram("socat").empty()) GTEST_SKIP() << "SKIPPED: socat is missing";
    const std::string body = PatternBytes(300, 7);
    const std::string wire = sources_ / "wire";
    WriteFileBytes(wire, "C:\\in\\split.bin\r\n" + SizeField(300) + body);
    std::string output;
    ASSERT_EQ(RunCommand({"socat", "-u", "-b", "1", "OPEN:" + wire,
                          "TCP:127.0.0.1:" + std::to_string(Port()) + ",nodelay"},
                         20000, &output),
              0)
        << output;
    ASSERT_TRUE(display_.WaitForStatus(kStatusReceived));
    EXPECT_EQ(display_.SizeText(), "300");
    EXPECT_TRUE(ReadFileBytes(folder_ / "split.bin") == body);
}

// A sender that stops after the name line and part of the body: nothing lands.
TEST_F(NetcatIntoTheServer, NetcatThatStopsShortLeavesNothing) {
    const std::string bodyFile = sources_ / "part";
    WriteFileBytes(bodyFile, PatternBytes(1000, 3));
    const std::string head = std::string("short.bin\r\n") + SizeField(5000);
    ASSERT_EQ(RunCommand({"sh", "-c", ShellSender(head, bodyFile, "127.0.0.1", Port())}, 20000), 0);
    ASSERT_TRUE(display_.WaitForStatus(kStatusReceiveBroken));
    EXPECT_EQ(SnapshotFolder(folder_.Path()), "");
}

struct SentCase {
    const char* name;        // UTF-8, as the dialog returns it
    const char* nameOnWire;  // Windows-1251
    std::size_t size;
};

const SentCase kSentCases[] = {
    {"empty.bin", "empty.bin", 0},
    {"one.bin", "one.bin", 1},
    {"piece.bin", "piece.bin", 32768},
    {"piece-and-one.bin", "piece-and-one.bin", 32769},
    {"Отчёт.txt", "\xce\xf2\xf7\xb8\xf2.txt", 4000},
};

TEST(NetcatReceives, TheSenderBytesAreTheFormatByteForByte) {
    const std::string missing = NetcatMissing();
    if (!missing.empty()) GTEST_SKIP() << "SKIPPED: " << missing;
    TempDir folder;
    for (const SentCase& c : kSentCases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / c.name;
        const std::string body = PatternBytes(c.size, static_cast<std::uint32_t>(c.size) + 11);
        WriteFileBytes(path, body);

        int port = 0;
        {
            RawListener probe;  // a port that is free now, for netcat to take
            port = probe.Port();
        }
        const std::string capture = folder / "capture";
        ChildProcess nc;
        ASSERT_TRUE(nc.Start({"nc", "-l", "127.0.0.1", std::to_string(port)},
                             OutputTo(capture, "/dev/null")));
        ASSERT_TRUE(WaitListening("", port));

        RecordingDisplay display("", "127.0.0.1");
        TcpClient client;
        client.Port = port;
        ASSERT_NO_THROW(RunSendBatch({client, display, {}, nullptr, {}}, {path}));
        int status = -1;
        ASSERT_TRUE(nc.WaitExit(20000, &status));
        EXPECT_EQ(status, 0);

        const std::string expected = folder.Path() + "/" + c.nameOnWire + "\r\n" +
                                     SizeField(static_cast<std::int32_t>(c.size)) + body;
        EXPECT_TRUE(ReadFileBytes(capture) == expected) << "the bytes on the wire differ";
        EXPECT_EQ(display.LastStatus(), kStatusDisconnected);
    }
}

// The real program on a host of its own (port 5002 is free there), fed by netcat.
TEST(NetcatIntoTheProgram, TheFileLandsInTheDownloadFolder) {
    const std::string missing = NetcatMissing();
    if (!missing.empty()) GTEST_SKIP() << "SKIPPED: " << missing;
    if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED: needs root (a network namespace)";
#ifndef LANFILE_EXECUTABLE
    GTEST_SKIP() << "SKIPPED: the window program is not built";
#else
    NetnsHost host;
    ASSERT_EQ(host.Error(), "");
    TempDir home;
    fs::create_directories(home / "Downloads");
    ChildProcess lanfile;
    ASSERT_TRUE(lanfile.Start(
        NetnsPair::In(host.Name(), {"env", "-u", "XDG_CONFIG_HOME", "HOME=" + home.Path(),
                                    "XDG_RUNTIME_DIR=" + home.Path(), "QT_QPA_PLATFORM=offscreen",
                                    LANFILE_EXECUTABLE}),
        OutputTo("/dev/null", home / "lanfile.err")));
    ASSERT_TRUE(WaitListening(host.Name(), kTransferPort)) << ReadFileBytes(home / "lanfile.err");

    const std::string body = PatternBytes(70000, 5);
    const std::string bodyFile = home / "body";
    WriteFileBytes(bodyFile, body);
    const std::string head = std::string("C:\\\xc4\xe0\xed\xed\xfb\xe5.dat\r\n") + SizeField(70000);
    ASSERT_EQ(RunCommand(NetnsPair::In(
                             host.Name(),
                             {"sh", "-c", ShellSender(head, bodyFile, "127.0.0.1", kTransferPort)}),
                         20000),
              0);
    const std::string target = home / "Downloads/Данные.dat";
    std::error_code error;
    for (int i = 0;
         i < 2000 && !(fs::exists(target, error) && fs::file_size(target, error) == 70000); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ReadFileBytes(target) == body) << "the stored bytes differ";
    EXPECT_TRUE(lanfile.Running());
    EXPECT_FALSE(HasSanitizerReport(ReadFileBytes(home / "lanfile.err")));
#endif
}

}  // namespace
