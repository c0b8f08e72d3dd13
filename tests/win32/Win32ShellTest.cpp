#include <gtest/gtest.h>

#include "ApplicationTitle.h"
#include "FileOpenDialog.h"
#include "windows/WideText.h"

// The first character keeps its case, whatever it is: "lanfile.exe" stays "lanfile".
TEST(ApplicationTitleTest, FileNameBeforeItsFirstDotWithTheRestInLowerCase) {
    // clang-format off
    const struct { const wchar_t* path; const wchar_t* title; } cases[] = {
        {L"C:\\Program Files\\lanfile\\lanfile.exe", L"lanfile"},
        {L"C:\\x\\LANFILE.EXE",                     L"Lanfile"},
        {L"C:\\x\\lanFile.old.exe",                 L"lanfile"},  // cut at the first dot
        {L"C:\\x\\ПЕРЕДАЧА.exe",                    L"Передача"},
        {L"C:\\x\\X.exe",                           L"X"},
        {L"C:\\x\\.exe",                            L""},
        {L"\\\\?\\C:\\long\\Lan-File_2.exe",        L"Lan-file_2"},
        {L"C:\\x\\\U0001D400BC.exe",                L"\U0001D400bc"},  // first letter outside the BMP keeps its case
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(NarrowText(c.path));
        EXPECT_EQ(ApplicationTitleFromPath(c.path), c.title);
    }
}

TEST(ApplicationTitleTest, NoLongerThan255Characters) {
    const std::wstring longName(300, L'A');
    const std::wstring title = ApplicationTitleFromPath(L"C:\\" + longName + L".exe");
    EXPECT_EQ(title.size(), 255u);
    EXPECT_EQ(title.substr(0, 2), L"Aa");
}

TEST(FileOpenDialogTest, ChosenNamesFromTheDialogsAnswer) {
    // clang-format off
    const struct { std::wstring answer; std::vector<std::wstring> names; } cases[] = {
        {std::wstring(L"C:\\in\\a.txt\0", 12),             {L"C:\\in\\a.txt"}},
        {std::wstring(L"C:\\in\0a.txt\0b c.pdf\0", 20),    {L"C:\\in\\a.txt", L"C:\\in\\b c.pdf"}},
        {std::wstring(L"C:\\\0a\0b\0", 8),                 {L"C:\\a", L"C:\\b"}},  // a root keeps one backslash
        {std::wstring(L"\0", 1),                           {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(NarrowText(c.answer));
        std::wstring answer = c.answer;
        answer.push_back(L'\0');  // the list's own end
        EXPECT_EQ(ChosenFileNames(answer.c_str()), c.names);
    }
}
