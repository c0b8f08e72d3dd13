#include "FolderWalk.h"

#include <windows.h>

#include "NativeFile.h"
#include "Path.h"
#include "SystemMessage.h"

namespace {

// The links that lead elsewhere: symbolic links and junctions (mount points). Other reparse
// points (a cloud file's placeholder, a deduplicated file) are the file itself.
bool IsLink(HANDLE file) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) {
        return false;
    }
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
            tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

HANDLE OpenToExamine(const std::wstring& path, bool throughLinks) {
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (throughLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, flags, nullptr);
}

}  // namespace

PathFacts ExaminePath(const std::string& path, bool throughLinks) {
    PathFacts facts;
    const std::wstring wide = LongPath(path);
    HANDLE file = OpenToExamine(wide, throughLinks);
    if (file == INVALID_HANDLE_VALUE) return facts;
    if (!throughLinks && !IsLink(file)) {
        // Not a link after all: examined as what it is, as the link flag would leave it.
        ::CloseHandle(file);
        file = OpenToExamine(wide, true);
        if (file == INVALID_HANDLE_VALUE) return facts;
    } else if (!throughLinks) {
        ::CloseHandle(file);
        facts.kind = PathFacts::Kind::kSymbolicLink;
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    switch (::GetFileType(file)) {
        case FILE_TYPE_DISK:
            if (!::GetFileInformationByHandle(file, &info)) break;
            if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                facts.kind = PathFacts::Kind::kFolder;
                // The volume and the file's number on it name a folder however it is reached.
                facts.folderId = {
                    info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
            } else {
                facts.kind = PathFacts::Kind::kRegularFile;
            }
            break;
        case FILE_TYPE_PIPE:
            facts.kind = PathFacts::Kind::kPipe;
            break;
        default:
            facts.kind = PathFacts::Kind::kOther;
            break;
    }
    ::CloseHandle(file);
    return facts;
}

FolderListing ListFolder(const std::string& folder) {
    FolderListing listing;
    const bool joined = !folder.empty() && IsPathSeparator(folder.back());
    const std::string prefix = joined ? folder : folder + kPathSeparator;
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileExW(LongPath(prefix + "*").c_str(), FindExInfoBasic, &found,
                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A drive's root has no "." and "..": empty, it has nothing to find.
        if (error != ERROR_FILE_NOT_FOUND) listing.failure = SystemMessage(error);
        return listing;
    }
    do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..") continue;
        std::string narrow = NarrowText(name);
        listing.entries.push_back({prefix + narrow, std::move(narrow)});
    } while (::FindNextFileW(search, &found));
    const DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_FILES) listing.failure = SystemMessage(error);
    ::FindClose(search);
    return listing;
}
