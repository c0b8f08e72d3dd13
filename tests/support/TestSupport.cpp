#include "TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

RawListener::RawListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress();
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 128) != 0) {
        ADD_FAILURE() << "cannot listen on loopback: " << std::strerror(errno);
        return;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

RawListener::~RawListener() {
    if (fd_ >= 0) ::close(fd_);
}

int RawListener::Accept(int timeoutMs) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

std::string RawListener::ReadOneTransfer(int timeoutMs) {
    const int fd = Accept(timeoutMs);
    if (fd < 0) {
        ADD_FAILURE() << "no connection arrived";
        return {};
    }
    std::string bytes = RawReadAll(fd);
    ::close(fd);
    return bytes;
}

RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress();
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot bind on loopback: " << std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

CapturingPeer::CapturingPeer(std::string answer) {
    bytes_ = std::async(std::launch::async, [this, answer = std::move(answer)] {
        const int fd = listener_.Accept();
        if (fd < 0) return std::string("<no connection>");
        std::thread talker([&] { RawWrite(fd, answer); });
        std::string bytes = RawReadAll(fd);
        talker.join();
        ::close(fd);
        return bytes;
    });
}

EndingPeer::EndingPeer(std::function<bool()> gate) {
    reading_ = std::async(std::launch::async, [this, gate = std::move(gate)] {
        const int fd = listener_.Accept();
        if (fd < 0) return PeerReading{"<no connection>", false};
        if (gate && !WaitUntil(gate)) ADD_FAILURE() << "the peer's gate never opened";
        PeerReading reading = RawReadToEnd(fd);
        ::close(fd);
        return reading;
    });
}

int RawConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to port " << port << ": " << std::strerror(errno);
    }
    return fd;
}

bool RawWrite(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string RawReadAll(int fd, int timeoutMs) {
    std::string out;
    std::vector<char> buffer(65536);
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) {
            ADD_FAILURE() << "peer stayed silent for " << timeoutMs << " ms";
            return out;
        }
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

PeerReading RawReadToEnd(int fd, int timeoutMs) {
    PeerReading reading;
    std::vector<char> buffer(65536);
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) {
            ADD_FAILURE() << "peer stayed silent for " << timeoutMs << " ms";
            return reading;
        }
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) reading.reset = errno == ECONNRESET;
        if (n <= 0) return reading;
        reading.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

void RawReset(int fd) {
    linger option{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::close(fd);
}

void RawResetOnceDelivered(int fd) {
    int unsent = -1;
    WaitUntil([&] { return ::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent == 0; });
    RawReset(fd);
}

bool PeerSeesClose(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd entry{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
    }
}

std::pair<int, int> LoopbackPair() {
    RawListener listener;
    const int client = RawConnect(listener.Port());
    const int server = listener.Accept();
    return {server, client};
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lanfile-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Folders a test made read-only must be writable again to be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

bool WaitForFileOpenIn(int pid, const std::string& folder, std::int64_t minSize, int timeoutMs) {
    std::error_code error;
    const std::string inside = fs::canonical(folder, error).string() + "/";
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int waited = 0; waited <= timeoutMs; waited += 5) {
        for (const auto& entry : fs::directory_iterator(fds, error)) {
            const std::string target = fs::read_symlink(entry.path(), error).string();
            struct stat st {};
            if (target.compare(0, inside.size(), inside) == 0 &&
                ::stat(entry.path().c_str(), &st) == 0 && st.st_size >= minSize) {
                return true;
            }
        }
        ::usleep(5000);
    }
    return false;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool FileExists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

std::string SnapshotFolder(const std::string& path) {
    std::vector<std::string> entries;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(path, ignored)) {
        std::string line = entry.path().filename().string();
        if (entry.is_regular_file(ignored)) line += " = " + ReadFileBytes(entry.path().string());
        entries.push_back(line);
    }
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& line : entries) out += line + "\n";
    return out;
}

namespace {

// The two ends of a sparse file: where each starts, and how long it is.
std::pair<std::int64_t, std::int64_t> SparseEnds(std::int64_t size) {
    const std::int64_t end = std::min<std::int64_t>(size, 4096);
    return {size - end, end};
}

}  // namespace

void WriteSparseFile(const std::string& path, std::int64_t size, std::uint32_t seed) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    const auto [tailAt, length] = SparseEnds(size);
    const std::string ends = PatternBytes(static_cast<std::size_t>(length), seed);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    EXPECT_EQ(::pwrite(fd, ends.data(), ends.size(), 0), static_cast<ssize_t>(ends.size()));
    EXPECT_EQ(::pwrite(fd, ends.data(), ends.size(), tailAt), static_cast<ssize_t>(ends.size()));
    ::close(fd);
}

bool MatchesSparseFile(const std::string& path, std::int64_t size, std::uint32_t seed) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size != size) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto [tailAt, length] = SparseEnds(size);
    const std::string ends = PatternBytes(static_cast<std::size_t>(length), seed);
    std::string head(ends.size(), '\0');
    std::string tail(ends.size(), '\0');
    const bool read =
        ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
        ::pread(fd, tail.data(), tail.size(), tailAt) == static_cast<ssize_t>(tail.size());
    ::close(fd);
    return read && head == ends && tail == ends;
}

std::int64_t FreeBytes(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

std::string PatternBytes(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

std::string SizeField(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string TransferBytes(const std::string& nameLine, const std::string& body) {
    return nameLine + "\r\n" + SizeField(static_cast<std::int32_t>(body.size())) + body;
}
