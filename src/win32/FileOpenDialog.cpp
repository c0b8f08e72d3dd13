/*
 * Runs the system's file-open dialog and turns its packed answer into full paths. One buffer
 * serves both ways: it goes in holding the last picked name and comes back with the choice, which
 * ChosenFileNames splits.
 */
#include "FileOpenDialog.h"

#include <commdlg.h>

#include "windows/WideText.h"

namespace {

// Room for many names at once; a choice that does not fit is refused by the dialog itself.
constexpr std::size_t kAnswerLength = 1 << 16;

}  // namespace

std::vector<std::string> FileOpenDialog::Execute(HWND owner) {
    std::wstring answer(kAnswerLength, L'\0');
    // Leaves at least two NULs at the end, so the buffer stays terminated however long the name
    // is.
    lastName_.copy(answer.data(), kAnswerLength - 2);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFile = answer.data();
    dialog.nMaxFile = static_cast<DWORD>(answer.size());
    dialog.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    if (!GetOpenFileNameW(&dialog)) return {};
    const std::vector<std::wstring> names = ChosenFileNames(answer.c_str());
    if (names.empty()) return {};
    // Reached only after a real choice, so cancelling keeps the earlier name.
    lastName_ = names.front();
    std::vector<std::string> files;
    for (const std::wstring& name : names) files.push_back(NarrowText(name));
    return files;
}

std::vector<std::wstring> ChosenFileNames(const wchar_t* answer) {
    std::vector<std::wstring> parts;
    // Each step skips a part and its NUL, and an empty part ends the list.
    for (const wchar_t* part = answer; *part != L'\0'; part += parts.back().size() + 1)
        parts.emplace_back(part);
    if (parts.size() <= 1) return parts;
    // A folder, then the names chosen in it.
    std::wstring folder = parts.front();
    // A drive root such as "C:\" already ends in a backslash; "C:\in" with "a.txt" needs one
    // added.
    if (folder.back() != L'\\') folder += L'\\';
    std::vector<std::wstring> names;
    for (std::size_t i = 1; i < parts.size(); ++i) names.push_back(folder + parts[i]);
    return names;
}
