#include "TcpClient.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "ClientSocket.h"
#include "Exception.h"
#include "Ipv4.h"
#include "PeerClose.h"

namespace {

// "localhost" in any case of ASCII letters, whatever the locale.
bool IsLocalhost(const std::string& host) {
    constexpr std::string_view kLocalhost = "localhost";
    return std::equal(
        host.begin(), host.end(), kLocalhost.begin(), kLocalhost.end(),
        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// Connects without blocking and waits for the outcome in slices, so that the wait can be
// bounded and the caller's whileWaiting can run between slices. The first slice passes
// before whileWaiting runs at all: a peer on the LAN answers well within it. The socket
// is blocking again afterwards, as the sending operations expect.
void Connect(SocketHandle socket, std::uint32_t address, int port, int timeoutMs,
             const std::function<void()>& whileWaiting) {
    if (!StartConnect(socket, address, port)) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int slice = kWaitSliceMs;
            if (timeoutMs > 0) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0) throw ConnectionTimedOut();
                slice = static_cast<int>(std::min<long long>(left, slice));
            }
            if (socket_io::WaitWritable(socket, slice)) break;
            if (whileWaiting) whileWaiting();
        }
    }
    FinishConnect(socket);
}

}  // namespace

std::optional<unsigned> DottedQuadAddress(const std::string& text) {
    unsigned parts[4] = {};
    int part = 0;
    int digits = 0;
    for (const char c : text) {
        if (c == '.') {
            if (digits == 0 || ++part > 3) return std::nullopt;
            digits = 0;
            continue;
        }
        if (c < '0' || c > '9' || ++digits > 3) return std::nullopt;
        parts[part] = parts[part] * 10 + static_cast<unsigned>(c - '0');
        if (parts[part] > 255) return std::nullopt;
    }
    if (part != 3 || digits == 0) return std::nullopt;
    return Ipv4Address(static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
                       static_cast<std::uint8_t>(parts[2]), static_cast<std::uint8_t>(parts[3]));
}

unsigned ResolveHost(const std::string& host) {
    if (IsLocalhost(host)) return kLoopbackAddress;
    if (const auto address = DottedQuadAddress(host)) return *address;
    return LookUpIpv4(host);
}

void TcpClient::OpenConnection() {
    if (Connected()) throw AlreadyConnected();

    OwnedSocket socket = OpenClientSocket();
    Connect(socket.Get(), ResolveHost(Host), Port, ConnectTimeout, WhileWaiting());
    // A receiver that stops reading, or a route that goes dead, would otherwise hold the send
    // until the system gives up, after about a quarter of an hour.
    socket_io::BoundStalls(socket.Get(), StallTimeoutMs());

    AttachSocket(std::move(socket));
}
