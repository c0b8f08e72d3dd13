#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "CliPath.h"
#include "RecordingDisplay.h"
#include "SendBatch.h"
#include "SystemSupport.h"
#include "TcpClient.h"
#include "TestSupport.h"

namespace {

// What one transfer connection carries, byte for byte: the name line in Windows-1251 (the
// caller gives it already encoded), CR LF, the 4-byte big-endian size, the body.
class SendCliTest : public ::testing::Test {
  protected:
    std::string ReadOneTransferBytes() { return listener_.ReadOneTransfer(); }
    // `count` transfers in the order they come, which several in flight at once do not
    // keep: sorted.
    std::vector<std::string> ReadTransfersSorted(std::size_t count) {
        std::vector<std::string> got;
        for (std::size_t i = 0; i < count; ++i) got.push_back(ReadOneTransferBytes());
        std::sort(got.begin(), got.end());
        return got;
    }

    std::vector<std::string> SendArgs(const std::vector<std::string>& files) {
        std::vector<std::string> args = {CliPath(), "send", "127.0.0.1", "--port",
                                         std::to_string(listener_.Port())};
        args.insert(args.end(), files.begin(), files.end());
        return args;
    }

    TempDir dir_;
    RawListener listener_;
};

TEST_F(SendCliTest, EachFileTravelsInTheWireFormatOverItsOwnConnection) {
    struct Case {
        const char* fileName;  // UTF-8, as on disk
        const char* nameLine;  // its Windows-1251 form on the wire
        std::size_t size;
    };
    const Case cases[] = {
        {"empty.bin", "empty.bin", 0},
        {"one.bin", "one.bin", 1},
        {"piece.bin", "piece.bin", 32768},
        {"piece-and-one.bin", "piece-and-one.bin", 32769},
        {"\xD0\x81\xD0\xB6\xD0\xB8\xD0\xBA \xD1\x8F.txt", "\xA8\xE6\xE8\xEA \xFF.txt", 70000},
        {"large.bin", "large.bin", 3 * 1024 * 1024 + 5},
    };
    std::vector<std::string> files;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        files.push_back(dir_ / c.fileName);
        WriteFileBytes(files.back(), PatternBytes(c.size, static_cast<std::uint32_t>(c.size)));
        expected.push_back(
            TransferBytes(c.nameLine, PatternBytes(c.size, static_cast<std::uint32_t>(c.size))));
    }
    std::sort(expected.begin(), expected.end());
    ChildProcess cli(SendArgs(files));
    const std::vector<std::string> got = ReadTransfersSorted(std::size(cases));
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].size(), expected[i].size());
        EXPECT_TRUE(got[i] == expected[i]);
    }
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
    // Not a terminal: one plain line per file, in the files' order although several were
    // on their way at once, the summary, and no terminal controls.
    std::size_t at = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        at = cli.Err().find("sent " + file + ": ", at);
        ASSERT_NE(at, std::string::npos) << cli.Err();
    }
    EXPECT_EQ(std::count(cli.Err().begin(), cli.Err().end(), '\n'), std::size(cases) + 1)
        << cli.Err();
    EXPECT_NE(cli.Err().find("\n6 files sent: 3281271 bytes in "), std::string::npos) << cli.Err();
    EXPECT_EQ(cli.Err().find('\033'), std::string::npos);
    EXPECT_NE(cli.Err().find("sent " + files[5] + ": 3145733 bytes"), std::string::npos)
        << cli.Err();
    EXPECT_EQ(cli.Out(), "");
}

// The same bytes but for the name line: the window's carries the dialog's full path, ours
// the file's name, and the receiver keeps the last part of either.
TEST_F(SendCliTest, SendsTheSameBytesAsTheWindowButForTheNameLine) {
    const std::string path = dir_ / "same.bin";
    WriteFileBytes(path, PatternBytes(100000));

    TcpClient client;
    client.Port = listener_.Port();
    RecordingDisplay display("", "127.0.0.1");
    auto fromWindow = std::async(std::launch::async, [this] { return ReadOneTransferBytes(); });
    RunSendBatch({client, display, {}, nullptr, {}}, {path});
    const std::string windowBytes = fromWindow.get();

    ChildProcess cli(SendArgs({path}));
    const std::string cliBytes = ReadOneTransferBytes();
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
    ASSERT_EQ(windowBytes.rfind(path + "\r\n", 0), 0u);
    ASSERT_EQ(cliBytes.rfind("same.bin\r\n", 0), 0u);
    EXPECT_TRUE(cliBytes.substr(10) == windowBytes.substr(path.size() + 2));
}

