#include "FolderSlot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <utility>

#include "FileDescriptor.h"

namespace {

// Links an unnamed file into a folder: 0, or the errno of the failure. Naming it by its
// descriptor needs a privilege that few processes have; its entry in /proc names it for
// everyone else.
int LinkUnnamedFile(int fd, int folder, const std::string& name) {
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

// The file is written unnamed (O_TMPFILE) where the file system has such files, and linked
// into the folder when whole; elsewhere it is a hidden file in the folder, renamed.
class PosixFolderSlot : public FolderSlot {
  public:
    PosixFolderSlot(FileDescriptor folder, FolderKey key, std::function<std::string()> hiddenName)
        : folder_(std::move(folder)), key_(key), freshHiddenName_(std::move(hiddenName)) {}
    ~PosixFolderSlot() override {
        stream_.reset();
        if (!committed_ && !hiddenName_.empty()) ::unlinkat(folder_.Get(), hiddenName_.c_str(), 0);
    }

    FolderKey Key() const override { return key_; }

    FolderEntry Probe(const std::string& name) const override {
        struct stat st {};
        if (::fstatat(folder_.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? FolderEntry::kNone : FolderEntry::kUnknown;
        }
        if (S_ISDIR(st.st_mode)) return FolderEntry::kFolder;
        if (S_ISREG(st.st_mode)) return FolderEntry::kFile;
        if (S_ISLNK(st.st_mode)) return FolderEntry::kLink;
        return FolderEntry::kOther;
    }

    bool HoldExisting(const std::string& name) override {
        // O_NOFOLLOW: a symlink swapped in since the probe is not followed; O_NONBLOCK keeps
        // a FIFO swapped in from blocking here.
        lock_.Reset(::openat(folder_.Get(), name.c_str(),
                             O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (!lock_.IsOpen() || ::fstat(lock_.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            ::flock(lock_.Get(), LOCK_EX | LOCK_NB) != 0) {
            return false;
        }
        mode_ = opened.st_mode & 0777;
        return true;
    }

    bool CreateHidden(bool unnamed) override {
        if (unnamed) CreateUnnamed();
        if (!stream_) CreateNamed();
        if (!stream_) return false;
        // The replacement keeps the permissions of the file it replaces.
        if (mode_) ::fchmod(stream_->Handle(), *mode_);
        return true;
    }

    FileStream& File() override { return *stream_; }

    bool FlushFile() override { return ::fdatasync(stream_->Handle()) == 0; }

    Commit CommitWithoutReplace(const std::string& name) override {
        const int result = PlaceWithoutReplacing(name);
        if (result == 0) {
            committed_ = true;
            return Commit::kDone;
        }
        return result == EEXIST ? Commit::kNameTaken : Commit::kFailed;
    }

    Commit CommitReplacing(const std::string& name) override {
        if (hiddenName_.empty()) {
            // Unnamed: the name in one step when nothing has it; otherwise a hidden name
            // first, for the rename over the name.
            if (!lock_.IsOpen()) {
                const int result = LinkUnnamedFile(stream_->Handle(), folder_.Get(), name);
                if (result == 0) {
                    committed_ = true;
                    return Commit::kDone;
                }
                if (result != EEXIST) return Commit::kFailed;
            }
            if (!LinkToHiddenName()) return Commit::kFailed;
        }
        if (::renameat(folder_.Get(), hiddenName_.c_str(), folder_.Get(), name.c_str()) != 0) {
            return Commit::kFailed;  // the destructor removes the hidden name
        }
        committed_ = true;
        hiddenName_.clear();
        return Commit::kDone;
    }

    void CloseFile() override {
        hiddenName_.clear();
        stream_.reset();
    }

    bool FlushFolder() override { return ::fsync(folder_.Get()) == 0; }

  private:
    // In the target's own folder, so that naming it is a link on one file system.
    void CreateUnnamed() {
        // Without /proc a process without privileges could not name the file when complete.
        static const bool nameable = ::access("/proc/self/fd", X_OK) == 0;
        if (!nameable) return;
        FileDescriptor fd(::openat(folder_.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
        if (!fd.IsOpen()) return;  // no unnamed files here: the hidden one stands in
        stream_ = std::make_unique<FileStream>(std::move(fd));
    }

    void CreateNamed() {
        FileDescriptor fd;
        for (int attempt = 0; attempt < 16 && !fd.IsOpen(); ++attempt) {
            hiddenName_ = freshHiddenName_();
            fd.Reset(::openat(folder_.Get(), hiddenName_.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (!fd.IsOpen() && errno != EEXIST) break;
        }
        if (!fd.IsOpen()) {
            hiddenName_.clear();
            return;
        }
        stream_ = std::make_unique<FileStream>(std::move(fd));
    }

    bool LinkToHiddenName() {
        for (int attempt = 0; attempt < 16; ++attempt) {
            hiddenName_ = freshHiddenName_();
            const int result = LinkUnnamedFile(stream_->Handle(), folder_.Get(), hiddenName_);
            if (result == 0) return true;
            hiddenName_.clear();
            if (result != EEXIST) return false;
        }
        return false;
    }

    // Gives the file `name` only if nothing has it: 0, EEXIST, or the errno of the failure.
    int PlaceWithoutReplacing(const std::string& name) {
        if (hiddenName_.empty()) return LinkUnnamedFile(stream_->Handle(), folder_.Get(), name);
        if (::renameat2(folder_.Get(), hiddenName_.c_str(), folder_.Get(), name.c_str(),
                        RENAME_NOREPLACE) == 0) {
            hiddenName_.clear();
            return 0;
        }
        if (errno != EINVAL) return errno;
        // A file system without the flag: a link fails alike when the name is taken.
        if (::linkat(folder_.Get(), hiddenName_.c_str(), folder_.Get(), name.c_str(), 0) != 0) {
            return errno;
        }
        ::unlinkat(folder_.Get(), hiddenName_.c_str(), 0);
        hiddenName_.clear();
        return 0;
    }

    FileDescriptor folder_;
    const FolderKey key_;
    const std::function<std::string()> freshHiddenName_;
    FileDescriptor lock_;         // an existing file, locked against other receiving processes
    std::optional<mode_t> mode_;  // its permissions
    std::string hiddenName_;      // the file's name in the folder while it has a hidden one
    std::unique_ptr<FileStream> stream_;
    bool committed_ = false;
};

}  // namespace

std::size_t LongestName() { return NAME_MAX; }

std::size_t LongestPath() { return PATH_MAX - 1; }

bool SystemRefusesName(const std::string&) { return false; }

std::unique_ptr<FolderSlot> FolderSlot::Open(const std::string& folderPath,
                                             std::function<std::string()> hiddenName) {
    FileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!folder.IsOpen() || ::fstat(folder.Get(), &st) != 0) return nullptr;
    const FolderKey key{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
    return std::make_unique<PosixFolderSlot>(std::move(folder), key, std::move(hiddenName));
}

void RemoveStaleFiles(const std::string& folderPath, const std::function<bool(const char*)>& ours,
                      std::time_t changedBefore) {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folderPath.c_str()), ::closedir);
    if (!listing) return;
    const int fd = ::dirfd(listing.get());
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(listing.get())) {
        if (!ours(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != self || st.st_mtime >= changedBefore) continue;
        ::unlinkat(fd, entry->d_name, 0);
    }
}
