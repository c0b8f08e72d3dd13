/*
 * Picks the folder offered at start by trying candidates in order and taking the first that exists
 * as a directory.
 */
#include "DefaultReceiveFolder.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace {

bool IsFolder(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring WithFinalBackslash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

}  // namespace

std::wstring DefaultReceiveFolder() {
    if (IsFolder(L"D:\\1\\")) return L"D:\\\\1\\\\";
    PWSTR downloads = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &downloads)) &&
        IsFolder(downloads)) {
        folder = downloads;
    }
    // Needed after a failed call as well; freeing null does nothing.
    CoTaskMemFree(downloads);
    if (folder.empty()) {
        // Asked with no buffer, it returns the size with the NUL, then the length without: for
        // "C:\in", 6 and then 5.
        const DWORD length = GetCurrentDirectoryW(0, nullptr);
        folder.resize(length);
        folder.resize(GetCurrentDirectoryW(length, folder.data()));
    }
    return WithFinalBackslash(folder);
}
