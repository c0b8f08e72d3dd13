#include <windows.h>

#include <algorithm>
#include <climits>

#include "Exception.h"
#include "NativeFile.h"
#include "Stream.h"

namespace {

// One positioned read or write of at most a DWORD's worth, as pread and pwrite do.
OVERLAPPED At(std::int64_t position) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(position) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(position) >> 32);
    return at;
}

DWORD Piece(std::size_t count) {
    return static_cast<DWORD>(std::min<std::size_t>(count, std::size_t{1} << 30));
}

}  // namespace

FileStream::FileStream(const std::string& path, unsigned mode) {
    // Other programs may read, write, rename and delete the file meanwhile, as on every
    // system, unless the mode asks for it alone.
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const std::wstring wide = LongPath(path);
    if (mode == kCreate) {
        fd_.Reset(
            ProgramFile(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
        if (!fd_.IsOpen()) throw FileCreateError(path);
        return;
    }
    DWORD access = GENERIC_READ;
    switch (mode & 0x3) {
        case kOpenWrite:
            access = GENERIC_WRITE;
            break;
        case kOpenReadWrite:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        default:
            break;
    }
    // Exclusive: no other opener at all, while it is open, whatever it asks for. A file
    // that another program holds so is refused at once, as a held lock is elsewhere.
    const DWORD share = (mode & kShareExclusive) != 0 ? 0 : kShareAll;
    FileDescriptor fd(ProgramFile(::CreateFileW(wide.c_str(), access, share, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!fd.IsOpen()) throw FileOpenError(path);
    // Only a file on a disk: no device (a console, a pipe, NUL) and no folder.
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular = ::GetFileType(NativeFile(fd.Get())) == FILE_TYPE_DISK &&
                         ::GetFileInformationByHandle(NativeFile(fd.Get()), &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!regular) throw FileOpenError(path);
    fd_ = std::move(fd);
}

std::size_t FileStream::Read(char* buffer, std::size_t count) {
    OVERLAPPED at = At(position_);
    DWORD got = 0;
    // A read error, and a read at the end, count as no bytes.
    if (!::ReadFile(NativeFile(fd_.Get()), buffer, Piece(count), &got, &at)) return 0;
    position_ += got;
    return got;
}

std::size_t FileStream::Write(const char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED at = At(position_);
        DWORD put = 0;
        if (!::WriteFile(NativeFile(fd_.Get()), buffer + done, Piece(count - done), &put, &at) ||
            put == 0) {
            break;
        }
        done += put;
        position_ += put;
    }
    return done;
}

std::int64_t FileStream::Size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(NativeFile(fd_.Get()), &size)) return 0;
    return size.QuadPart;
}

void FileStream::SetSize(std::int64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    if (size < 0 ||
        !::SetFileInformationByHandle(NativeFile(fd_.Get()), FileEndOfFileInfo, &end, sizeof end)) {
        throw StreamWriteError();
    }
    position_ = std::min(position_, size);
}
