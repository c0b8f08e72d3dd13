#include "Folder.h"

#include <windows.h>

#include "NativeFile.h"

// A link to a folder carries the folder's attribute itself, and a link that leads nowhere is
// no folder: the attributes of what the path reaches decide.
bool IsExistingFolder(const std::string& path) {
    const HANDLE file = ::CreateFileW(LongPath(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool folder = ::GetFileInformationByHandle(file, &info) &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    ::CloseHandle(file);
    return folder;
}