// A peer that writes back while it reads: a sender that closed with that input unread would
// make the system answer with a reset, and the peer would lose the end of the body.
TEST(SendCliTalkingPeerTest, APeerThatWritesBackGetsTheWholeBody) {
    TempDir dir;
    const std::string path = dir / "ten.bin";
    const std::string body = PatternBytes(10 << 20);
    WriteFileBytes(path, body);
    for (const bool cli : {false, true}) {
        SCOPED_TRACE(cli ? "lanfile-cli send" : "the window's sender");
        const std::string expected = (cli ? "ten.bin" : path) + "\r\n" + SizeField(10 << 20) + body;
        CapturingPeer peer(std::string(64 << 10, 'w'));
        if (cli) {
            ChildProcess sender(
                {CliPath(), "send", "127.0.0.1", "--port", std::to_string(peer.Port()), path});
            EXPECT_EQ(sender.Wait(), 0) << sender.Err();
        } else {
            TcpClient client;
            client.Port = peer.Port();
            RecordingDisplay display("", "127.0.0.1");
            RunSendBatch({client, display, {}, nullptr, {}}, {path});
        }
        const std::string received = peer.Bytes();
        EXPECT_EQ(received.size(), expected.size());
        EXPECT_TRUE(received == expected);
    }
}

// The name line is the file's name, not where it lies on the sender (which tells the
// receiver nothing it needs); --name names an ordinary file too.
TEST_F(SendCliTest, TheNameLineCarriesTheFilesNameNotItsPath) {
    ::mkdir((dir_ / "sub").c_str(), 0700);
    WriteFileBytes(dir_ / "a.txt", "abc");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* nameLine;
    };
    // clang-format off
    const Case cases[] = {
        {"relative",      {"../a.txt"},                       "a.txt"},
        {"absolute",      {dir_ / "a.txt"},                   "a.txt"},
        {"through a dot", {"./../sub/../a.txt"},              "a.txt"},
        {"--name",        {"../a.txt", "--name", "b.bin"},    "b.bin"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess::Options options;
        options.workingFolder = dir_ / "sub";
        ChildProcess cli(SendArgs(c.args), options);
        EXPECT_EQ(ReadOneTransferBytes(), TransferBytes(c.nameLine, "abc"));
        EXPECT_EQ(cli.Wait(), 0) << cli.Err();
    }
}

TEST_F(SendCliTest, AFileThatCannotBeOpenedFailsAloneAndTheOthersStillGo) {
    WriteFileBytes(dir_ / "first", "1");
    WriteFileBytes(dir_ / "third", "333");
    ChildProcess cli(SendArgs({dir_ / "first", dir_ / "missing", dir_.Path(), dir_ / "third"}));
    EXPECT_EQ(ReadTransfersSorted(2), (std::vector<std::string>{TransferBytes("first", "1"),
                                                                TransferBytes("third", "333")}));
    EXPECT_EQ(cli.Wait(), 1);
    // The file that cannot be opened and the folder cost no connection at all.
    EXPECT_LT(listener_.Accept(0), 0);
    EXPECT_NE(cli.Err().find("failed " + dir_ / "missing" + ": Cannot open file " +
                             dir_ / "missing" + "\n"),
              std::string::npos)
        << cli.Err();
    EXPECT_NE(cli.Err().find("failed " + dir_.Path() + ": is a folder\n"), std::string::npos)
        << cli.Err();
    EXPECT_NE(cli.Err().find("sent " + dir_ / "third"), std::string::npos) << cli.Err();
    EXPECT_NE(cli.Err().find("2 of 4 files sent, 2 not sent: 4 bytes in "), std::string::npos)
        << cli.Err();
}

TEST(SendCliFailureTest, AConnectionThatFailsFailsEveryFileWithTheSocketErrorText) {
    TempDir dir;
    WriteFileBytes(dir / "a", "a");
    WriteFileBytes(dir / "b", "b");
    RefusingPort port;
    struct Case {
        const char* name;
        const char* host;
        std::string text;  // after "failed <path>", on one line
    };
    // The text's CR LF is shown as a space: one line per failure.
    // clang-format off
    const Case cases[] = {
        {"refused",      "127.0.0.1",            ": Socket Error # 10061 Connection refused.\n"},
        // The table has no words for the lookup's number: the system's follow. The empty
        // name fails inside the lookup, whatever this machine's resolver would answer.
        {"no host name", "",                     ": Socket Error # 11001 Name or service not known\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess cli({CliPath(), "send", c.host, "--port", std::to_string(port.Port()),
                          dir / "a", dir / "b"});
        EXPECT_EQ(cli.Wait(), 1);
        EXPECT_NE(cli.Err().find("failed " + dir / "a" + c.text), std::string::npos) << cli.Err();
        EXPECT_NE(cli.Err().find("failed " + dir / "b" + c.text), std::string::npos) << cli.Err();
        EXPECT_EQ(cli.Err().find('\r'), std::string::npos);
    }
}

