#include "SystemLimits.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <climits>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::optional<long> ReadNumber(const std::string& path) {
    std::ifstream in(path);
    long value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

void TakeSmaller(std::optional<long>& left, long candidate) {
    candidate = std::max(candidate, 0L);
    if (!left || candidate < *left) left = candidate;
}

// Threads of the whole system now: the fourth field of /proc/loadavg, "running/total".
std::optional<long> SystemThreads() {
    std::ifstream in("/proc/loadavg");
    std::string load1, load5, load15, entities;
    if (!(in >> load1 >> load5 >> load15 >> entities)) return std::nullopt;
    const auto slash = entities.find('/');
    if (slash == std::string::npos) return std::nullopt;
    try {
        return std::stol(entities.substr(slash + 1));
    } catch (...) {
        return std::nullopt;
    }
}

// Threads of the processes whose real user is uid: what its process limit counts.
long ThreadsOfUser(uid_t uid) {
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return 0;
    long threads = 0;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
        std::string line;
        bool ours = false;
        while (std::getline(status, line)) {
            std::istringstream fields(line);
            std::string key;
            long value = 0;
            fields >> key >> value;
            if (key == "Uid:") ours = static_cast<uid_t>(value) == uid;
            if (key == "Threads:" && ours) threads += value;
        }
    }
    return threads;
}

// The tightest process limit of this process's control group and its parents, of the
// unified hierarchy or of the separate pids controller.
void TakeControlGroupLimit(std::optional<long>& left) {
    std::ifstream cgroups("/proc/self/cgroup");
    std::string line;
    while (std::getline(cgroups, line)) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string base;
        if (controllers.empty()) base = "/sys/fs/cgroup";
        if (controllers == "pids") base = "/sys/fs/cgroup/pids";
        if (base.empty()) continue;
        std::string path = line.substr(second + 1);
        for (;;) {
            const auto max = ReadNumber(base + path + "/pids.max");  // "max" reads as none
            const auto current = ReadNumber(base + path + "/pids.current");
            if (max && current) TakeSmaller(left, *max - *current);
            if (path.empty() || path == "/") break;
            path = path.substr(0, path.rfind('/'));
        }
    }
}

// Descriptors this process may still open: its own limit less those open now, and what
// the system's file table has left.
std::optional<long> DescriptorsLeft() {
    std::optional<long> left;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        long open = 0;
        if (const std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir("/proc/self/fd"), ::closedir);
            fds) {
            while (const dirent* entry = ::readdir(fds.get())) {
                if (entry->d_name[0] != '.') ++open;
            }
            --open;  // the listing's own
        }
        const auto limit = static_cast<long>(std::min<rlim_t>(files.rlim_cur, LONG_MAX));
        TakeSmaller(left, limit - open);
    }
    // "allocated unused maximum"
    std::ifstream table("/proc/sys/fs/file-nr");
    long allocated = 0, unused = 0, most = 0;
    if (table >> allocated >> unused >> most) TakeSmaller(left, most - allocated);
    return left;
}

}  // namespace

std::size_t DerivedConnectionCap() {
    std::optional<long> left;
    const auto threads = SystemThreads();
    if (threads) {
        if (const auto max = ReadNumber("/proc/sys/kernel/threads-max")) {
            TakeSmaller(left, *max - *threads);
        }
        if (const auto max = ReadNumber("/proc/sys/kernel/pid_max")) {
            TakeSmaller(left, *max - *threads);
        }
    }
    // The process limit does not hold for root.
    rlimit processes{};
    if (::getuid() != 0 && ::getrlimit(RLIMIT_NPROC, &processes) == 0 &&
        processes.rlim_cur != RLIM_INFINITY) {
        TakeSmaller(left, static_cast<long>(processes.rlim_cur) - ThreadsOfUser(::getuid()));
    }
    TakeControlGroupLimit(left);
    return ConnectionCapFor(left, DescriptorsLeft());
}

int SystemListenBacklog() {
    const auto value = ReadNumber("/proc/sys/net/core/somaxconn");
    if (!value || *value <= 0) return SOMAXCONN;
    return static_cast<int>(std::min<long>(*value, INT_MAX));
}
