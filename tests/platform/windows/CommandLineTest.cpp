// Arguments reach the program in UTF-8 whatever the machine's ANSI code page is (the run
// under code page 1252 shows it: the narrow argv would hold "?" for each Cyrillic letter).
#include "CommandLine.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "Utf16.h"
#include "WindowsTestSupport.h"

namespace {

// The echo program beside this test's own.
std::wstring EchoProgram() {
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"command_line_echo.exe";
}

}  // namespace

TEST(CommandLine, ArgumentsArriveInUtf8AsTheSystemKeepsThem) {
    const WideTempDir folder;
    const std::wstring out = folder.Path() + L"\\arguments.txt";
    // Quoting as the system's own parser reads it: spaces inside quotes, an escaped quote,
    // backslashes that precede no quote kept as they are, 2n backslashes before a quote halved
    // and the quote a delimiter, 2n+1 halved and the quote kept, "" inside quotes one quote,
    // an empty quoted argument, tabs as blanks.
    std::wstring commandLine = L"\"" + EchoProgram() + L"\" \"" + out + L"\"" +
                               L" Привет.txt \"с пробелом.txt\" C:\\папка\\ \"say \\\"hi\\\"\""
                               L" \u65E5\U0001F600 -"
                               L" \"C:\\end\\\\\" a\\\\\\\"b \"x\"\"y\" \"\"\tlast";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &process))
        << ::GetLastError();
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(
        FileBytes(out),
        "Привет.txt\nс пробелом.txt\nC:\\папка\\\nsay \"hi\"\n\xE6\x97\xA5\xF0\x9F\x98\x80\n-\n"
        "C:\\end\\\na\\\"b\nx\"y\n\nlast\n");
}

TEST(CommandLine, TheProgramsOwnNameComesFirst) {
    char name[] = "ignored";
    char* argv[] = {name, nullptr};
    const std::vector<std::string> arguments = CommandLineArguments(1, argv);
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments[0].find("platform_test"), std::string::npos) << arguments[0];
}
