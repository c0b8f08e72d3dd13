// lanfile-cli.exe as a Windows user meets it: arguments outside the machine's code page, the
// bytes of its output in a pipe, folders walked by Windows' own calls, standard input spooled,
// and peer discovery that this build does not have.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "CliPath.h"
#include "TestSupport.h"

namespace {

// The port that `lanfile-cli receive --port 0` reports on standard error.
std::string ReportedPort(ChildProcess& receive) {
    const std::size_t after = receive.WaitForStderr("receiving on port ");
    if (after == std::string::npos) return {};
    const std::size_t end = receive.WaitForStderr(" ", after);
    return end == std::string::npos ? std::string() : receive.Err().substr(after, end - 1 - after);
}

TEST(CliOnWindowsTest, PeersSaysThatDiscoveryIsNotInThisBuildAndFails) {
    ChildProcess peers({CliPath(), "peers", "--wait", "0"});
    EXPECT_EQ(peers.Wait(), 1);
    EXPECT_EQ(peers.Err(), "peer discovery is not available in this build\n");
    EXPECT_EQ(peers.Out(), "");
}

// Cyrillic names in the arguments and on the wire, a folder sent with -r (walked by
// Windows' own calls), standard input: every file arrives under its name, and both
// sides' JSON lines are the bytes that Linux writes, with no carriage return.
TEST(CliOnWindowsTest, FilesWithCyrillicNamesGoBothWaysAndTheLinesAreUtf8Bytes) {
    TempDir sent;
    TempDir arrived;
    // clang-format off
    struct Source { std::string path; std::string name; std::string bytes; };
    const std::vector<Source> sources = {
        {"Отчёт.txt",          "Отчёт.txt",  "отчёт"},
        {"папка/вложено.bin",  "вложено.bin", PatternBytes(70000)},
        {"папка/пусто",        "пусто",       ""},
    };
    // clang-format on
    ASSERT_TRUE(MakeFolder(sent / "папка"));
    for (const Source& source : sources) WriteFileBytes(sent / source.path, source.bytes);
    const std::string spooled = sent / "из-входа.txt";
    WriteFileBytes(spooled, "с входа");

    ChildProcess receive(
        {CliPath(), "receive", arrived.Path(), "--port", "0", "--count", "4", "--json"});
    const std::string port = ReportedPort(receive);
    ASSERT_FALSE(port.empty()) << receive.Err();

    ChildProcess::Options fromFile;
    fromFile.stdinPath = spooled;
    ChildProcess send({CliPath(), "send", "127.0.0.1", "--port", port, "--json", "-r",
                       sent / "Отчёт.txt", sent / "папка"},
                      {});
    EXPECT_EQ(send.Wait(), 0) << send.Err();
    ChildProcess sendInput(
        {CliPath(), "send", "127.0.0.1", "--port", port, "--name", "вход.txt", "-"}, fromFile);
    EXPECT_EQ(sendInput.Wait(), 0) << sendInput.Err();
    EXPECT_EQ(receive.Wait(), 0) << receive.Err();

    for (const Source& source : sources) {
        SCOPED_TRACE(source.path);
        EXPECT_EQ(ReadFileBytes(arrived / source.name), source.bytes);
    }
    EXPECT_EQ(ReadFileBytes(arrived / "вход.txt"), "с входа");
    for (const std::string* lines : {&send.Out(), &receive.Out()}) {
        EXPECT_EQ(lines->find('\r'), std::string::npos) << *lines;
        ASSERT_FALSE(lines->empty());
        EXPECT_EQ(lines->back(), '\n');
    }
    EXPECT_NE(send.Out().find("папка\\\\вложено.bin\",\"name\":\"вложено.bin\""), std::string::npos)
        << send.Out();
    EXPECT_NE(receive.Out().find("\"name\":\"Отчёт.txt\""), std::string::npos) << receive.Out();
}

TEST(CliOnWindowsTest, AFolderGivenAsAFileIsRefusedUnlessRecursive) {
    TempDir folder;
    ASSERT_TRUE(MakeFolder(folder / "папка"));
    ChildProcess send({CliPath(), "send", "127.0.0.1", "--port", "1", folder / "папка"});
    EXPECT_EQ(send.Wait(), 1);
    EXPECT_NE(send.Err().find("папка: is a folder"), std::string::npos) << send.Err();
}

TEST(CliOnWindowsTest, AReceiveFolderThatIsNotThereIsAUsageError) {
    TempDir folder;
    ChildProcess receive({CliPath(), "receive", folder / "нет"});
    EXPECT_EQ(receive.Wait(), 2);
    EXPECT_NE(receive.Err().find("Directory does not exist: " + folder / "нет"), std::string::npos)
        << receive.Err();
}

}  // namespace
