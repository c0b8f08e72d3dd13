#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// A FIFO cannot be sized either: it is spooled too, and sent under its name.
TEST_F(SendInputTest, AFifoIsSpooledAndSentUnderItsName) {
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
    EXPECT_TRUE(ReadOneTransferBytes() == TransferBytes("fifo", body));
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
    ASSERT_EQ(::mkfifo((dir_ / "tree/fifo").c_str(), 0600), 0);

    {
        ChildProcess cli(SendArgs({tree}));
        EXPECT_EQ(cli.Wait(), 1);
        EXPECT_NE(cli.Err().find("failed " + tree + ": is a folder\n"), std::string::npos)
            << cli.Err();
        EXPECT_TRUE(NoConnection());
    }

    // One at a time, so that they arrive in the order they start.
    ChildProcess cli(SendArgs({"-r", tree, "--parallel", "1"}));
    // Byte order of the paths: "b.txt" < "b/..." since '.' < '/'.
    const char* order[] = {"a.txt", "b.txt", "b/deep/c.bin", "z.txt"};
    for (const char* file : order) {
        SCOPED_TRACE(file);
        // The name line is the path below the folder given; the receiver keeps its last part.
        EXPECT_EQ(ReadOneTransferBytes(), TransferBytes(file, ReadFileBytes(tree + "/" + file)));
    }
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
    EXPECT_TRUE(NoConnection());
    EXPECT_NE(cli.Err().find("4 files sent: 40007 bytes in "), std::string::npos) << cli.Err();
}

// Inside a folder a symbolic link is skipped and said so, unless -L, which sends what it
// points at under the link's own name; a loop of links is walked once. A link named on the
// command line is what it names.
TEST_F(SendInputTest, LinksInsideAFolderAreSkippedUnlessDereferenced) {
    for (const char* folder : {"tree", "tree/sub", "elsewhere"}) {
        ASSERT_EQ(::mkdir((dir_ / folder).c_str(), 0700), 0);
    }
    WriteFileBytes(dir_ / "tree/plain.txt", "plain");
    WriteFileBytes(dir_ / "elsewhere/far.txt", "far");
    WriteFileBytes(dir_ / "outside.txt", "outside");
    ASSERT_EQ(::symlink("../outside.txt", (dir_ / "tree/to-file").c_str()), 0);
    ASSERT_EQ(::symlink("../elsewhere", (dir_ / "tree/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("..", (dir_ / "tree/sub/up").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir_ / "tree/dangling").c_str()), 0);
    const std::string skipped = ": a symbolic link; -L sends what it points at\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> arrived;  // transfers, sorted
        std::vector<std::string> lines;    // on standard error, in this order
    };
    const Case cases[] = {
        {"without -L",
         {"-r", dir_ / "tree"},
         0,
         {TransferBytes("plain.txt", "plain")},
         {"skipped " + dir_ / "tree/dangling" + skipped, "sent " + dir_ / "tree/plain.txt",
          "skipped " + dir_ / "tree/sub/up" + skipped, "skipped " + dir_ / "tree/to-file" + skipped,
          "skipped " + dir_ / "tree/to-folder" + skipped, "1 file sent, 4 skipped: 5 bytes"}},
        {"with -L",
         {"-r", "-L", dir_ / "tree"},
         1,
         {TransferBytes("plain.txt", "plain"), TransferBytes("to-file", "outside"),
          TransferBytes("to-folder/far.txt", "far")},
         {"failed " + dir_ / "tree/dangling" + ": Cannot open file " + dir_ / "tree/dangling",
          "sent " + dir_ / "tree/plain.txt",
          "skipped " + dir_ / "tree/sub/up" + ": a folder that is sent already (a loop of links)",
          "sent " + dir_ / "tree/to-file", "sent " + dir_ / "tree/to-folder/far.txt",
          "3 of 4 files sent, 1 not sent, 1 skipped: 15 bytes"}},
        {"named on the command line",
         {dir_ / "tree/to-file"},
         0,
         {TransferBytes("to-file", "outside")},
         {"sent " + dir_ / "tree/to-file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess cli(SendArgs(c.args));
        std::vector<std::string> arrived;
        for (std::size_t i = 0; i < c.arrived.size(); ++i) {
            arrived.push_back(ReadOneTransferBytes());
        }
        std::sort(arrived.begin(), arrived.end());
        EXPECT_EQ(cli.Wait(), c.status) << cli.Err();
        EXPECT_EQ(arrived, c.arrived);
        EXPECT_TRUE(NoConnection());
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            at = cli.Err().find(line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << cli.Err();
        }
    }
}

// Files whose names would arrive as one (the receiver keeps the last part) are refused
// before anything is sent.
TEST_F(SendInputTest, FilesThatWouldArriveUnderOneNameAreRefusedBeforeAnythingIsSent) {
    for (const char* folder : {"coll", "coll/x", "coll/y", "other", "fold"}) {
        ASSERT_EQ(::mkdir((dir_ / folder).c_str(), 0700), 0);
    }
    WriteFileBytes(dir_ / "coll/x/readme.txt", "x");
    WriteFileBytes(dir_ / "coll/y/readme.txt", "y");
    WriteFileBytes(dir_ / "small.txt", "s");
    WriteFileBytes(dir_ / "other/small.txt", "o");
    WriteFileBytes(dir_ / "fold/\xC3\xA4", "a");
    WriteFileBytes(dir_ / "fold/\xC3\xB6", "o");
    const std::string advice = "; send them separately or rename one\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string refusal;  // after "lanfile-cli: "
    };
    // clang-format off
    const Case cases[] = {
        {"-r, in two folders", {"-r", dir_ / "coll"},
         dir_ / "coll/x/readme.txt" + ", " + dir_ / "coll/y/readme.txt" + ": both arrive as readme.txt" + advice},
        {"one file twice",     {dir_ / "small.txt", dir_ / "small.txt"},
         dir_ / "small.txt" + ", " + dir_ / "small.txt" + ": both arrive as small.txt" + advice},
        {"three of one name",  {dir_ / "small.txt", "-", dir_ / "other/small.txt", "--name", "n"},
         dir_ / "small.txt" + ", -, " + dir_ / "other/small.txt" + ": all arrive as n" + advice},
        // Neither letter has a Windows-1251 form: both travel as "_".
        {"the encoding folds", {"-r", dir_ / "fold"},
         dir_ / "fold/\xC3\xA4" + ", " + dir_ / "fold/\xC3\xB6" + ": both arrive as _" + advice},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess cli(SendArgs(c.args));
        EXPECT_EQ(cli.Wait(), 1);
        EXPECT_EQ(cli.Err(), "lanfile-cli: " + c.refusal);
        EXPECT_TRUE(NoConnection(200));
    }
}

}  // namespace
