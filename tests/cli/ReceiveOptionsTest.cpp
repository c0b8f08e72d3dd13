/*
 * Runs the command-line receiver as a child process and checks what its options change: when it
 * ends by itself, which addresses it takes files from, what becomes of a file already there, and
 * how it reports on standard output and on a terminal. A test starts the receiver, learns its port
 * from standard error, connects over loopback with hand-made transfer bytes, and then compares the
 * report, the folder and the exit status. Connections are served independently, so tests wait for
 * the report of one transfer before they start the next where the order matters. The test with two
 * network namespaces uses the real sender instead.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "CliJsonTest.h"
#include "CliPath.h"
#include "SystemSupport.h"
#include "TestSupport.h"

namespace {

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator gives no fixed order, so the names are sorted by byte. A space sorts
    // before a dot, which is why "a (1).txt" comes ahead of "a.txt" in the expected listings.
    std::sort(names.begin(), names.end());
    return names;
}

// A connection to 127.0.0.1:port from the local address `from` (any 127.x.y.z is ours).
int ConnectFrom(const std::string& from, int port) {
    // The local port stays zero in the bind, so the system picks a free one and only the address
    // is fixed. A failure is recorded but does not end the test; the descriptor is returned all
    // the same and the caller closes it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ADD_FAILURE() << "cannot bind to " << from << ": " << std::strerror(errno);
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        ADD_FAILURE() << "cannot connect to port " << port << ": " << std::strerror(errno);
    }
    return fd;
}

// Sends one whole connection. The close right after the write is what ends the transfer for the
// receiver, so bytes that fall short of the announced size make a transfer that was cut off.
void SendFrom(const std::string& from, int port, const std::string& bytes) {
    const int fd = ConnectFrom(from, port);
    EXPECT_TRUE(RawWrite(fd, bytes));
    ::close(fd);
}

// From an address the receiver refuses at the accept: its reset may come before the bytes
// go, so the write may fail.
void SendFromRefused(const std::string& from, int port, const std::string& bytes) {
    const int fd = ConnectFrom(from, port);
    RawWrite(fd, bytes);
    ::close(fd);
}

// `lanfile-cli receive FOLDER --port 0 ARGS...`, started and waited for.
class Receiver {
  public:
    // Waits for the end of the start-up line, which comes after the port number, so that the
    // number is complete when it is parsed. If the receiver does not start, the failure is
    // recorded and the port stays 0.
    Receiver(const TempDir& folder, const std::vector<std::string>& args) : folder_(folder) {
        std::vector<std::string> all = {CliPath(), "receive", folder.Path(), "--port", "0"};
        all.insert(all.end(), args.begin(), args.end());
        process_ = std::make_unique<ChildProcess>(all);
        const std::string mark = "receiving on port ";
        if (process_->WaitForStderr(" into " + folder.Path() + "/\n") == std::string::npos) {
            ADD_FAILURE() << "the receiver did not start: " << process_->Err();
            return;
        }
        const std::string& err = process_->Err();
        port_ = std::stoi(err.substr(err.find(mark) + mark.size()));
    }

    int Port() const { return port_; }
    ChildProcess& Process() { return *process_; }
    // Waits for the next line on standard output and returns it without its end.
    std::string NextLine() {
        // The wait gives the offset just past the newline. That offset becomes the start of the
        // next search, so each call hands out a new line, and the newline itself is left off by
        // the -1.
        const std::size_t end = process_->WaitForStdout("\n", seen_);
        if (end == std::string::npos) {
            ADD_FAILURE() << "no line came: " << process_->Out();
            return {};
        }
        std::string line = process_->Out().substr(seen_, end - seen_ - 1);
        seen_ = end;
        return line;
    }
    std::string In(const std::string& name) const { return folder_ / name; }

  private:
    // Only a reference is kept, so the folder must be declared before the receiver and outlive it.
    const TempDir& folder_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    // Standard output up to this offset has been handed out by NextLine.
    std::size_t seen_ = 0;
};

// --once and --count end the receiver by themselves; a connection that brings no name line
// (a port probe) does not count.
TEST(ReceiveCountTest, OnceAndCountExitWhenTheirTransfersAreDone) {
    const std::string good = TransferBytes("good.txt", "hello");
    const std::string cut = "cut.txt\r\n" + SizeField(100) + "short";
    // An empty string makes a connection that closes without sending a byte.
    const std::string probe;
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> transfers;
        // The exit status: 0 when the counted transfers all succeeded, 1 when one of them failed.
        // A failed transfer still counts, so cut and good together complete a count of two and end
        // with 1.
        int status;
    };
    // clang-format off
    const Case cases[] = {
        {{"--once"},          {good},               0},
        {{"--once"},          {probe, good},        0},
        {{"--once"},          {cut},                1},
        {{"--count", "2"},    {good, probe, good},  0},
        {{"--count", "2"},    {cut, good},          1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + " with " + std::to_string(c.transfers.size()) +
                     " connections");
        TempDir folder;
        Receiver receiver(folder, c.args);
        for (const std::string& transfer : c.transfers) {
            SendFrom("127.0.0.1", receiver.Port(), transfer);
            // The probe gets a report line too, although it does not count. Waiting for the line
            // before the next connection keeps the transfers in the order of the table.
            EXPECT_NE(receiver.NextLine(), "");
        }
        // No signal is sent here: the receiver has to end on its own once the count is reached.
        EXPECT_EQ(receiver.Process().Wait(20000), c.status) << receiver.Process().Err();
    }
}

TEST(ReceiveCountTest, AStopSignalBeforeTheCountIsReachedIsItsExitStatus) {
    TempDir folder;
    Receiver receiver(folder, {"--count", "2"});
    SendFrom("127.0.0.1", receiver.Port(), TransferBytes("one.txt", "1"));
    EXPECT_EQ(receiver.NextLine(), "received " + receiver.In("one.txt") + ": 1 bytes");
    receiver.Process().Signal(SIGINT);
    // 130 is 128 plus 2, the number of SIGINT. A receiver without a count ends with 0 on a stop
    // signal; here one of two transfers is still due, so the status tells that the count was not
    // reached.
    EXPECT_EQ(receiver.Process().Wait(20000), 130);
}

// A peer outside the list is closed on before a byte of it is read, and reported.
TEST(ReceiveAllowTest, APeerFromAnAddressOutsideTheListIsRefused) {
    struct Case {
        std::vector<std::string> allow;
        const char* from;
        bool taken;
    };
    // clang-format off
    const Case cases[] = {
        {{"--allow", "127.0.0.1"},                            "127.0.0.1", true},
        {{"--allow", "127.0.0.1"},                            "127.0.0.2", false},
        {{"--allow", "127.0.0.0/8"},                          "127.0.0.2", true},
        {{"--allow", "127.0.0.0/31"},                         "127.0.0.2", false},
        {{"--allow", "10.0.0.0/8", "--allow", "127.0.0.2"},   "127.0.0.2", true},
        {{"--allow", "0.0.0.0/0"},                            "127.0.0.3", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allow[1] + std::string(" from ") + c.from);
        TempDir folder;
        Receiver receiver(folder, c.allow);
        // The socket is kept open, unlike in SendFrom, and only its sending direction is shut
        // down. The receiver sees the end of the input, and the test can still read the receiver's
        // close as the end of the stream.
        const int fd = ConnectFrom(c.from, receiver.Port());
        ASSERT_TRUE(RawWrite(fd, TransferBytes("in.txt", "payload")));
        ::shutdown(fd, SHUT_WR);
        if (c.taken) {
            EXPECT_EQ(receiver.NextLine(), "received " + receiver.In("in.txt") + ": 7 bytes");
            EXPECT_EQ(ReadFileBytes(receiver.In("in.txt")), "payload");
        } else {
            EXPECT_EQ(receiver.NextLine(), std::string("refused ") + c.from + ": not allowed");
            // An empty snapshot shows that the refused transfer left no file behind.
            EXPECT_EQ(SnapshotFolder(folder.Path()), "");
        }
        EXPECT_EQ(RawReadAll(fd), "");  // closed by the receiver either way
        ::close(fd);
        receiver.Process().Signal(SIGTERM);
        EXPECT_EQ(receiver.Process().Wait(20000), 0);
    }
}

// Each --allow takes one value, so that the folder may follow: `receive --allow NET FOLDER`.
TEST(ReceiveAllowTest, TheFolderMayFollowTheAllowList) {
    TempDir folder;
    ChildProcess receiver({CliPath(), "receive", "--port", "0", "--allow", "127.0.0.1", "--allow",
                           "10.0.0.0/24", folder.Path()});
    ASSERT_NE(receiver.WaitForStderr(" into " + folder.Path() + "/\n"), std::string::npos)
        << receiver.Err();
    const std::string& err = receiver.Err();
    // The 8 is the length of "on port ", so parsing starts at the first digit and stops at the
    // first character that is no digit.
    const int port = std::stoi(err.substr(err.find("on port ") + 8));
    SendFrom("127.0.0.1", port, TransferBytes("in.txt", "payload"));
    ASSERT_NE(receiver.WaitForStdout("\n"), std::string::npos) << receiver.Err();
    // The slash binds tighter than the plus, so the folder and the name are joined into a path
    // before the text around them is added.
    EXPECT_EQ(receiver.Out(), "received " + folder / "in.txt" + ": 7 bytes\n");
    receiver.Signal(SIGTERM);
    EXPECT_EQ(receiver.Wait(20000), 0);
}

// The same between two hosts: the receiver in B takes A's address only; a sender on B
// itself is another address and is refused.
TEST(ReceiveAllowTest, BetweenTwoHostsOnlyTheAllowedHostsFileLands) {
    if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED: needs root for network namespaces";
    // Declared before the folders and the child processes, so it is destroyed last, after the
    // processes that run inside its namespaces.
    NetnsPair hosts;
    if (!hosts.Error().empty()) GTEST_SKIP() << "SKIPPED: " << hosts.Error();
    TempDir folder;
    TempDir source;
    WriteFileBytes(source / "from-a.txt", "A");
    WriteFileBytes(source / "from-b.txt", "B");
    ChildProcess receiver(NetnsPair::In(
        hosts.NameB(), {CliPath(), "receive", folder.Path(), "--allow", NetnsPair::kAddressA}));
    // Neither side is given a port here, so both use the default one. Each namespace has its own
    // ports, so a receiver on the host does not get in the way.
    ASSERT_NE(receiver.WaitForStderr("receiving on port 5002"), std::string::npos)
        << receiver.Err();

    ChildProcess fromA(NetnsPair::In(
        hosts.NameA(), {CliPath(), "send", NetnsPair::kAddressB, source / "from-a.txt"}));
    EXPECT_EQ(fromA.Wait(), 0) << fromA.Err();
    ASSERT_NE(receiver.WaitForStdout("\n"), std::string::npos);
    ChildProcess fromB(
        NetnsPair::In(hosts.NameB(), {CliPath(), "send", "127.0.0.1", source / "from-b.txt"}));
    fromB.Wait();  // the sender cannot tell: it has handed every byte to the system
    ASSERT_NE(receiver.WaitForStdout("refused 127.0.0.1: not allowed\n"), std::string::npos)
        << receiver.Out();
    // The whole output is compared, so a further line, such as one for a second file stored, would
    // fail the test.
    EXPECT_EQ(receiver.Out(),
              "received " + folder / "from-a.txt" + ": 1 bytes\nrefused 127.0.0.1: not allowed\n");
    EXPECT_TRUE(FileExists(folder / "from-a.txt"));
    EXPECT_FALSE(FileExists(folder / "from-b.txt"));
    receiver.Signal(SIGTERM);
    EXPECT_EQ(receiver.Wait(20000), 0);
}

// --existing: what becomes of a file that is there under the incoming name.
TEST(ReceiveExistingTest, ReplaceKeepAndRenameAsOneTable) {
    struct Case {
        const char* policy;
        const char* incoming;
        std::vector<std::string> there;  // files there before, each holding "old"
        // Written without the folder, which differs on each run. "received a.txt: 3 bytes" is
        // split at its first space and becomes "received FOLDER/a.txt: 3 bytes". The refusal line
        // has its file name in the same place, so one rule serves both.
        const char* line;                // the folder goes after its first word
        // The rename rows show where the number goes: before the last extension, so x.tar.gz
        // becomes "x.tar (1).gz", and at the end for a name without one. The leading dot of
        // .profile starts no extension. The lowest free number is taken: with (1) there already,
        // the file becomes (2).
        std::string folderAfter;         // name=contents; ... of every file, sorted
    };
    // clang-format off
    const Case cases[] = {
        {"replace", "a.txt",   {"a.txt"},              "received a.txt: 3 bytes",       "a.txt=new"},
        {"keep",    "a.txt",   {"a.txt"},              "refused a.txt: a file of that name is there (--existing keep)",
                                                                                         "a.txt=old"},
        {"keep",    "b.txt",   {"a.txt"},              "received b.txt: 3 bytes",       "a.txt=old b.txt=new"},
        {"rename",  "a.txt",   {"a.txt"},              "received a (1).txt: 3 bytes",   "a (1).txt=new a.txt=old"},
        {"rename",  "a.txt",   {"a.txt", "a (1).txt"}, "received a (2).txt: 3 bytes",
                                                           "a (1).txt=old a (2).txt=new a.txt=old"},
        {"rename",  "a.txt",   {},                     "received a.txt: 3 bytes",       "a.txt=new"},
        {"rename",  "README",  {"README"},             "received README (1): 3 bytes",  "README=old README (1)=new"},
        {"rename",  ".profile", {".profile"},          "received .profile (1): 3 bytes", ".profile=old .profile (1)=new"},
        {"rename",  "x.tar.gz", {"x.tar.gz"},          "received x.tar (1).gz: 3 bytes", "x.tar (1).gz=new x.tar.gz=old"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.policy) + " " + c.incoming);
        TempDir folder;
        for (const std::string& name : c.there) WriteFileBytes(folder / name, "old");
        Receiver receiver(folder, {"--existing", c.policy});
        // The incoming contents differ from the "old" of the files already there, so the listing
        // afterwards tells which of them was replaced, kept or added.
        SendFrom("127.0.0.1", receiver.Port(), TransferBytes(c.incoming, "new"));
        const std::string line = c.line;
        const std::size_t space = line.find(' ');
        EXPECT_EQ(receiver.NextLine(),
                  line.substr(0, space + 1) + folder.Path() + "/" + line.substr(space + 1));
        std::vector<std::string> files;
        for (const std::string& name : ListFolder(folder.Path())) {
            files.push_back(name + "=" + ReadFileBytes(folder / name));
        }
        std::string after;
        // Joins the entries with single spaces and none at the front, as in the table.
        for (const std::string& file : files) after += (after.empty() ? "" : " ") + file;
        EXPECT_EQ(after, c.folderAfter);
        receiver.Process().Signal(SIGTERM);
        EXPECT_EQ(receiver.Process().Wait(20000), 0);
    }
}

// With rename, two receives of one name at once both land: each takes the first free name
// when it is whole.
TEST(ReceiveExistingTest, TwoReceivesOfOneNameAtOnceBothLandWithRename) {
    TempDir folder;
    Receiver receiver(folder, {"--existing", "rename"});
    // The two bodies differ in length and contents, so a mix-up of the two files would show in the
    // comparisons at the end.
    const std::string first = PatternBytes(100000, 1);
    const std::string second = PatternBytes(50000, 2);
    const int slow = ConnectFrom("127.0.0.1", receiver.Port());
    // Only 1000 of the 100000 bytes go out at first, which holds this transfer open while the
    // other one runs to its end. The two paths differ, one in Windows form and one in Unix form,
    // but both come down to the name same.bin.
    ASSERT_TRUE(
        RawWrite(slow, "C:\\one\\same.bin\r\n" + SizeField(100000) + first.substr(0, 1000)));
    SendFrom("127.0.0.1", receiver.Port(), TransferBytes("/two/same.bin", second));
    EXPECT_EQ(receiver.NextLine(), "received " + folder / "same.bin" + ": 50000 bytes");
    ASSERT_TRUE(RawWrite(slow, first.substr(1000)));
    ::close(slow);
    // The transfer that began first gets the number, because the name is chosen at the end of a
    // transfer and same.bin was taken by then.
    EXPECT_EQ(receiver.NextLine(), "received " + folder / "same (1).bin" + ": 100000 bytes");
    EXPECT_TRUE(ReadFileBytes(folder / "same.bin") == second);
    EXPECT_TRUE(ReadFileBytes(folder / "same (1).bin") == first);
    receiver.Process().Signal(SIGTERM);
    EXPECT_EQ(receiver.Process().Wait(20000), 0);
}

// --json: one object per transfer on standard output; the lines go to standard error.
// (A transfer cut off by the stop is reported as "stopped": ReceiveCliStopTest.)
TEST(ReceiveJsonTest, OneObjectPerTransferWithPeerNamePathBytesOkAndError) {
    TempDir folder;
    WriteFileBytes(folder / "report.txt", "old");
    // The options are combined on purpose, so that one run yields a renamed file, a cut transfer,
    // a refused peer and a timeout. The idle limit of half a second keeps the wait for the last of
    // these short.
    Receiver receiver(folder, {"--json", "--allow", "127.0.0.1", "--existing", "rename",
                               "--idle-timeout", "0.5"});
    const int port = receiver.Port();
    SendFrom("127.0.0.1", port, TransferBytes("C:\\docs\\report.txt", "hello"));
    // With --json a line of standard output is one object. The text is dropped here and parsed
    // below; the wait matters because it fixes the order of the objects.
    receiver.NextLine();
    SendFrom("127.0.0.1", port, "cut.txt\r\n" + SizeField(100) + "short");
    receiver.NextLine();
    SendFromRefused("127.0.0.2", port, "x");
    receiver.NextLine();
    // A body that goes quiet past --idle-timeout: a socket error's text, on one line.
    const int quiet = ConnectFrom("127.0.0.1", port);
    // The connection stays open after 4 of the 100 bytes, so the transfer can fail only by the
    // idle limit and not by a close from the peer.
    ASSERT_TRUE(RawWrite(quiet, "quiet.bin\r\n" + SizeField(100) + "some"));
    receiver.NextLine();  // once the bound has run out
    ::close(quiet);
    receiver.Process().Signal(SIGTERM);
    EXPECT_EQ(receiver.Process().Wait(20000), 0);

    bool skipped = false;
    const std::string parsed =
        ParseJsonLines(receiver.Process().Out(),
                       {"peer", "name", "path", "size", "bytes", "ok", "error"}, skipped);
    if (skipped) GTEST_SKIP() << "SKIPPED: python3 is not installed";
    // Holds the opening quote of the path value as well, so the expected texts below supply only
    // the closing one.
    const std::string in = "\"" + folder.Path() + "/";
    // The size is what the sender announced and bytes is what arrived, hence 100 and 5 for the cut
    // transfer. The name stays as it was sent, without its folders, while the path shows the
    // renamed file. For the refused peer name, path and size are null, since nothing was read from
    // it.
    EXPECT_EQ(parsed,
              "peer=\"127.0.0.1\" name=\"report.txt\" path=" + in +
                  "report (1).txt\" size=5 bytes=5 ok=true error=null\n"
                  "peer=\"127.0.0.1\" name=\"cut.txt\" path=" +
                  in +
                  "cut.txt\" size=100 bytes=5 ok=false error=\"Connection Closed Gracefully.\"\n"
                  "peer=\"127.0.0.2\" name=null path=null size=null bytes=0 ok=false error=\"not "
                  "allowed\"\n"
                  "peer=\"127.0.0.1\" name=\"quiet.bin\" path=" +
                  in +
                  "quiet.bin\" size=100 bytes=4 ok=false error=\"Socket Error # 10060 "
                  "Connection timed out.\"\n");
    // The newline in front makes the match start at the beginning of a line. The start-up line
    // comes first on standard error, so there is always one before it.
    EXPECT_NE(receiver.Process().Err().find("\nrefused 127.0.0.2: not allowed\n"),
              std::string::npos)
        << receiver.Process().Err();
    EXPECT_NE(receiver.Process().Err().find("\nfailed " + folder / "quiet.bin" +
                                            ": Socket Error # 10060 Connection timed out.\n"),
              std::string::npos)
        << receiver.Process().Err();
}

// On a terminal, each running transfer has a bar: its name, the bytes of the announced size
// and the rate; the bars are cleared before each result line.
TEST(ReceiveTerminalTest, ATransferShowsItsBarAboveWhichTheResultLineLands) {
    TempDir folder;
    ChildProcess::Options options;
    // Only standard error becomes a terminal, so the bars go there and the result lines still
    // arrive separately on standard output.
    options.stderrIsTerminal = true;
    ChildProcess receiver({CliPath(), "receive", folder.Path(), "--port", "0"}, options);
    // The newline is not part of this search, because the terminal turns it into a carriage return
    // and a newline.
    ASSERT_NE(receiver.WaitForStderr(" into "), std::string::npos) << receiver.Err();
    const std::string& err = receiver.Err();
    const int port = std::stoi(err.substr(err.find("on port ") + 8));
    const int fd = RawConnect(port);
    // Half of the announced body is sent and the connection kept open, so the bar stays on the
    // screen for the next two checks.
    ASSERT_TRUE(RawWrite(fd, "bar.bin\r\n" + SizeField(1000000) + PatternBytes(500000)));
    ASSERT_NE(receiver.WaitForStderr("bar.bin  "), std::string::npos) << receiver.Err();
    // 1000000 bytes divided by 1024 is 976.56, shown as 976.6 KiB. The two spaces after the name
    // in the check above match the bar and not a result line, where a colon follows the name.
    ASSERT_NE(receiver.WaitForStderr(" / 976.6 KiB  "), std::string::npos) << receiver.Err();
    ASSERT_TRUE(RawWrite(fd, PatternBytes(500000)));
    ::close(fd);
    ASSERT_NE(receiver.WaitForStdout("received " + folder / "bar.bin" + ": 1000000 bytes\n"),
              std::string::npos)
        << receiver.Out();
    // This sequence moves the cursor up one line, returns it to the first column and erases to the
    // end of the screen. One line up is enough because a single transfer has a single bar, which
    // ends in a line break of its own.
    ASSERT_NE(receiver.WaitForStderr("\033[1A\r\033[J"), std::string::npos) << receiver.Err();
    EXPECT_NE(receiver.Err().find("/s\r\n"), std::string::npos) << receiver.Err();
    receiver.Signal(SIGTERM);
    EXPECT_EQ(receiver.Wait(20000), 0);
}

}  // namespace
