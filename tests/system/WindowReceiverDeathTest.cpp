// The window's receiving server killed after it has read a whole file, before the file has
// its name: the sender must hear a reset, never the orderly close that confirms a file. The
// real lanfile on a host of its own (a network namespace), drawn offscreen, with the naming
// held by a preloaded library so that the kill lands in that moment.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "HoldNaming.h"
#include "SystemSupport.h"
#include "TestSupport.h"
#include "TransferPort.h"

namespace fs = std::filesystem;

namespace {

std::string Missing() {
    if (::geteuid() != 0) return "needs root (network namespaces)";
    for (const char* program : {"ip", "ss"}) {
        if (FindProgram(program).empty()) return std::string(program) + " is missing";
    }
    if (!fs::exists(LANFILE_EXECUTABLE)) return "no lanfile executable at " LANFILE_EXECUTABLE;
    if (!fs::exists(LANFILE_CLI_PATH)) return "no lanfile-cli at " LANFILE_CLI_PATH;
    return {};
}

TEST(WindowReceiverDeathTest, AWindowKilledBeforeTheFileHasItsNameMakesTheSendFail) {
    const std::string missing = Missing();
    if (!missing.empty()) GTEST_SKIP() << "SKIPPED: " << missing;
    NetnsHost host;
    ASSERT_EQ(host.Error(), "");
    TempDir home;
    TempDir sources;
    TempDir marks;
    const std::string source = sources / "held.bin";
    WriteFileBytes(source, PatternBytes(1 << 20));
    // A home of its own: its download folder is where the window stores.
    const std::string folder = home / "Downloads";
    fs::create_directories(folder);
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    std::vector<std::string> argv = {"env",
                                     "-u",
                                     "XDG_CONFIG_HOME",
                                     "-u",
                                     "XDG_DOWNLOAD_DIR",
                                     "HOME=" + home.Path(),
                                     "XDG_RUNTIME_DIR=" + home / "runtime",
                                     "QT_QPA_PLATFORM=offscreen",
                                     "LC_ALL=C.UTF-8"};
    for (const std::string& entry :
         HoldNamingEnvironment(LANFILE_HOLD_NAMING_PATH, "held.bin", marks / "held")) {
        argv.push_back(entry);
    }
    argv.push_back(LANFILE_EXECUTABLE);
    ChildProcess window(NetnsPair::In(host.Name(), argv));
    ASSERT_TRUE(WaitListening(host.Name(), kTransferPort)) << window.Err();

    ChildProcess send(
        NetnsPair::In(host.Name(), {LANFILE_CLI_PATH, "send", "127.0.0.1", source, "--json"}));
    // Every byte read, the sender's close seen, the file not yet named: killed there.
    ASSERT_TRUE(WaitUntil([&] { return FileExists(marks / "held"); })) << window.Err();
    window.Signal(SIGKILL);
    EXPECT_EQ(window.Wait(), 128 + SIGKILL) << window.Err();

    EXPECT_EQ(send.Wait(), 1) << send.Err();
    EXPECT_NE(send.Err().find("failed " + source +
                              ": the receiver did not keep it (Connection reset by peer.)\n"),
              std::string::npos)
        << send.Err();
    EXPECT_NE(send.Out().find("\"ok\":false,\"confirmed\":false,"), std::string::npos)
        << send.Out();
    EXPECT_EQ(SnapshotFolder(folder), "") << "something is under the name";
}

}  // namespace
