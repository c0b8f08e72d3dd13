// The test support's child processes on Windows (CreateProcessW, pipes, a job): what the
// command-line program's tests stand on there. Windows only: the POSIX twin is used by the
// tests of every Linux program.
#include "ChildProcess.h"

#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

std::string Cmd() {
    const std::string cmd = FindProgram("cmd");
    if (cmd.empty()) ADD_FAILURE() << "no cmd.exe on PATH";
    return cmd;
}

TEST(WindowsChildProcess, StatusOutputAndEnvironmentComeBack) {
    ChildProcess::Options options;
    options.environment = {"LANFILE_CHILD_TEST=beside"};
    ChildProcess child({Cmd(), "/c", "echo %LANFILE_CHILD_TEST% & echo to-err 1>&2 & exit 7"},
                       options);
    EXPECT_EQ(child.Wait(20000), 7);
    EXPECT_NE(child.Out().find("beside"), std::string::npos) << child.Out();
    EXPECT_NE(child.Err().find("to-err"), std::string::npos) << child.Err();
}

TEST(WindowsChildProcess, AnArgumentWithSpacesAndQuotesArrivesWhole) {
    TempDir dir;
    const std::string file = dir / "with space.txt";
    WriteFileBytes(file, "inside");
    ChildProcess child({Cmd(), "/c", "type", file});
    EXPECT_EQ(child.Wait(20000), 0) << child.Err();
    EXPECT_NE(child.Out().find("inside"), std::string::npos) << child.Out();
}

TEST(WindowsChildProcess, StandardInputFromAPipeAndOutputIntoAFile) {
    TempDir dir;
    ChildProcess::Options options = OutputTo(dir / "out.txt", dir / "out.txt");
    options.stdinPipe = true;
    // The command interpreter reads its commands from the pipe.
    ChildProcess child({Cmd(), "/q"}, options);
    ASSERT_TRUE(child.WriteStdin("echo piped-in\r\n"));
    child.CloseStdin();
    EXPECT_EQ(child.Wait(20000), 0);
    EXPECT_NE(ReadFileBytes(dir / "out.txt").find("piped-in"), std::string::npos)
        << ReadFileBytes(dir / "out.txt");
}

TEST(WindowsChildProcess, StopEndsAChildThatWouldWaitForever) {
    ChildProcess::Options options;
    options.stdinPipe = true;  // never fed: the child waits on it
    ChildProcess child({Cmd(), "/c", "findstr x"}, options);
    EXPECT_TRUE(child.Running());
    child.Stop(0);
    EXPECT_FALSE(child.Running());
}

}  // namespace
