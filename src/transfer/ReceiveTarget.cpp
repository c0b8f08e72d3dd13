#include "ReceiveTarget.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "Exception.h"
#include "FolderSlot.h"
#include "Path.h"
#include "Random.h"

namespace {

constexpr std::size_t kSuffixDigits = 16;
constexpr std::time_t kStaleAfterSeconds = 24 * 60 * 60;

std::atomic<bool> unnamedAllowed{true};
std::atomic<ReceiveTarget::FlushObserver> flushObserver{nullptr};

// A target as the file system names it: its folder's identity and its name in there, so
// that two spellings of one folder ("in//a", "in/a") are one target.
struct TargetKey {
    FolderKey folder;
    std::string name;
    bool operator<(const TargetKey& other) const {
        return std::tie(folder, name) < std::tie(other.folder, other.name);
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

// Names that are no file name: empty, the folder's own entries, control characters (DEL
// among them, which every display treats as one).
bool IsCreatableName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::string HiddenName() {
    const std::uint64_t value = RandomNumber();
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

// Reports one flush, whose result it is, and fails when it failed.
void ReportFlush(bool flushed, ReceiveTarget::Flushed what, const std::string& targetPath) {
    if (const auto observer = flushObserver.load()) observer(what, targetPath);
    if (!flushed) throw StreamWriteError();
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
    if (!IsCreatableName(fileName) || SystemRefusesName(base) || IsHiddenName(base.c_str()) ||
        base.size() > LongestName() || path.size() > LongestPath()) {
        throw FileCreateError(path);
    }
    name_ = std::move(base);
    storedName_ = name_;
    slot_ = FolderSlot::Open(folderPath, HiddenName);
    if (!slot_) throw FileCreateError(path);

    if (existing_ == ExistingFile::kRename) {
        // Whatever is there stays; Commit finds a free name.
        if (!slot_->CreateHidden(unnamedAllowed)) throw FileCreateError(path);
        return;
    }
    // What is there already, without following a symlink. A folder under the name cannot
    // be created over; a symlink is replaced, never written through.
    const FolderEntry entry = slot_->Probe(name_);
    if (entry == FolderEntry::kFolder || entry == FolderEntry::kUnknown) {
        throw FileCreateError(path);
    }
    if (entry == FolderEntry::kOther) throw FileOpenError(path);
    const bool existing = entry != FolderEntry::kNone;
    // Refused before a byte of the body is read.
    if (existing && existing_ == ExistingFile::kKeep) throw FileExistsError(path);

    TargetKey key{slot_->Key(), name_};
    if (!Targets().Claim(key)) throw FileOpenError(path);
    claim_ = std::make_unique<Claim>(std::move(key));

    // The file must be writable as it is.
    if (entry == FolderEntry::kFile && !slot_->HoldExisting(name_)) throw FileOpenError(path);
    if (!slot_->CreateHidden(unnamedAllowed)) {
        if (existing) throw FileOpenError(path);
        throw FileCreateError(path);
    }
}

Stream& ReceiveTarget::File() { return slot_->File(); }

void ReceiveTarget::PlaceNumbered() {
    constexpr int kMostNumbers = 10000;
    for (int n = 0; n <= kMostNumbers; ++n) {
        const std::string name = n == 0 ? name_ : NumberedName(name_, n);
        if (name.size() > LongestName()) break;
        const auto result = slot_->CommitWithoutReplace(name);
        if (result == FolderSlot::Commit::kDone) {
            storedName_ = name;
            return;
        }
        if (result != FolderSlot::Commit::kNameTaken) break;
    }
    throw StreamWriteError();
}

void ReceiveTarget::Commit() {
    if (flush_) ReportFlush(slot_->FlushFile(), Flushed::kData, targetPath_);
    if (existing_ == ExistingFile::kRename) {
        PlaceNumbered();
    } else if (existing_ == ExistingFile::kKeep) {
        const auto result = slot_->CommitWithoutReplace(name_);
        if (result == FolderSlot::Commit::kNameTaken) throw FileExistsError(targetPath_);
        if (result != FolderSlot::Commit::kDone) throw StreamWriteError();
    } else if (const auto result = slot_->CommitReplacing(name_);
               result == FolderSlot::Commit::kNameTaken) {
        throw FileCreateError(targetPath_);
    } else if (result != FolderSlot::Commit::kDone) {
        throw StreamWriteError();
    }
    slot_->CloseFile();
    // The file has its name by now; a failure here tells that the name may not last.
    if (flush_) ReportFlush(slot_->FlushFolder(), Flushed::kFolder, targetPath_);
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
    slot_.reset();
    claim_.reset();
}

void SweepStaleReceiveFiles(const std::string& folder) {
    // The folder that targets under this folder text land in.
    const std::string path = SplitPath(folder + "x").first;
    RemoveStaleFiles(path, IsHiddenName, std::time(nullptr) - kStaleAfterSeconds);
}
