#include "ReceiveTarget.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "Exception.h"

namespace {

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

// The names that no file system of the original platform accepts either.
bool IsCreatableName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

std::string UniqueSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value) {
        value = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter ^
                static_cast<std::uint64_t>(::time(nullptr));
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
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

ReceiveTarget::ReceiveTarget(const std::string& targetPath, const std::string& fileName)
    : targetPath_(targetPath) {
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
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!IsCreatableName(fileName) || base.size() > NAME_MAX || path.size() >= PATH_MAX) {
        throw EFCreateError(path);
    }
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) {
        throw EFCreateError(path);
    }

    // A folder at the target path is the original platform's create failure; anything else
    // there is a file to open.
    struct stat targetStat {};
    bool existing = false;
    if (::stat(path.c_str(), &targetStat) == 0) {
        if (S_ISDIR(targetStat.st_mode)) throw EFCreateError(path);
        existing = true;
    } else if (errno != ENOENT) {
        throw EFCreateError(path);
    }

    TargetKey key{folderStat.st_dev, folderStat.st_ino, base};
    if (!Targets().Claim(key)) throw EFOpenError(path);
    claim_ = std::make_unique<Claim>(std::move(key));

    mode_t mode = 0;
    if (existing) {
        // The file must be writable as it is; O_NONBLOCK keeps a FIFO from blocking here.
        lock_.Reset(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (!lock_.IsOpen() || ::fstat(lock_.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            ::flock(lock_.Get(), LOCK_EX | LOCK_NB) != 0) {
            throw EFOpenError(path);
        }
        mode = opened.st_mode & 0777;
    }

    // Beside the target, so that putting it in place is one rename on one file system.
    FileDescriptor fd;
    for (int attempt = 0; attempt < 16 && !fd.IsOpen(); ++attempt) {
        tempPath_ = folder + "/.lanfile-" + UniqueSuffix() + ".part";
        fd.Reset(
            ::open(tempPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.IsOpen() && errno != EEXIST) break;
    }
    if (!fd.IsOpen()) {
        tempPath_.clear();
        if (existing) throw EFOpenError(path);
        throw EFCreateError(path);
    }
    // The replacement keeps the permissions of the file it replaces.
    if (existing) ::fchmod(fd.Get(), mode);
    stream_ = std::make_unique<TFileStream>(std::move(fd), tempPath_);
}

void ReceiveTarget::GiveBack() {
    stream_.reset();
    if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    lock_.Reset();
    claim_.reset();
}

void ReceiveTarget::Commit() {
    stream_.reset();
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) throw EWriteError();
    committed_ = true;
}
