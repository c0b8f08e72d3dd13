// The real window program, on a host of its own: --help and --version answer without a
// display, and SIGTERM, SIGINT and SIGHUP during a receive end it as closing its window
// does: exit 0, the unfinished file gone.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "SystemSupport.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

bool FolderEmpty(const std::string& path) { return fs::is_empty(path); }

// Whether the process holds a file open in the folder: the receive's file, which has no
// name there until it is complete.
bool HoldsFileIn(pid_t pid, const std::string& folder) {
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().rfind(folder + "/", 0) == 0) return true;
    }
    return false;
}

TEST(ProgramCommandLine, HelpAndVersionAnswerWithoutDisplayOrPort) {
    struct Case {
        const char* option;
        const char* inOutput;
    };
    const Case cases[] = {
        {"--version", "lanfile " LANFILE_VERSION " (network layer 8.0.25)\n"},
        {"--help", "lanfile-cli"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        std::string output;
        // Without a display the window could not even start: it is never tried.
        const int status =
            RunCommand({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                        LANFILE_EXECUTABLE, "--frobnicate", c.option},
                       20000, &output);
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find(c.inOutput), std::string::npos) << output;
    }
}

class ProgramSignals : public testing::TestWithParam<int> {};

TEST_P(ProgramSignals, DuringAReceiveEndTheProgramCleanlyWithExitZero) {
    NetnsHost host;
    if (!host.Error().empty()) GTEST_SKIP() << "SKIPPED: " << host.Error();
    if (FindProgram("ss").empty()) GTEST_SKIP() << "SKIPPED: ss is missing";
    TempDir home;
    const std::string downloads = home / "Downloads";
    fs::create_directories(downloads);

    // An argument other than --help and --version is ignored: the window starts.
    ChildProcess lanfile;
    ASSERT_TRUE(lanfile.Start(
        NetnsPair::In(host.Name(),
                      {"env", "HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home / ".config",
                       "QT_QPA_PLATFORM=offscreen", LANFILE_EXECUTABLE, "--frobnicate"}),
        OutputTo(home / "log", home / "log")));
    ASSERT_TRUE(WaitListening(host.Name(), 5002)) << ReadFileBytes(home / "log");

    int peer = -1;
    {
        NetnsScope scope(host.Name());
        ASSERT_TRUE(scope.Entered());
        peer = RawConnect(5002);
    }
    // The name line, a size field for a megabyte and the first kilobyte of it: the receive
    // now waits for the rest, with its unfinished file open in the folder.
    ASSERT_TRUE(
        RawWrite(peer, "C:\\files\\part.bin\r\n" + SizeField(1 << 20) + PatternBytes(1024)));
    ASSERT_TRUE(
        WaitUntil([&] { return HoldsFileIn(lanfile.Pid(), downloads); }, std::chrono::seconds(10)));

    ASSERT_EQ(::kill(lanfile.Pid(), GetParam()), 0);
    int status = -1;
    ASSERT_TRUE(lanfile.WaitExit(15000, &status)) << "still running after the signal";
    EXPECT_EQ(status, 0) << ReadFileBytes(home / "log");
    EXPECT_TRUE(FolderEmpty(downloads)) << SnapshotFolder(downloads);
    // The receive's connection was closed by the stop.
    EXPECT_EQ(RawReadAll(peer, 5000), "");
    ::close(peer);
}

INSTANTIATE_TEST_SUITE_P(EachSignal, ProgramSignals, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& signal) {
                             return std::string(sigabbrev_np(signal.param));
                         });

}  // namespace
