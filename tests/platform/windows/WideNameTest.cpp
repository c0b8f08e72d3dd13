// A name line's Windows-1251 bytes become the file's UTF-16 name through the program's own
// table: the file is found under the Cyrillic name itself, whatever the ANSI code page.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "Cp1251.h"
#include "Utf16.h"
#include "WindowsTestSupport.h"

TEST(WideName, ANameLineBecomesTheFilesOwnName) {
    const WideTempDir folder;
    const std::string name = Cp1251ToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\xEB\xEA\xE0.txt");
    const std::u16string wide = Utf8ToUtf16(name);
    const std::wstring path = folder.Path() + L"\\" + std::wstring(wide.begin(), wide.end());
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    ::CloseHandle(file);

    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW((folder.Path() + L"\\*.txt").c_str(), &entry);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    ::FindClose(find);
    EXPECT_TRUE(std::wstring(entry.cFileName) == L"Привет Ёлка.txt");
    // Back into a name line for sending, byte for byte.
    const std::wstring found = entry.cFileName;
    EXPECT_EQ(Utf8ToCp1251Line(Utf16ToUtf8(std::u16string(found.begin(), found.end()))),
              "\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\xEB\xEA\xE0.txt");
}
