#include "InputSpool.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "FileDescriptor.h"
#include "NativeFile.h"
#include "Random.h"
#include "SystemMessage.h"

namespace {

std::string TemporaryFolder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return ".";
    return NarrowText(std::wstring_view(folder, length));
}

// A file that the system deletes as its last handle closes, however the process ends; no
// other program may open it meanwhile. Named at random, since a folder has no unnamed files
// on Windows.
HANDLE OpenSpoolFile(const std::string& folder, DWORD* error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "lanfile-cli-%016llx.tmp",
                      static_cast<unsigned long long>(RandomNumber()));
        const std::string separator =
            folder.empty() || folder.back() == '\\' || folder.back() == '/' ? "" : "\\";
        const HANDLE file = ::CreateFileW(
            LongPath(folder + separator + name).c_str(), GENERIC_READ | GENERIC_WRITE,
            FILE_SHARE_DELETE, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        *error = ::GetLastError();
        if (*error != ERROR_FILE_EXISTS && *error != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

constexpr DWORD kPiece = DWORD{1} << 20;

std::unique_ptr<FileStream> SpoolToTemporaryFile(HANDLE input, std::int64_t limit,
                                                 const std::string& shownName) {
    const std::string folder = TemporaryFolder();
    DWORD error = 0;
    const HANDLE file = OpenSpoolFile(folder, &error);
    if (file == INVALID_HANDLE_VALUE) throw SpoolError::Into(folder, SystemMessage(error));
    auto spool = std::make_unique<FileStream>(FileDescriptor(ProgramFile(file)));

    std::vector<char> buffer(kPiece);
    std::int64_t total = 0;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(input, buffer.data(), kPiece, &got, nullptr)) {
            error = ::GetLastError();
            // The writing end of a pipe has closed: that is the input's end.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
            throw SpoolError::From(shownName, SystemMessage(error));
        }
        // A console gives an empty read for a line that ends the input (Ctrl+Z).
        if (got == 0) break;
        total += got;
        // One byte past the limit is enough to know; the rest is not read.
        if (total > limit) return nullptr;
        if (spool->Write(buffer.data(), got) != got) {
            error = ::GetLastError();
            throw SpoolError::Into(folder, SystemMessage(error != 0 ? error : ERROR_WRITE_FAULT));
        }
    }
    spool->SetPosition(0);
    return spool;
}

}  // namespace

std::unique_ptr<FileStream> SpoolStandardInput(std::int64_t limit) {
    return SpoolToTemporaryFile(::GetStdHandle(STD_INPUT_HANDLE), limit, "standard input");
}

std::unique_ptr<FileStream> SpoolNamedPipe(const std::string& path, std::int64_t limit) {
    const FileDescriptor pipe(ProgramFile(
        ::CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!pipe.IsOpen()) throw FileOpenError(path);
    return SpoolToTemporaryFile(NativeFile(pipe.Get()), limit, path);
}
