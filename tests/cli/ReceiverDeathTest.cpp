// A receiver that dies after it has read the whole file, before the file has its name, must
// never confirm it: the system's close of a dead process's socket has to be a reset, not the
// orderly close that a sender takes for "kept".
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "CliPath.h"
#include "HoldNaming.h"
#include "TestSupport.h"

namespace {

TEST(ReceiverDeathTest, AReceiverKilledBeforeTheFileHasItsNameMakesTheSendFail) {
    for (const bool fsync : {false, true}) {
        SCOPED_TRACE(fsync ? "--fsync" : "without --fsync");
        TempDir folder;
        TempDir sources;
        TempDir marks;
        const std::string source = sources / "held.bin";
        WriteFileBytes(source, PatternBytes(1 << 20));
        std::vector<std::string> argv = {CliPath(), "receive", folder.Path(), "--port", "0"};
        if (fsync) argv.push_back("--fsync");
        ChildProcess::Options options;
        options.environment =
            HoldNamingEnvironment(LANFILE_HOLD_NAMING_PATH, "held.bin", marks / "held");
        ChildProcess receiver(argv, options);
        ASSERT_NE(receiver.WaitForStderr(" into "), std::string::npos) << receiver.Err();
        const int port = std::stoi(receiver.Err().substr(receiver.Err().find("port ") + 5));

        ChildProcess send(
            {CliPath(), "send", "127.0.0.1", "--port", std::to_string(port), source, "--json"});
        // Every byte read, the sender's close seen, the file not yet named: killed there.
        ASSERT_TRUE(WaitUntil([&] { return FileExists(marks / "held"); })) << receiver.Err();
        receiver.Signal(SIGKILL);
        EXPECT_EQ(receiver.Wait(), 128 + SIGKILL);

        EXPECT_EQ(send.Wait(), 1) << send.Err();
        EXPECT_NE(send.Err().find("failed " + source +
                                  ": the receiver did not keep it (Connection reset by peer.)\n"),
                  std::string::npos)
            << send.Err();
        EXPECT_NE(send.Out().find("\"ok\":false,\"confirmed\":false,"), std::string::npos)
            << send.Out();
        EXPECT_EQ(SnapshotFolder(folder.Path()), "") << "something is under the name";
    }
}

}  // namespace
