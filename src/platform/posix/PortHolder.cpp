/*
 * Finds which of this user's processes listens on a TCP port, by reading the proc file system. The
 * socket tables give the inodes of the listening sockets, and each process's descriptor links are
 * then compared with them. The first process that matches is described by its number, command line
 * and unit. Processes come and go during the walk, so an entry that cannot be read is passed over
 * and does not end the search.
 */
#include "PortHolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>

#include "FileDescriptor.h"

namespace {

constexpr std::size_t kMostBytesRead = 1 << 20;  // a socket table of some thousand lines
// The state column is hexadecimal: 0A is 10, the kernel's TCP_LISTEN.
constexpr const char* kListenState = "0A";
constexpr const char* kReceiveUnit = "lanfile-receive.service";

std::string ReadBounded(const std::string& path, std::size_t most = kMostBytesRead) {
    // O_NOFOLLOW concerns the last component only, so the link /proc/net on the way is still
    // followed. A file that does not open reads as empty.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::string bytes;
    if (!fd.IsOpen()) return bytes;
    char buffer[8192];
    // One read may return just part of a proc file, so only end of file, an error or the bound
    // ends the loop.
    while (bytes.size() < most) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // The last read can overshoot the bound by up to 8191 bytes.
    if (bytes.size() > most) bytes.resize(most);
    return bytes;
}

// The inodes of this user's sockets listening on the port, from a net/tcp-style table:
// "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...".
void AddListeningInodes(const std::string& table, int port, std::set<std::string>& inodes) {
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode)) {
            continue;
        }
        const auto colon = local.rfind(':');
        if (colon == std::string::npos || state != kListenState) continue;
        char* end = nullptr;
        // The port is in hexadecimal after the colon: "0100007F:1F90" gives 0x1F90, port 8080.
        const unsigned long localPort = std::strtoul(local.c_str() + colon + 1, &end, 16);
        if (*end != '\0' || localPort != static_cast<unsigned long>(port)) continue;
        if (uid != std::to_string(::getuid()) || inode == "0") continue;
        // Written just as the link of a socket descriptor reads, so that HoldsOneOf needs no
        // parsing.
        inodes.insert("socket:[" + inode + "]");
    }
}

bool IsProcessNumber(const char* name) {
    if (*name == '\0') return false;
    return std::all_of(name, name + std::char_traits<char>::length(name),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Whether one of the process's descriptors is one of the sockets.
bool HoldsOneOf(const std::string& processPath, const std::set<std::string>& sockets) {
    const std::string fdPath = processPath + "/fd";
    const std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir(fdPath.c_str()), ::closedir);
    // The process may have ended, or its descriptors may be closed to us: it then counts as
    // holding none.
    if (!fds) return false;
    while (const dirent* entry = ::readdir(fds.get())) {
        if (!IsProcessNumber(entry->d_name)) continue;
        char target[64];
        // readlinkat adds no terminator, so the length it returns bounds the text. A cut target
        // cannot match by mistake: "socket:[...]" with a 20-digit inode has 29 characters, well
        // below 63.
        const ssize_t length =
            ::readlinkat(::dirfd(fds.get()), entry->d_name, target, sizeof target - 1);
        if (length <= 0) continue;
        if (sockets.count(std::string(target, static_cast<std::size_t>(length))) > 0) return true;
    }
    return false;
}

// Each argument ends in a NUL: "a\0\0b\0" gives "a", "" and "b". Empty arguments are kept, and the
// final NUL adds none.
std::vector<std::string> CommandLine(const std::string& processPath) {
    const std::string bytes = ReadBounded(processPath + "/cmdline", 64 * 1024);
    std::vector<std::string> argv;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        argv.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return argv;
}

std::string ProgramFileName(const std::vector<std::string>& argv) {
    // Kernel threads and zombies have an empty command line.
    if (argv.empty()) return {};
    const std::string& program = argv.front();
    const auto slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

// A line of /proc/PID/cgroup ends in the unit's own group: "0::/user.slice/.../NAME".
bool InReceiveUnit(const std::string& processPath) {
    std::istringstream lines(ReadBounded(processPath + "/cgroup", 64 * 1024));
    // The slash makes the whole last component match: a unit whose name merely ends in the same
    // text is not taken for this one.
    const std::string suffix = std::string("/") + kReceiveUnit;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() >= suffix.size() &&
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<PortHolder> FindOwnPortHolder(int port, const std::string& procRootGiven) {
    const std::string procRoot = procRootGiven.empty() ? "/proc" : procRootGiven;
    std::set<std::string> sockets;
    AddListeningInodes(ReadBounded(procRoot + "/net/tcp"), port, sockets);
    // An IPv6 socket that also takes IPv4 connections is listed in this table alone.
    AddListeningInodes(ReadBounded(procRoot + "/net/tcp6"), port, sockets);
    // With no listening socket of this user there is no need to walk the processes.
    if (sockets.empty()) return std::nullopt;

    const std::unique_ptr<DIR, int (*)(DIR*)> processes(::opendir(procRoot.c_str()), ::closedir);
    if (!processes) return std::nullopt;
    const uid_t self = ::getuid();
    while (const dirent* entry = ::readdir(processes.get())) {
        if (!IsProcessNumber(entry->d_name)) continue;
        const std::string processPath = procRoot + "/" + entry->d_name;
        struct stat st {};
        // The owner is checked before the descriptors, which spares opening the folders of other
        // users' processes.
        if (::stat(processPath.c_str(), &st) != 0 || st.st_uid != self) continue;
        if (!HoldsOneOf(processPath, sockets)) continue;
        PortHolder holder;
        holder.pid = std::strtoll(entry->d_name, nullptr, 10);
        holder.argv = CommandLine(processPath);
        holder.name = ProgramFileName(holder.argv);
        holder.inReceiveUnit = InReceiveUnit(processPath);
        // Processes can share a socket after a fork; the first one in directory order is reported.
        return holder;
    }
    return std::nullopt;
}
