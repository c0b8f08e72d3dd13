/*
 * Puts load on a receiving server in the test's own process and measures what that costs. Idle
 * peers are opened in step with the server's count and held until destruction, and a complete
 * transfer shows whether the server still works under the load. The CPU and memory readings cover
 * the whole process, the test's own threads included. ResetPeakRss has to run before the load
 * whose peak is then read from VmHWM.
 */
#include "HostileSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "StatusTexts.h"

IdlePeers::IdlePeers(int port, int count, const std::function<std::size_t()>& held) {
    fds_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Keeps the peers at most four ahead of the server: with held() at 10, connecting goes on
        // until 14 are open. The result is ignored, so after a timeout the next peer connects
        // anyway.
        WaitUntil([&] { return fds_.size() < held() + 4; }, std::chrono::seconds(5));
        fds_.push_back(RawConnect(port));
    }
}

int ConnectWithin(int port, int timeoutMs) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in address = LoopbackAddress(port);
    bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd entry{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // poll also reports a socket whose connect was refused, so only a zero SO_ERROR means
        // connected.
        connected = ::poll(&entry, 1, timeoutMs) > 0 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (!connected) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

IdlePeers::~IdlePeers() {
    for (const int fd : fds_) ::close(fd);
}

bool RaiseDescriptorLimit(rlim_t needed) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= needed) return true;
    if (limit.rlim_max < needed) return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

rlim_t LimitLeavingRoomFor(int room) {
    std::set<int> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        open.insert(std::stoi(entry.path().filename().string()));
    }
    // A new descriptor takes the lowest free number, and fails once that is at the limit.
    int fd = 0;
    for (int free = 0;; ++fd) {
        if (open.count(fd) == 0 && ++free == room) break;
    }
    // The limit is one past the last free number counted: with 0, 1, 2 and 5 in the set and room
    // for 3, the free ones are 3, 4 and 6, which gives 7.
    return static_cast<rlim_t>(fd + 1);
}

bool ExpectServes(ReceivingServer& server, const std::string& name, std::size_t size) {
    // Counted before the peer connects, so that waiting for done + 1 cannot be satisfied by an
    // earlier transfer.
    const int done = server.Display().StatusCount(kStatusReceived);
    const std::string body = PatternBytes(size, static_cast<std::uint32_t>(name.size()));
    const int peer = RawConnect(server.Port());
    const bool sent = RawWrite(
        peer, "C:\\load\\" + name + "\r\n" + SizeField(static_cast<std::int32_t>(size)) + body);
    ::close(peer);
    EXPECT_TRUE(sent) << "the server dropped a real transfer";
    if (!sent) return false;
    const bool arrived = server.Display().WaitForStatus(kStatusReceived, done + 1);
    EXPECT_TRUE(arrived) << "a real transfer was not completed";
    if (!arrived) return false;
    const bool intact = ReadFileBytes(server.Folder() / name) == body;
    EXPECT_TRUE(intact) << "the stored file differs from what was sent";
    return intact;
}

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(in, line);) {
        // The colon in the key keeps a field from matching a longer name that starts the same way.
        if (line.rfind(key, 0) != 0) continue;
        std::istringstream value(line.substr(key.size()));
        long kb = -1;
        value >> kb;
        return kb;
    }
    return -1;
}

bool ResetPeakRss() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // The write sits in the stream's buffer until flushed; without this a refusal by the kernel
    // would not show in the state returned below.
    out.flush();
    return static_cast<bool>(out);
}
