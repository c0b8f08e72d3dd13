/*
 * Polls the descriptor links of a process every 5 ms until one leads to a large enough file below
 * the folder.
 */
#include "OpenFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

bool WaitForFileOpenIn(int pid, const std::string& folder, std::int64_t minSize, int timeoutMs) {
    std::error_code error;
    // The links show resolved paths, hence canonical. The slash keeps /tmp/a from matching
    // /tmp/ab/file.
    const std::string inside = fs::canonical(folder, error).string() + "/";
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int waited = 0; waited <= timeoutMs; waited += 5) {
        for (const auto& entry : fs::directory_iterator(fds, error)) {
            const std::string target = fs::read_symlink(entry.path(), error).string();
            struct stat st {};
            // stat goes through the descriptor's link, so it also reaches a file without a name.
            if (target.compare(0, inside.size(), inside) == 0 &&
                ::stat(entry.path().c_str(), &st) == 0 && st.st_size >= minSize) {
                return true;
            }
        }
        ::usleep(5000);
    }
    return false;
}
