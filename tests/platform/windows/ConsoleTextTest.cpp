// Text reaches a console as the characters written, and a pipe or a file as UTF-8 bytes,
// whatever the console's and the machine's code pages are.
#include "ConsoleText.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "WindowsTestSupport.h"

TEST(ConsoleText, AFileGetsTheUtf8BytesAfterWhatTheStreamHeld) {
    const WideTempDir folder;
    const std::wstring path = folder.Path() + L"\\out.txt";
    std::FILE* out = ::_wfopen(path.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    std::fputs("before ", out);
    EXPECT_TRUE(WriteConsoleText(out, "Привет, \xE6\x97\xA5\n"));
    std::fclose(out);
    EXPECT_EQ(FileBytes(path), "before Привет, \xE6\x97\xA5\n");
}

TEST(ConsoleText, AConsoleShowsTheCharactersInOrder) {
    ::FreeConsole();
    if (!::AllocConsole()) {
        GTEST_SKIP() << "SKIPPED: no console can be made here (" << ::GetLastError() << ")";
    }
    const HANDLE screen =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(screen, &info)) {
        // Wine's console without a window has no screen to read back; Windows' has.
        ::CloseHandle(screen);
        ::FreeConsole();
        GTEST_SKIP() << "SKIPPED: this console's screen cannot be read back (Wine without a "
                        "console window)";
    }
    // Bytes through the console's code page would show as other letters.
    ::SetConsoleOutputCP(1252);
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(screen), _O_WRONLY);
    ASSERT_GE(descriptor, 0);
    std::FILE* stream = ::_fdopen(descriptor, "wb");
    ASSERT_NE(stream, nullptr);
    const COORD start = info.dwCursorPosition;
    std::fputs("a-", stream);  // held by the stream until the text below goes
    EXPECT_TRUE(WriteConsoleText(stream, "Привет \xE6\x97\xA5"));
    const std::wstring expected = L"a-Привет \u65E5";
    std::wstring shown(expected.size(), L' ');
    DWORD read = 0;
    ASSERT_TRUE(::ReadConsoleOutputCharacterW(screen, shown.data(),
                                              static_cast<DWORD>(shown.size()), start, &read));
    shown.resize(read);
    EXPECT_TRUE(shown == expected);
    std::fclose(stream);
    ::FreeConsole();
}
