#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "CliPath.h"
#include "TestSupport.h"

namespace {

// `lanfile-cli send` of standard input and of folders, into a raw listener.
class SendInputTest : public ::testing::Test {
  protected:
    std::vector<std::string> SendArgs(const std::vector<std::string>& rest) {
        std::vector<std::string> args = {CliPath(), "send", "127.0.0.1", "--port",
                                         std::to_string(listener_.Port())};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }

    std::string ReadOneTransferBytes() { return listener_.ReadOneTransfer(); }

    // No connection is waiting, or comes within `ms`.
    bool NoConnection(int ms = 0) {
        const int fd = listener_.Accept(ms);
        if (fd >= 0) ::close(fd);
        return fd < 0;
    }

    TempDir dir_;
    RawListener listener_;
};

// Standard input is read to its end before the connection is made, so that the size field
// is exact; the name line is --name, "stdin" without it.
TEST_F(SendInputTest, StandardInputFromAPipeIsSentWholeUnderItsName) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string piped;
        const char* nameLine;
    };
    // clang-format off
    const Case cases[] = {
        {"named",        {"-", "--name", "dir.tar"}, PatternBytes(300000), "dir.tar"},
        {"default name", {"-"},                      PatternBytes(70000),  "stdin"},
        {"empty pipe",   {"-"},                      "",                   "stdin"},
        {"/dev/stdin",   {"/dev/stdin", "--name", "x.bin"}, PatternBytes(40000), "x.bin"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess::Options options;
        options.stdinPipe = true;
        options.environment = {"TMPDIR=" + dir_.Path()};
        ChildProcess cli(SendArgs(c.args), options);
        ASSERT_TRUE(cli.WriteStdin(c.piped));
        // Nothing leaves while standard input is still open; the spool has no name.
        EXPECT_TRUE(NoConnection(200));
        EXPECT_EQ(SnapshotFolder(dir_.Path()), "");
        cli.CloseStdin();
        const std::string got = ReadOneTransferBytes();
        const std::string expected = TransferBytes(c.nameLine, c.piped);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        EXPECT_EQ(cli.Wait(), 0) << cli.Err();
        EXPECT_NE(cli.Err().find("sent " + c.args[0] + ": " + std::to_string(c.piped.size()) +
                                 " bytes in "),
                  std::string::npos)
            << cli.Err();
    }
}

// Standard input from a file is no pipe for the kernel to move from: read and written here.
TEST_F(SendInputTest, StandardInputFromAFileIsSpooledToo) {
    const std::string body = PatternBytes(3 << 20);
    WriteFileBytes(dir_ / "input", body);
    ChildProcess::Options options;
    options.stdinPath = dir_ / "input";
    ChildProcess cli(SendArgs({"-"}), options);
    EXPECT_TRUE(ReadOneTransferBytes() == TransferBytes("stdin", body));
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
}

// A FIFO cannot be sized either: it is spooled too, and sent under its full path.
TEST_F(SendInputTest, AFifoIsSpooledAndSentUnderItsPath) {
    const std::string fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ChildProcess cli(SendArgs({fifo}));
    const std::string body = PatternBytes(100000);
    {
        ChildProcess writer({"/bin/sh", "-c", "cat > \"$0\"", fifo}, [&] {
            ChildProcess::Options options;
            options.stdinPipe = true;
            return options;
        }());
        ASSERT_TRUE(writer.WriteStdin(body));
        writer.CloseStdin();
        EXPECT_EQ(writer.Wait(), 0);
    }
    EXPECT_TRUE(ReadOneTransferBytes() == TransferBytes(fifo, body));
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
}

// A spool that cannot be made or filled sends nothing at all.
TEST_F(SendInputTest, ASpoolThatFailsSendsNothing) {
    const std::string prlimit = FindProgram("prlimit");
    if (prlimit.empty()) GTEST_SKIP() << "SKIPPED: prlimit (util-linux) is not installed";
    struct Case {
        const char* what;
        std::vector<std::string> prefix;  // before the program
        std::string tmpdir;
        std::string line;
    };
    const std::string missing = dir_ / "missing";
    const Case cases[] = {
        {"no temporary folder",
         {},
         missing,
         "failed -: cannot spool into " + missing + ": No such file or directory\n"},
        // A file size limit makes the write fail as a full disk would.
        {"write fails",
         {prlimit, "--fsize=65536"},
         dir_.Path(),
         "failed -: cannot spool into " + dir_.Path() + ": File too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.prefix;
        const std::vector<std::string> send = SendArgs({"-", "--name", "never.bin"});
        args.insert(args.end(), send.begin(), send.end());
        ChildProcess::Options options;
        options.stdinPipe = true;
        options.environment = {"TMPDIR=" + c.tmpdir};
        ChildProcess cli(args, options);
        cli.WriteStdin(PatternBytes(300000));
        cli.CloseStdin();
        EXPECT_EQ(cli.Wait(), 1) << cli.Err();
        EXPECT_NE(cli.Err().find(c.line), std::string::npos) << cli.Err();
        EXPECT_TRUE(NoConnection());
        EXPECT_EQ(SnapshotFolder(dir_.Path()), "");
    }
}

TEST_F(SendInputTest, AFolderFailsUnlessRecursiveWhichSendsItsFilesInPathOrder) {
    const std::string tree = dir_ / "tree";
    for (const char* folder : {"tree", "tree/b", "tree/b/deep", "tree/empty", "elsewhere"}) {
        ASSERT_EQ(::mkdir((dir_ / folder).c_str(), 0700), 0);
    }
    WriteFileBytes(dir_ / "tree/z.txt", "z");
    WriteFileBytes(dir_ / "tree/a.txt", "a");
    WriteFileBytes(dir_ / "tree/b/deep/c.bin", PatternBytes(40000));
    WriteFileBytes(dir_ / "tree/b.txt", "b.txt");
    WriteFileBytes(dir_ / "elsewhere/not-sent", "x");
    // A folder reached through a link is not entered: no loops, nothing from outside.
    ASSERT_EQ(::symlink((dir_ / "elsewhere").c_str(), (dir_ / "tree/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir_ / "tree/fifo").c_str(), 0600), 0);

    {
        ChildProcess cli(SendArgs({tree}));
        EXPECT_EQ(cli.Wait(), 1);
        EXPECT_NE(cli.Err().find("failed " + tree + ": is a folder\n"), std::string::npos)
            << cli.Err();
        EXPECT_TRUE(NoConnection());
    }

    ChildProcess cli(SendArgs({"-r", tree}));
    // Byte order of the paths: "b.txt" < "b/..." since '.' < '/'.
    const char* order[] = {"tree/a.txt", "tree/b.txt", "tree/b/deep/c.bin", "tree/z.txt"};
    for (const char* file : order) {
        SCOPED_TRACE(file);
        // The name line is the full path, as the window sends it.
        EXPECT_EQ(ReadOneTransferBytes(), TransferBytes(dir_ / file, ReadFileBytes(dir_ / file)));
    }
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
    EXPECT_TRUE(NoConnection());
    EXPECT_NE(cli.Err().find("4 files sent: 40007 bytes in "), std::string::npos) << cli.Err();
}

}  // namespace
