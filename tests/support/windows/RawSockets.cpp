// The raw peers and temporary folders of TestSupport.h on Winsock and Windows' files: the
// tests' own calls, not the platform layer's, so that a peer does not share the faults of
// what it tests.
// SIO_TCP_INFO of Windows 10 1703 (its NTDDI version): the wait that reads it goes on
// without it on older systems.
#define NTDDI_VERSION 0x0A000003
// Winsock's header before <windows.h>, and its additions after it.
#include <winsock2.h>

#include <mstcpip.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SystemFolder.h"
#include "TestSupport.h"

namespace {

// Winsock is started once for the test process and left started.
void StartWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) ADD_FAILURE() << "WSAStartup failed";
    });
}

// Socket handles fit in 32 bits (64-bit Windows keeps them so for 32-bit processes' sake),
// so the tests hand them around as ints, as the platform layer does.
SOCKET Native(int fd) { return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(fd); }
int AsInt(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket); }

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// A socket bound to 127.0.0.1 and a port the system picks, and that port.
int BoundSocket(int& port) {
    StartWinsock();
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    sockaddr_in address = Loopback(0);
    int length = sizeof address;
    if (socket == INVALID_SOCKET ||
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot bind on loopback: " << ::WSAGetLastError();
        return AsInt(socket);
    }
    port = ntohs(address.sin_port);
    return AsInt(socket);
}

// Waits until fd has something to read (or its end); false after timeoutMs.
bool Readable(int fd, int timeoutMs) {
    WSAPOLLFD entry{Native(fd), POLLRDNORM, 0};
    return ::WSAPoll(&entry, 1, timeoutMs) > 0;
}

}  // namespace

RawListener::RawListener() {
    fd_ = BoundSocket(port_);
    if (fd_ >= 0 && ::listen(Native(fd_), SOMAXCONN) != 0) {
        ADD_FAILURE() << "cannot listen on loopback: " << ::WSAGetLastError();
        port_ = 0;
    }
}

RawListener::~RawListener() { RawClose(fd_); }

int RawListener::Accept(int timeoutMs) {
    if (!Readable(fd_, timeoutMs)) return -1;
    return AsInt(::accept(Native(fd_), nullptr, nullptr));
}

RefusingPort::RefusingPort() { fd_ = BoundSocket(port_); }

RefusingPort::~RefusingPort() { RawClose(fd_); }

int RawConnect(int port) {
    StartWinsock();
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    const sockaddr_in address = Loopback(port);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to port " << port << ": " << ::WSAGetLastError();
    }
    return AsInt(socket);
}

void RawClose(int fd) {
    if (fd >= 0) ::closesocket(Native(fd));
}

void RawShutdownWrite(int fd) { ::shutdown(Native(fd), SD_SEND); }

bool RawWrite(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
        const int n = ::send(Native(fd), bytes.data(), chunk, 0);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string RawReadSome(int fd, std::size_t count, int timeoutMs) {
    if (!Readable(fd, timeoutMs)) {
        ADD_FAILURE() << "peer stayed silent for " << timeoutMs << " ms";
        return {};
    }
    std::string out(count, '\0');
    const int n =
        ::recv(Native(fd), out.data(), static_cast<int>(std::min<std::size_t>(count, 1 << 30)), 0);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::string RawReadAll(int fd, int timeoutMs) { return RawReadToEnd(fd, timeoutMs).bytes; }

PeerReading RawReadToEnd(int fd, int timeoutMs) {
    PeerReading reading;
    std::vector<char> buffer(65536);
    for (;;) {
        if (!Readable(fd, timeoutMs)) {
            ADD_FAILURE() << "peer stayed silent for " << timeoutMs << " ms";
            return reading;
        }
        const int n = ::recv(Native(fd), buffer.data(), static_cast<int>(buffer.size()), 0);
        if (n < 0) {
            const int error = ::WSAGetLastError();
            reading.reset = error == WSAECONNRESET || error == WSAECONNABORTED;
        }
        if (n <= 0) return reading;
        reading.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

void RawReset(int fd) {
    // A zero linger makes closesocket() send a reset.
    linger option{1, 0};
    ::setsockopt(Native(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option),
                 sizeof option);
    ::closesocket(Native(fd));
}

void RawResetOnceDelivered(int fd) {
    // Windows 10 1703 and later tell the bytes in flight; where they cannot, the reset
    // goes at once.
    WaitUntil([&] {
        DWORD version = 0;
        TCP_INFO_v0 info{};
        DWORD length = 0;
        if (::WSAIoctl(Native(fd), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info,
                       &length, nullptr, nullptr) != 0) {
            return true;
        }
        return info.BytesInFlight == 0;
    });
    RawReset(fd);
}

bool PeerSeesClose(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !Readable(fd, static_cast<int>(left))) return false;
        if (::recv(Native(fd), buffer, sizeof buffer, 0) <= 0) return true;
    }
}

bool WaitForPeerClose(int fd, int timeoutMs) {
    // Windows has no poll flag of its own for the peer's close: with no byte to come, the
    // socket turns readable at its end.
    return Readable(fd, timeoutMs);
}

std::string MakeTempFolder() {
    namespace fs = std::filesystem;
    static std::atomic<unsigned> count{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = fs::temp_directory_path() /
                              ("lanfile-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                               std::to_string(stamp) + "-" + std::to_string(++count));
        std::error_code error;
        // create_directory says false when the name is taken: another try under a new one.
        if (fs::create_directory(path, error)) {
            const std::u8string text = path.u8string();
            return std::string(text.begin(), text.end());
        }
    }
    ADD_FAILURE() << "cannot make a temporary folder";
    return {};
}
