// `lanfile-cli send` says "sent" only for a file whose receiver confirmed it by its orderly
// close; receivers that drop the file, hold the connection or never read make it fail.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "CliPath.h"
#include "OpenFiles.h"
#include "RawReceiver.h"
#include "TestSupport.h"

namespace {

std::vector<std::string> SendArgs(int port, const std::vector<std::string>& rest) {
    std::vector<std::string> args = {CliPath(), "send", "127.0.0.1", "--port",
                                     std::to_string(port)};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

TEST(SendConfirmTest, OnlyAReceiverThatClosesInOrderAfterEverythingMakesASentFile) {
    TempDir dir;
    const std::string small = dir / "small.bin";
    const std::string big = dir / "big.bin";
    WriteFileBytes(small, PatternBytes(100000));
    WriteFileBytes(big, "");
    ASSERT_EQ(::truncate(big.c_str(), 64 << 20), 0);  // more than the systems' buffers hold
    const std::string notKept = ": the receiver did not keep it (";
    struct Case {
        const char* what;
        Receiver receiver;
        std::vector<std::string> args;
        int status;
        std::string line;  // on standard error
        const char* json;  // in the --json object
    };
    // clang-format off
    const Case cases[] = {
        {"reads all, then closes",  Receiver::ReadsAllThenCloses,  {small},
         0, "sent " + small + ": 100000 bytes in ",                     "\"ok\":true,\"confirmed\":true,"},
        {"reads all, then resets",  Receiver::ReadsAllThenResets,  {small},
         1, "failed " + small + notKept + "Connection reset by peer.)\n", "\"ok\":false,\"confirmed\":false,"},
        {"never closes",            Receiver::ReadsAllNeverCloses, {small, "--confirm-timeout", "0.3"},
         1, "failed " + small + ": the receiver did not confirm the file within 0.3 s\n", "\"ok\":false,\"confirmed\":false,"},
        {"never closes, not asked", Receiver::ReadsAllNeverCloses, {small, "--confirm-timeout", "0"},
         0, "sent, not confirmed " + small + ": 100000 bytes in ",      "\"ok\":true,\"confirmed\":false,"},
        {"never reads",             Receiver::NeverReads,          {big, "--stall-timeout", "0.5"},
         1, "failed " + big + ": Socket Error # 10060 Connection timed out.\n", "\"ok\":false,\"confirmed\":false,"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawReceiver receiver(c.receiver);
        std::vector<std::string> rest = c.args;
        rest.push_back("--json");
        ChildProcess cli(SendArgs(receiver.Port(), rest));
        EXPECT_EQ(cli.Wait(), c.status) << cli.Err();
        EXPECT_NE(cli.Err().find(c.line), std::string::npos) << cli.Err();
        EXPECT_NE(cli.Out().find(c.json), std::string::npos) << cli.Out();
    }
}

// Our own receiver resets a transfer it cannot store, and one it turns away over its limit:
// the sender reports each as not sent, and nothing is stored.
TEST(SendConfirmTest, OurReceiverTellsTheSenderWhatItDidNotStore) {
    TempDir folder;
    TempDir sources;
    ASSERT_EQ(::mkdir((folder / "taken.bin").c_str(), 0700), 0);  // a folder under the name
    WriteFileBytes(folder / "kept.bin", "old");
    WriteFileBytes(sources / "taken.bin", PatternBytes(5000));
    WriteFileBytes(sources / "kept.bin", PatternBytes(5000));
    WriteFileBytes(sources / "over.bin", PatternBytes(5000));
    ChildProcess receiver({CliPath(), "receive", folder.Path(), "--port", "0", "--existing", "keep",
                           "--max-connections", "1"});
    ASSERT_NE(receiver.WaitForStderr(" into "), std::string::npos) << receiver.Err();
    const int port = std::stoi(receiver.Err().substr(receiver.Err().find("port ") + 5));
    const std::string reset = "Connection reset by peer.";

    // The receiver refuses as soon as it has the name line: the sender hears the reset in its
    // send, or at its close when the body has all gone by then.
    const auto expectReset = [&](const std::string& path) {
        ChildProcess cli(SendArgs(port, {path}));
        EXPECT_EQ(cli.Wait(), 1) << cli.Err();
        const std::string failed = "failed " + path + ": ";
        EXPECT_TRUE(cli.Err().find(failed + "the receiver did not keep it (" + reset + ")\n") !=
                        std::string::npos ||
                    cli.Err().find(failed + "Socket Error # 10054 " + reset + "\n") !=
                        std::string::npos)
            << cli.Err();
    };
    expectReset(sources / "taken.bin");
    expectReset(sources / "kept.bin");

    // One connection holds the only place; the next is turned away unread.
    const int holder = RawConnect(port);
    ASSERT_TRUE(RawWrite(holder, "holder.bin\r\n"));
    ASSERT_TRUE(WaitForFileOpenIn(receiver.Pid(), folder.Path()));
    expectReset(sources / "over.bin");
    ::close(holder);

    EXPECT_EQ(SnapshotFolder(folder.Path()), "kept.bin = old\ntaken.bin\n");
    receiver.Signal(SIGTERM);
    EXPECT_EQ(receiver.Wait(), 0);
}

// Many files on their way at once into our receiver: each confirmed and stored, and the
// results in the files' order.
TEST(SendConfirmTest, ManyFilesToOurReceiverAreEachConfirmedAndStored) {
    TempDir folder;
    TempDir sources;
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) {
        files.push_back(sources / ("f" + std::to_string(i)));
        WriteFileBytes(files.back(), PatternBytes(4096, static_cast<std::uint32_t>(i)));
    }
    ChildProcess receiver({CliPath(), "receive", folder.Path(), "--port", "0"});
    ASSERT_NE(receiver.WaitForStderr(" into "), std::string::npos) << receiver.Err();
    const int port = std::stoi(receiver.Err().substr(receiver.Err().find("port ") + 5));
    std::vector<std::string> rest = files;
    rest.insert(rest.end(), {"--parallel", "8", "--json", "-q"});
    ChildProcess cli(SendArgs(port, rest));
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
    EXPECT_EQ(cli.Err(), "");
    // One object per file, in the files' order, each confirmed.
    std::size_t at = 0;
    for (const std::string& file : files) {
        at = cli.Out().find("{\"path\":\"" + file + "\",", at);
        ASSERT_NE(at, std::string::npos) << file << "\n" << cli.Out();
        EXPECT_NE(cli.Out().find("\"ok\":true,\"confirmed\":true,", at), std::string::npos);
    }
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(ReadFileBytes(folder / ("f" + std::to_string(i))) ==
                    PatternBytes(4096, static_cast<std::uint32_t>(i)));
    }
    receiver.Signal(SIGTERM);
    EXPECT_EQ(receiver.Wait(), 0);
}

// Every count that the size field carries lands and is confirmed, its largest included: the
// receiver takes the sender's close after the last of 2^31 - 1 bytes as the end it is, not as
// a further transfer broken off before its name line. The large files are sparse and take
// a few seconds each over loopback.
TEST(SendConfirmTest, EverySizeTheSizeFieldCarriesIsStoredAndConfirmed) {
    TempDir folder;
    TempDir sources;
    constexpr std::int64_t kLargest = 2147483647;
    if (FreeBytes(folder.Path()) < kLargest + (std::int64_t{512} << 20)) {
        GTEST_SKIP() << "SKIPPED: no room for a file of 2 GiB in " << folder.Path();
    }
    ChildProcess receiver({CliPath(), "receive", folder.Path(), "--port", "0"});
    ASSERT_NE(receiver.WaitForStderr(" into "), std::string::npos) << receiver.Err();
    const int port = std::stoi(receiver.Err().substr(receiver.Err().find("port ") + 5));
    std::size_t reported = 0;
    for (const std::int64_t size : {std::int64_t{0}, std::int64_t{1}, kLargest - 1, kLargest}) {
        SCOPED_TRACE(size);
        const std::string name = "size-" + std::to_string(size) + ".bin";
        const std::string source = sources / name;
        WriteSparseFile(source, size);
        ChildProcess cli(SendArgs(port, {source, "--json"}));
        EXPECT_EQ(cli.Wait(120000), 0) << cli.Err();
        EXPECT_NE(cli.Out().find("\"ok\":true,\"confirmed\":true,"), std::string::npos)
            << cli.Out();
        const std::string line =
            "received " + folder / name + ": " + std::to_string(size) + " bytes\n";
        reported = receiver.WaitForStdout(line, reported);
        ASSERT_NE(reported, std::string::npos) << receiver.Out();
        EXPECT_TRUE(MatchesSparseFile(folder / name, size));
        ::unlink((folder / name).c_str());
        ::unlink(source.c_str());
    }
    receiver.Signal(SIGTERM);
    EXPECT_EQ(receiver.Wait(), 0);
    EXPECT_EQ(receiver.Out().find("failed"), std::string::npos) << receiver.Out();
}

}  // namespace
