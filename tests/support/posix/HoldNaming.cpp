// Preloaded into a receiving program by the tests: the call that would give a received file
// the name in HOLD_NAMING_OF does not return. It creates the file HOLD_NAMING_MARK first, so
// that the test knows the receiver stands there, between its last read and the file's name,
// and can kill it in that moment. Without HOLD_NAMING_OF every call goes through unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool Held(const char* newPath) {
    const char* name = std::getenv("HOLD_NAMING_OF");
    if (name == nullptr || newPath == nullptr) return false;
    const char* slash = std::strrchr(newPath, '/');
    return std::strcmp(slash != nullptr ? slash + 1 : newPath, name) == 0;
}

[[noreturn]] void HoldForEver() {
    if (const char* mark = std::getenv("HOLD_NAMING_MARK")) {
        const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    for (;;) ::pause();
}

template <typename Function>
Function Next(const char* symbol) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" {

int linkat(int oldFolder, const char* oldPath, int newFolder, const char* newPath,
           int flags) noexcept {
    if (Held(newPath)) HoldForEver();
    using Link = int (*)(int, const char*, int, const char*, int);
    static const auto next = Next<Link>("linkat");
    return next(oldFolder, oldPath, newFolder, newPath, flags);
}

int renameat(int oldFolder, const char* oldPath, int newFolder, const char* newPath) noexcept {
    if (Held(newPath)) HoldForEver();
    using Rename = int (*)(int, const char*, int, const char*);
    static const auto next = Next<Rename>("renameat");
    return next(oldFolder, oldPath, newFolder, newPath);
}

int renameat2(int oldFolder, const char* oldPath, int newFolder, const char* newPath,
              unsigned flags) noexcept {
    if (Held(newPath)) HoldForEver();
    using Rename = int (*)(int, const char*, int, const char*, unsigned);
    static const auto next = Next<Rename>("renameat2");
    return next(oldFolder, oldPath, newFolder, newPath, flags);
}
}
