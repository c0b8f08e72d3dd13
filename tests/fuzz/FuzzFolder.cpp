/*
 * Keeps one folder per process, named by a prefix and the process id, for inputs to share.
 * Construction picks the base, clears the folders of processes that no longer exist, makes its own
 * and registers its removal at exit. Entries turns a folder into a map from names to contents, and
 * Reset compares such a map with the wanted files to touch just what differs. Failing to make,
 * open or refill a folder ends the process through Broken.
 */
#include "FuzzFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <linux/magic.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "FuzzScript.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "lanfile-fuzz-";

std::string Base() {
    struct statfs info {};
    // The type is checked as well as the path, since /dev/shm can exist as a plain directory on
    // disk.
    if (::statfs("/dev/shm", &info) == 0 && info.f_type == TMPFS_MAGIC) return "/dev/shm";
    static bool said = false;
    if (!said) std::fprintf(stderr, "fuzz: /dev/shm is no memory file system; using TMPDIR\n");
    said = true;
    return fs::temp_directory_path().string();
}

// Folders of processes that are gone.
void RemoveStale(const std::string& base) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrefix, 0) != 0) continue;
        // A suffix that does not start with a number gives 0 and is left alone. Zero and negative
        // ids must not reach kill, where they mean process groups.
        const long pid = std::strtol(name.c_str() + kPrefix.size(), nullptr, 10);
        // Signal 0 tests for existence and sends nothing. Only ESRCH means the process is gone;
        // EPERM would mean it lives under another user.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            fs::remove_all(entry.path(), error);
        }
    }
}

std::string ReadAll(int folder, const char* name) {
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return "unreadable";
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace

FuzzFolder& FuzzFolder::Get() {
    // Leaked on purpose: libFuzzer may end the process at any point after an input.
    static auto* folder = new FuzzFolder;
    return *folder;
}

FuzzFolder::FuzzFolder() {
    const std::string base = Base();
    RemoveStale(base);
    root_ = base + "/" + std::string(kPrefix) + std::to_string(::getpid());
    std::error_code error;
    // A folder of this name can be left from an earlier process with the same id. RemoveStale
    // keeps it, because that id is now alive: it is our own.
    fs::remove_all(root_, error);
    if (::mkdir(root_.c_str(), 0700) != 0) Broken("cannot make the fuzz folder");
    // Gone at a normal end (the replays'); after any other, the next process removes it.
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(Get().Root(), ignored);
    });
}

std::string FuzzFolder::Sub(const std::string& name) {
    const std::string path = root_ + "/" + name;
    // EEXIST is accepted, so a repeated call returns the same path and leaves the folder's
    // contents as they are.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) Broken("cannot make a fuzz folder");
    return path;
}

std::map<std::string, std::string> FuzzFolder::Entries(const std::string& folder) {
    std::map<std::string, std::string> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) Broken("cannot read a fuzz folder");
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        // The entry is made before its status is read, so a name that vanishes in between still
        // appears, as "gone".
        std::string& what = entries[name];
        if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            what = "gone";
        } else if (S_ISREG(status.st_mode)) {
            what = "file:" + ReadAll(::dirfd(dir), entry->d_name);
        } else {
            what = S_ISDIR(status.st_mode) ? "folder" : "other";
        }
    }
    ::closedir(dir);
    return entries;
}

void FuzzFolder::Reset(const std::string& folder, const std::map<std::string, std::string>& files) {
    const auto entries = Entries(folder);
    for (const auto& [name, what] : entries) {
        const auto wanted = files.find(name);
        // The "file:" prefix makes a directory or link under a wanted name differ, so it is
        // removed and the name is free for the file written below.
        if (wanted != files.end() && what == "file:" + wanted->second) continue;
        std::error_code error;
        fs::remove_all(folder + "/" + name, error);
    }
    for (const auto& [name, bytes] : files) {
        const auto found = entries.find(name);
        // entries still shows the state before the removals, which is enough: what matched was
        // kept, and what differed is written anew.
        if (found != entries.end() && found->second == "file:" + bytes) continue;
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 ||
            ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            Broken("cannot put a fuzz folder back");
        }
        ::close(fd);
    }
}