// A listener whose accept queue is full drops every further SYN, as a host that drops
// packets does: the connect waits until --connect-timeout, then fails with 10060.
TEST(SendCliFailureTest, AConnectThatGetsNoAnswerEndsAtTheConnectTimeout) {
    TempDir dir;
    WriteFileBytes(dir / "a", "a");
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 0), 0);
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    const int filler = RawConnect(port);  // fills the queue of one; never accepted

    ChildProcess cli({CliPath(), "send", "127.0.0.1", "--port", std::to_string(port),
                      "--connect-timeout", "0.3", dir / "a"});
    // Without the time-out the system's own would take minutes: the wait here is far less.
    EXPECT_EQ(cli.Wait(15000), 1);
    EXPECT_NE(
        cli.Err().find("failed " + dir / "a" + ": Socket Error # 10060 Connection timed out.\n"),
        std::string::npos)
        << cli.Err();
    ::close(filler);
    ::close(listening);
}

TEST(SendCliNetcatTest, NetcatReceivesTheWireFormat) {
    const std::string nc = FindProgram("nc");
    if (nc.empty()) GTEST_SKIP() << "SKIPPED: netcat (nc) is not installed";
    TempDir dir;
    const std::string body = PatternBytes(200000);
    WriteFileBytes(dir / "for-netcat.bin", body);

    // netcat cannot be asked which port it got: take a free one from the system, and send
    // once netcat listens on it.
    int port = 0;
    {
        RawListener probe;
        port = probe.Port();
    }
    ChildProcess netcat({nc, "-l", "127.0.0.1", std::to_string(port)});
    ASSERT_TRUE(WaitListening("", port)) << "netcat did not listen: " << netcat.Err();
    // netcat closes once it has written everything out, and the sender waits for that close:
    // its output is read meanwhile.
    auto sender = std::async(std::launch::async, [&] {
        ChildProcess cli({CliPath(), "send", "127.0.0.1", "--port", std::to_string(port),
                          dir / "for-netcat.bin"});
        return std::pair<int, std::string>{cli.Wait(), cli.Err()};
    });
    EXPECT_EQ(netcat.Wait(), 0) << netcat.Err();
    const auto [status, err] = sender.get();
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find("sent " + dir / "for-netcat.bin"), std::string::npos) << err;
    const std::string expected = TransferBytes("for-netcat.bin", body);
    EXPECT_EQ(netcat.Out().size(), expected.size());
    EXPECT_TRUE(netcat.Out() == expected);
}

TEST(SendCliTerminalTest, OnATerminalABarIsDrawnAndReplacedByTheResultLine) {
    TempDir dir;
    WriteFileBytes(dir / "bar.bin", PatternBytes(1000000));
    RawListener listener;
    ChildProcess::Options options;
    options.stderrIsTerminal = true;
    ChildProcess cli({CliPath(), "send", "127.0.0.1", "--port", std::to_string(listener.Port()),
                      dir / "bar.bin"},
                     options);
    const int fd = listener.Accept(30000);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(RawReadAll(fd).size(), std::string("bar.bin").size() + 2 + 4 + 1000000);
    ::close(fd);
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
    const std::string& screen = cli.Err();
    EXPECT_NE(screen.find("\r\033[K"), std::string::npos) << screen;
    EXPECT_NE(screen.find("] "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" left"), std::string::npos) << screen;
    // The last thing on the screen is the result line (the terminal turns LF into CR LF).
    const std::string tail = "\r\033[Ksent " + dir / "bar.bin" + ": 1000000 bytes in ";
    EXPECT_NE(screen.rfind(tail), std::string::npos) << screen;
}

