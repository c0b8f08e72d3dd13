#include "ReceiveTarget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "Exception.h"

namespace {

constexpr std::size_t kSuffixDigits = 16;
constexpr std::time_t kStaleAfterSeconds = 24 * 60 * 60;

std::atomic<bool> unnamedAllowed{true};
std::atomic<ReceiveTarget::FlushObserver> flushObserver{nullptr};

// A target as the file system names it: its folder's identity and its name in there, so
// that two spellings of one folder ("in//a", "in/a") are one target.
struct TargetKey {
    dev_t dev;
    ino_t ino;
    std::string name;
    bool operator<(const TargetKey& other) const {
        return std::tie(dev, ino, name) < std::tie(other.dev, other.ino, other.name);
    }
};

// The targets that receives of this process hold.
class TargetsInProgress {
  public:
    bool Claim(const TargetKey& key) {
        std::lock_guard lock(mutex_);
        return targets_.insert(key).second;
    }
    void Release(const TargetKey& key) {
        std::lock_guard lock(mutex_);
        targets_.erase(key);
    }

  private:
    std::mutex mutex_;
    std::set<TargetKey> targets_;
};

// Leaked on purpose: connection threads may still use it while the process exits, after
// static destructors have run.
TargetsInProgress& Targets() {
    static auto* targets = new TargetsInProgress;
    return *targets;
}

// Names that are no file name: empty, the folder's own entries, control characters.
bool IsCreatableName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

std::string HiddenName() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value) {
        value = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter ^
                static_cast<std::uint64_t>(::time(nullptr));
    }
    char digits[kSuffixDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    return std::string(ReceiveTarget::kHiddenPrefix) + digits + ReceiveTarget::kHiddenSuffix;
}

