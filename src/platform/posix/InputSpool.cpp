#include "InputSpool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FileDescriptor.h"

namespace {

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// An unnamed file in the folder; where the file system has no unnamed files, a named one
// that is unlinked at once.
int OpenUnnamedFile(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = folder + "/.lanfile-cli-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

[[noreturn]] void FailInto(const std::string& folder, int err) {
    throw SpoolError::Into(folder, std::strerror(err));
}

[[noreturn]] void FailFrom(const std::string& shownName, int err) {
    throw SpoolError::From(shownName, std::strerror(err));
}

// Errors of the writing side; others are the input's.
bool IsWriteError(int err) {
    return err == ENOSPC || err == EFBIG || err == EDQUOT || err == EIO || err == EROFS;
}

constexpr std::size_t kPiece = std::size_t{1} << 20;

// How a spool ended.
enum class Spooled { kWhole, kPastLimit, kNoPipe };

// From a pipe the kernel moves the bytes into the file itself, with no copy through here.
// kNoPipe, with nothing moved, when the input is no pipe; `total` counts what was moved.
Spooled SpliceAll(int input, FileStream& spool, std::int64_t limit, const std::string& folder,
                  const std::string& shownName, std::int64_t& total) {
    loff_t offset = 0;
    for (;;) {
        const ssize_t moved = ::splice(input, nullptr, spool.Handle(), &offset, kPiece, 0);
        if (moved < 0) {
            if (errno == EINTR) continue;
            if (errno == EINVAL && total == 0) return Spooled::kNoPipe;
            const int err = errno;
            if (IsWriteError(err)) FailInto(folder, err);
            FailFrom(shownName, err);
        }
        if (moved == 0) return Spooled::kWhole;
        total += moved;
        // One byte past the limit is enough to know; the rest is not read.
        if (total > limit) return Spooled::kPastLimit;
    }
}

std::unique_ptr<FileStream> SpoolToTemporaryFile(int input, std::int64_t limit,
                                                 const std::string& shownName) {
    const std::string folder = TemporaryFolder();
    const int fd = OpenUnnamedFile(folder);
    if (fd < 0) FailInto(folder, errno);
    auto spool = std::make_unique<FileStream>(FileDescriptor(fd));

    std::int64_t total = 0;
    const Spooled spliced = SpliceAll(input, *spool, limit, folder, shownName, total);
    if (spliced == Spooled::kPastLimit) return nullptr;
    if (spliced == Spooled::kWhole) {
        spool->SetPosition(0);
        return spool;
    }
    std::vector<char> buffer(kPiece);
    for (;;) {
        const ssize_t got = ::read(input, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            FailFrom(shownName, errno);
        }
        if (got == 0) break;
        total += got;
        // One byte past the limit is enough to know; the rest is not read.
        if (total > limit) return nullptr;
        const auto count = static_cast<std::size_t>(got);
        if (spool->Write(buffer.data(), count) != count) {
            // A short write leaves errno from the write that failed (ENOSPC, EFBIG, EIO).
            FailInto(folder, errno != 0 ? errno : EIO);
        }
    }
    spool->SetPosition(0);
    return spool;
}

}  // namespace

std::unique_ptr<FileStream> SpoolStandardInput(std::int64_t limit) {
    return SpoolToTemporaryFile(STDIN_FILENO, limit, "standard input");
}

std::unique_ptr<FileStream> SpoolNamedPipe(const std::string& path, std::int64_t limit) {
    const FileDescriptor fifo(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fifo.IsOpen()) throw FileOpenError(path);
    return SpoolToTemporaryFile(fifo.Get(), limit, path);
}
