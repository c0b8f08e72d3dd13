// The project's scripts where a machine lacks what they need: run.sh without a display, and
// install-deps.sh without root and without sudo. Stand-ins on PATH play the package
// database and the build, so that nothing is built or installed.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "SystemSupport.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string kScripts = std::string(LANFILE_SOURCE_DIR) + "/scripts/";

// A folder for PATH holding the given stand-in scripts and links to the named programs.
void MakeToolFolder(const TempDir& folder,
                    const std::vector<std::pair<std::string, std::string>>& fakes,
                    const std::vector<std::string>& programs) {
    ::chmod(folder.Path().c_str(), 0755);
    for (const auto& [name, body] : fakes) {
        WriteFileBytes(folder / name, "#!/bin/sh\n" + body + "\n");
        ::chmod((folder / name).c_str(), 0755);
    }
    for (const std::string& program : programs) {
        const std::string found = FindProgram(program);
        ASSERT_FALSE(found.empty()) << program;
        fs::create_symlink(found, folder / program);
    }
}

int LineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Scripts, RunWithoutDisplaySaysSoInOneLineAndNamesTheCommandLineProgram) {
    TempDir tools;
    // Every package present, and a build that does nothing.
    MakeToolFolder(tools, {{"dpkg-query", "printf 'install ok installed'"}, {"cmake", "exit 0"}},
                   {});
    std::string output;
    const int status =
        RunCommand({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                    "PATH=" + tools.Path() + ":/usr/bin:/bin", "bash", kScripts + "run.sh"},
                   20000, &output);
    EXPECT_NE(status, 0) << output;
    EXPECT_EQ(LineCount(output), 1) << output;
    EXPECT_NE(output.find("display"), std::string::npos) << output;
    EXPECT_NE(output.find("lanfile-cli"), std::string::npos) << output;
}

TEST(Scripts, InstallDepsWithoutRootOrSudoPrintsTheLineToRunAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED: needs root to run the script as another user";
    TempDir tools;
    // Nothing installed; no sudo anywhere on PATH.
    MakeToolFolder(tools, {{"dpkg-query", "exit 1"}}, {"grep", "id"});
    std::string output;
    const int status = RunCommand(
        {"setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups", "env",
         "PATH=" + tools.Path(), FindProgram("bash"), kScripts + "install-deps.sh", "run"},
        20000, &output);
    EXPECT_NE(status, 0) << output;
    EXPECT_NE(output.find("root"), std::string::npos) << output;
    EXPECT_NE(output.find("\napt-get install -y g++ cmake ninja-build qt6-base-dev"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("fonts-liberation2"), std::string::npos) << output;
    EXPECT_EQ(output.find("sudo: "), std::string::npos) << output;
}

}  // namespace
