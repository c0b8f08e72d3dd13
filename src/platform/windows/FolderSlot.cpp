#include "FolderSlot.h"

#include <windows.h>

#include <climits>
#include <optional>
#include <utility>

#include "FileDescriptor.h"
#include "NativeFile.h"
#include "WindowsFileName.h"

namespace {

// Windows has no unnamed files: the body goes into a hidden file in the folder, written by
// this program alone, and gets its name in one step when whole. The folder is held without
// delete sharing, so that it cannot be renamed or removed while a file lands in it.
class WindowsFolderSlot : public FolderSlot {
  public:
    WindowsFolderSlot(FileDescriptor folder, std::wstring folderPath, FolderKey key,
                      std::function<std::string()> hiddenName)
        : folder_(std::move(folder)),
          folderPath_(std::move(folderPath)),
          key_(key),
          freshHiddenName_(std::move(hiddenName)) {}
    ~WindowsFolderSlot() override {
        if (stream_ && !committed_) {
            // Through the handle that wrote it, so that no other program's file of the name
            // is ever taken.
            FILE_DISPOSITION_INFO drop{TRUE};
            ::SetFileInformationByHandle(NativeFile(stream_->Handle()), FileDispositionInfo, &drop,
                                         sizeof drop);
        }
        stream_.reset();
    }

    FolderKey Key() const override { return key_; }

    FolderEntry Probe(const std::string& name) const override {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExW(PathOf(name).c_str(), GetFileExInfoStandard, &data)) {
            const DWORD error = ::GetLastError();
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                       ? FolderEntry::kNone
                       : FolderEntry::kUnknown;
        }
        // A reparse point (a symbolic link, a junction) is never followed.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FolderEntry::kLink;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FolderEntry::kFolder;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return FolderEntry::kOther;
        return FolderEntry::kFile;
    }