// Ctrl+C in mid-send: the bar's line ends, every file on its way is reported as not sent
// (in --json too), each peer gets a reset rather than an orderly end, and the exit status is
// 130.
TEST(SendCliTerminalTest, CtrlCEndsTheBarsLineReportsTheFilesAndExits130) {
    TempDir dir;
    const std::string first = dir / "first.bin";
    const std::string second = dir / "second.bin";
    for (const std::string& path : {first, second}) {
        WriteFileBytes(path, "");
        ASSERT_EQ(::truncate(path.c_str(), 256 << 20), 0);  // more than the socket buffers hold
    }
    RawListener listener;
    ChildProcess::Options options;
    options.stderrIsTerminal = true;
    ChildProcess cli({CliPath(), "send", "127.0.0.1", "--port", std::to_string(listener.Port()),
                      "--json", first, second},
                     options);
    const int fd = listener.Accept(30000);
    ASSERT_GE(fd, 0);
    // The peer reads nothing: both senders stall in mid-body, the first one's bar shown.
    ASSERT_NE(cli.WaitForStderr(" left"), std::string::npos) << cli.Err();
    const int other = listener.Accept(30000);
    ASSERT_GE(other, 0);
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 130);
    const std::string end = "\r\033[Kfailed " + first + ": interrupted\r\nfailed " + second +
                            ": interrupted\r\ninterrupted: 0 of 2 files sent\r\n";
    ASSERT_GE(cli.Err().size(), end.size());
    EXPECT_EQ(cli.Err().substr(cli.Err().size() - end.size()), end);
    EXPECT_EQ(std::count(cli.Out().begin(), cli.Out().end(), '\n'), 2) << cli.Out();
    EXPECT_NE(cli.Out().find("\"ok\":false,\"confirmed\":false,\"error\":\"interrupted\"}\n"),
              std::string::npos)
        << cli.Out();
    // Each reads what was in flight, then the reset.
    for (const int connection : {fd, other}) {
        std::string buffer(1 << 20, '\0');
        ssize_t n = 0;
        while ((n = ::recv(connection, buffer.data(), buffer.size(), 0)) > 0) {
        }
        EXPECT_EQ(n, -1);
        EXPECT_EQ(errno, ECONNRESET);
        ::close(connection);
    }
}

TEST(CliUsageTest, VersionHelpAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* inOutput;
    };
    const std::string help = "Run 'lanfile-cli --help' for more information.";
    // clang-format off
    const Case cases[] = {
        {{"--version"},                                  0, "lanfile-cli " LANFILE_VERSION " (network layer 8.0.25)\n"},
        {{"-V"},                                         0, "lanfile-cli " LANFILE_VERSION " (network layer 8.0.25)\n"},
        {{"--help"},                                     0, "send"},
        {{"send", "--help"},                             0, "--connect-timeout"},
        {{"receive", "--help"},                          0, "--existing"},
        {{},                                             2, "A subcommand is required"},
        {{"-q"},                                         2, "A subcommand is required"},
        {{"-v"},                                         2, "-v"},
        {{"frobnicate"},                                 2, "frobnicate"},
        {{"send", "127.0.0.1"},                          2, "FILE is required"},
        {{"send", "127.0.0.1", "x", "--port", "0"},      2, "--port"},
        {{"send", "127.0.0.1", "x", "--port", "65536"},  2, "--port"},
        {{"send", "127.0.0.1", "x", "--port", "many"},   2, "--port"},
        {{"send", "127.0.0.1", "-", "-"},                2, "'-' (standard input) can be given once"},
        {{"send", "127.0.0.1", "x", "--connect-timeout", "0"}, 2, "--connect-timeout"},
        {{"send", "127.0.0.1", "x", "--confirm-timeout", "-1"}, 2, "--confirm-timeout"},
        {{"send", "127.0.0.1", "x", "--stall-timeout", "0"},   2, "--stall-timeout"},
        {{"send", "127.0.0.1", "x", "--parallel", "0"},        2, "--parallel"},
        {{"send", "127.0.0.1", "x", "--parallel", "65"},       2, "--parallel"},
        {{"send", "127.0.0.1:0", "x"},                   2, "the port must be a number from 1 to 65535"},
        {{"send", "[host]:5002", "x"},                   2, "only an IPv4 address can stand in brackets"},
        {{"send", "127.0.0.1", "x", "--bogus"},          2, "--bogus"},
        {{"receive", "/no/such/folder"},                 2, "Directory does not exist"},
        {{"receive", "--count", "0"},                    2, "--count"},
        {{"receive", "--once", "--count", "2"},          2, "excludes"},
        {{"receive", "--allow", "10.0.0.0/33"},          2, "10.0.0.0/33"},
        {{"receive", "--allow", "somehost"},             2, "somehost"},
        {{"receive", "--existing", "merge"},             2, "--existing"},
        {{"peers", "--bogus"},                           2, "--bogus"},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& arg : c.args) joined += arg + " ";
        SCOPED_TRACE(joined);
        std::vector<std::string> args = {CliPath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildProcess cli(args);
        EXPECT_EQ(cli.Wait(), c.status);
        EXPECT_NE((cli.Out() + cli.Err()).find(c.inOutput), std::string::npos)
            << cli.Out() << cli.Err();
        if (c.status == 2) {
            EXPECT_EQ(cli.Out(), "");
            EXPECT_NE(cli.Err().find("lanfile-cli: "), std::string::npos) << cli.Err();
            EXPECT_NE(cli.Err().find(help), std::string::npos) << cli.Err();
        }
    }
}

}  // namespace