bool IsHiddenName(const char* name) {
    const std::size_t prefix = std::strlen(ReceiveTarget::kHiddenPrefix);
    const std::size_t suffix = std::strlen(ReceiveTarget::kHiddenSuffix);
    if (std::strlen(name) != prefix + kSuffixDigits + suffix) return false;
    if (std::strncmp(name, ReceiveTarget::kHiddenPrefix, prefix) != 0) return false;
    if (std::strcmp(name + prefix + kSuffixDigits, ReceiveTarget::kHiddenSuffix) != 0) return false;
    for (std::size_t i = prefix; i < prefix + kSuffixDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The folder a path's last component lives in, and that component.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Links an unnamed file into a folder. Naming it by its descriptor needs a privilege that
// few processes have; its entry in /proc names it for everyone else.
int LinkUnnamedFile(int fd, int folder, const std::string& name) {
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

// Reports one flush, whose result it is, and fails when it failed.
void ReportFlush(int result, ReceiveTarget::Flushed what, const std::string& targetPath) {
    if (const auto observer = flushObserver.load()) observer(what, targetPath);
    if (result != 0) throw StreamWriteError();
}

}  // namespace

// Holds a target in TargetsInProgress for as long as it lives.
struct ReceiveTarget::Claim {
    explicit Claim(TargetKey held) : key(std::move(held)) {}
    ~Claim() { Targets().Release(key); }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    const TargetKey key;
};

void ReceiveTarget::AllowUnnamedFiles(bool allowed) { unnamedAllowed = allowed; }

void ReceiveTarget::ObserveFlushes(FlushObserver observer) { flushObserver = observer; }

ReceiveTarget::ReceiveTarget(const std::string& targetPath, const std::string& fileName, bool flush,
                             ExistingFile existing)
    : targetPath_(targetPath), flush_(flush), existing_(existing) {
    try {
        Open(fileName);
    } catch (...) {
        GiveBack();
        throw;
    }
}

ReceiveTarget::~ReceiveTarget() { GiveBack(); }

void ReceiveTarget::Open(const std::string& fileName) {
    const std::string& path = targetPath_;
    auto [folderPath, base] = SplitPath(path);
    // A name of our own hidden files' pattern is refused, so that the sweep of stale ones can
    // never take a file that a peer sent.
    if (!IsCreatableName(fileName) || IsHiddenName(base.c_str()) || base.size() > NAME_MAX ||
        path.size() >= PATH_MAX) {
        throw FileCreateError(path);
    }
    name_ = std::move(base);
    storedName_ = name_;
    folder_.Reset(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folderStat {};
    if (!folder_.IsOpen() || ::fstat(folder_.Get(), &folderStat) != 0) throw FileCreateError(path);

    // What is there already, without following a symlink. A folder under the name cannot
    // be created over; a symlink is replaced, never written through.
    struct stat targetStat {};
    bool existing = false;
    if (existing_ == ExistingFile::kRename) {
        // Whatever is there stays; Commit finds a free name.
        if (unnamedAllowed) CreateUnnamed();
        if (!stream_) CreateHidden(false);
        return;
    }
    if (::fstatat(folder_.Get(), name_.c_str(), &targetStat, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(targetStat.st_mode)) throw FileCreateError(path);
        if (!S_ISREG(targetStat.st_mode) && !S_ISLNK(targetStat.st_mode)) {
            throw FileOpenError(path);
        }
        existing = true;
    } else if (errno != ENOENT) {
        throw FileCreateError(path);
    }
    // Refused before a byte of the body is read.
    if (existing && existing_ == ExistingFile::kKeep) throw FileExistsError(path);

    TargetKey key{folderStat.st_dev, folderStat.st_ino, name_};
    if (!Targets().Claim(key)) throw FileOpenError(path);
    claim_ = std::make_unique<Claim>(std::move(key));

    std::optional<mode_t> mode;
    if (existing && S_ISREG(targetStat.st_mode)) {
        // The file must be writable as it is. O_NOFOLLOW: a symlink swapped in since the
        // probe is not followed; O_NONBLOCK keeps a FIFO swapped in from blocking here.
        lock_.Reset(::openat(folder_.Get(), name_.c_str(),
                             O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (!lock_.IsOpen() || ::fstat(lock_.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            ::flock(lock_.Get(), LOCK_EX | LOCK_NB) != 0) {
            throw FileOpenError(path);
        }
        mode = opened.st_mode & 0777;
    }

    if (unnamedAllowed) CreateUnnamed();
    if (!stream_) CreateHidden(existing);
    // The replacement keeps the permissions of the file it replaces.
    if (mode) ::fchmod(stream_->Handle(), *mode);
}

// In the target's own folder, so that naming it is a link on one file system.
void ReceiveTarget::CreateUnnamed() {
    // Without /proc a process without privileges could not name the file when complete.
    static const bool nameable = ::access("/proc/self/fd", X_OK) == 0;
    if (!nameable) return;
    FileDescriptor fd(::openat(folder_.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (!fd.IsOpen()) return;  // no unnamed files here: the hidden one stands in
    stream_ = std::make_unique<FileStream>(std::move(fd));
}

void ReceiveTarget::CreateHidden(bool existing) {
    FileDescriptor fd;
    for (int attempt = 0; attempt < 16 && !fd.IsOpen(); ++attempt) {
        hiddenName_ = HiddenName();
        fd.Reset(::openat(folder_.Get(), hiddenName_.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.IsOpen() && errno != EEXIST) break;
    }
    if (!fd.IsOpen()) {
        hiddenName_.clear();
        if (existing) throw FileOpenError(targetPath_);
        throw FileCreateError(targetPath_);
    }
    stream_ = std::make_unique<FileStream>(std::move(fd));
}

// The name is given in one step when nothing has the target name; otherwise the file is
// linked to a hidden name and renamed over the target right away, so that the target is
// at every moment either the old file or the new one.
void ReceiveTarget::LinkUnnamed() {
    const int fd = stream_->Handle();
    if (!lock_.IsOpen()) {
        const int result = LinkUnnamedFile(fd, folder_.Get(), name_);
        if (result == 0) return;
        if (result != EEXIST) throw StreamWriteError();
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        hiddenName_ = HiddenName();
        const int result = LinkUnnamedFile(fd, folder_.Get(), hiddenName_);
        if (result == 0) break;
        hiddenName_.clear();
        if (result != EEXIST) throw StreamWriteError();
    }
    if (hiddenName_.empty()) throw StreamWriteError();
    if (::renameat(folder_.Get(), hiddenName_.c_str(), folder_.Get(), name_.c_str()) != 0) {
        throw StreamWriteError();  // GiveBack removes the hidden name
    }
}

// Gives the file `name` only if nothing has it: 0, EEXIST, or the errno of the failure.
int ReceiveTarget::PlaceWithoutReplacing(const std::string& name) {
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

void ReceiveTarget::PlaceNumbered() {
    constexpr int kMostNumbers = 10000;
    for (int n = 0; n <= kMostNumbers; ++n) {
        const std::string name = n == 0 ? name_ : NumberedName(name_, n);
        if (name.size() > NAME_MAX) break;
        const int result = PlaceWithoutReplacing(name);
        if (result == 0) {
            storedName_ = name;
            return;
        }
        if (result != EEXIST) break;
    }
    throw StreamWriteError();
}

void ReceiveTarget::Commit() {
    if (flush_) ReportFlush(::fdatasync(stream_->Handle()), Flushed::kData, targetPath_);
    if (existing_ == ExistingFile::kRename) {
        PlaceNumbered();
    } else if (existing_ == ExistingFile::kKeep) {
        const int result = PlaceWithoutReplacing(name_);
        if (result == EEXIST) throw FileExistsError(targetPath_);
        if (result != 0) throw StreamWriteError();
    } else if (hiddenName_.empty()) {
        LinkUnnamed();
    } else if (::renameat(folder_.Get(), hiddenName_.c_str(), folder_.Get(), name_.c_str()) != 0) {
        throw StreamWriteError();
    }
    committed_ = true;
    hiddenName_.clear();
    stream_.reset();
    // The file has its name by now; a failure here tells that the name may not last.
    if (flush_) ReportFlush(::fsync(folder_.Get()), Flushed::kFolder, targetPath_);
}

std::string ReceiveTarget::StoredPath() const {
    return targetPath_.substr(0, targetPath_.size() - name_.size()) + storedName_;
}

std::string NumberedName(const std::string& name, int n) {
    const std::string number = " (" + std::to_string(n) + ")";
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

void ReceiveTarget::GiveBack() {
    stream_.reset();
    if (!committed_ && !hiddenName_.empty()) ::unlinkat(folder_.Get(), hiddenName_.c_str(), 0);
    hiddenName_.clear();
    lock_.Reset();
    folder_.Reset();
    claim_.reset();
}

void SweepStaleReceiveFiles(const std::string& folder) {
    // The folder that targets under this folder text land in.
    const std::string path = SplitPath(folder + "x").first;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(path.c_str()), ::closedir);
    if (!listing) return;
    const int fd = ::dirfd(listing.get());
    const std::time_t staleBefore = std::time(nullptr) - kStaleAfterSeconds;
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(listing.get())) {
        if (!IsHiddenName(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != self || st.st_mtime >= staleBefore) continue;
        ::unlinkat(fd, entry->d_name, 0);
    }
}