    bool HoldExisting(const std::string& name) override {
        // Writable as it is, and held against every other writer (another receive among
        // them) until the slot goes; readers may still read it. A link is not followed.
        lock_.Reset(
            ProgramFile(::CreateFileW(PathOf(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!lock_.IsOpen() || ::GetFileType(NativeFile(lock_.Get())) != FILE_TYPE_DISK ||
            !::GetFileInformationByHandle(NativeFile(lock_.Get()), &info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
                0) {
            lock_.Reset();
            return false;
        }
        // The replacement keeps what the user set on the file it replaces.
        attributes_ =
            info.dwFileAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        return true;
    }

    bool CreateHidden(bool) override {
        FileDescriptor fd;
        for (int attempt = 0; attempt < 16 && !fd.IsOpen(); ++attempt) {
            hiddenName_ = freshHiddenName_();
            // Shared with no other opener but a rename or a delete, which our own commit
            // is; hidden from the folder's usual listings until it has its name.
            fd.Reset(ProgramFile(::CreateFileW(
                PathOf(hiddenName_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr)));
            if (!fd.IsOpen() && ::GetLastError() != ERROR_FILE_EXISTS) break;
        }
        if (!fd.IsOpen()) {
            hiddenName_.clear();
            return false;
        }
        stream_ = std::make_unique<FileStream>(std::move(fd));
        return true;
    }

    FileStream& File() override { return *stream_; }

    bool FlushFile() override {
        writeThrough_ = true;
        return ::FlushFileBuffers(NativeFile(stream_->Handle())) != 0;
    }

    Commit CommitWithoutReplace(const std::string& name) override {
        if (!Reveal()) return Commit::kFailed;
        if (Move(name, 0)) return Commit::kDone;
        const DWORD error = ::GetLastError();
        Hide();
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Commit::kNameTaken
                                                                           : Commit::kFailed;
    }

    Commit CommitReplacing(const std::string& name) override {
        // Our own hold would keep the name from being replaced.
        lock_.Reset();
        if (!Reveal()) return Commit::kFailed;
        if (Move(name, MOVEFILE_REPLACE_EXISTING)) return Commit::kDone;
        const DWORD error = ::GetLastError();
        Hide();
        // Another program holds the file under the name without letting it be deleted: it
        // stays whole, and nothing is created.
        return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? Commit::kNameTaken
                                                                                : Commit::kFailed;
    }

    void CloseFile() override {
        hiddenName_.clear();
        stream_.reset();
    }

    // The commit's move was written through (MOVEFILE_WRITE_THROUGH) when the data was
    // flushed: the name is on the disk by now.
    bool FlushFolder() override { return true; }

  private:
    std::wstring PathOf(const std::string& name) const {
        return folderPath_ + L"\\" + WideText(name);
    }

    bool SetAttributes(DWORD attributes) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
        return ::SetFileInformationByHandle(NativeFile(stream_->Handle()), FileBasicInfo, &basic,
                                            sizeof basic) != 0;
    }
    // The file shows in listings under its name.
    bool Reveal() { return SetAttributes(attributes_); }
    void Hide() { SetAttributes(FILE_ATTRIBUTE_HIDDEN); }

    // The hidden file gets the name in one step; the open handle stays the file's.
    bool Move(const std::string& name, DWORD flags) {
        if (writeThrough_) flags |= MOVEFILE_WRITE_THROUGH;
        if (!::MoveFileExW(PathOf(hiddenName_).c_str(), PathOf(name).c_str(), flags)) return false;
        committed_ = true;
        hiddenName_.clear();
        return true;
    }

    FileDescriptor folder_;
    const std::wstring folderPath_;  // the folder's long form, without a separator at its end
    const FolderKey key_;
    const std::function<std::string()> freshHiddenName_;
    FileDescriptor lock_;   // an existing file, held against every other writer
    DWORD attributes_ = 0;  // what the file it replaces had of the user's attributes
    std::string hiddenName_;
    std::unique_ptr<FileStream> stream_;
    bool writeThrough_ = false;
    bool committed_ = false;
};

// The long form of a folder's path, without a separator at its end.
std::wstring FolderPath(const std::string& folderPath) {
    std::wstring path = LongPath(folderPath);
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

}  // namespace

// NTFS's own bounds: a name of 255 UTF-16 units (a UTF-8 byte is at most one), a path of
// 32767 behind the \\?\ prefix, less that prefix and room for the folder's share name.
std::size_t LongestName() { return 255; }

std::size_t LongestPath() { return 32000; }

bool SystemRefusesName(const std::string& name) { return WindowsRefusesName(name); }

std::unique_ptr<FolderSlot> FolderSlot::Open(const std::string& folderPath,
                                             std::function<std::string()> hiddenName) {
    std::wstring path = FolderPath(folderPath);
    // Backup semantics opens a folder; no delete sharing holds it in place.
    FileDescriptor folder(ProgramFile(::CreateFileW(
        (path + L"\\").c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder.IsOpen() || !::GetFileInformationByHandle(NativeFile(folder.Get()), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return nullptr;
    }
    const FolderKey key{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return std::make_unique<WindowsFolderSlot>(std::move(folder), std::move(path), key,
                                               std::move(hiddenName));
}

void RemoveStaleFiles(const std::string& folderPath, const std::function<bool(const char*)>& ours,
                      std::time_t /*changedBefore: whether a file is held tells more here*/) {
    const std::wstring folder = FolderPath(folderPath);
    WIN32_FIND_DATAW entry{};
    const HANDLE listing = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry,
                                              FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = NarrowText(entry.cFileName);
        if (!ours(name.c_str())) continue;
        if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
            0) {
            continue;
        }
        // Opened with no sharing at all, it is a file that nothing holds: a running receive
        // keeps its own open to the end, so this one was left by a receiver that was killed,
        // whatever its age; one that is held stays. Held so by us, nobody can open it before
        // it goes with the handle. Whose file it is, is left to the folder's permissions.
        const std::wstring path = folder + L"\\" + entry.cFileName;
        const HANDLE unheld =
            ::CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (unheld != INVALID_HANDLE_VALUE) ::CloseHandle(unheld);
    } while (::FindNextFileW(listing, &entry));
    ::FindClose(listing);
}
