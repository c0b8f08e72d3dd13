#include "TcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "DefaultThreadManager.h"
#include "Exception.h"
#include "SocketErrorText.h"
#include "SystemLimits.h"

namespace {

FileDescriptor Listen(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Non-blocking, so that a connection gone between the listener's poll and its accept
    // cannot block the listener.
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen()) throw InvalidSocket();
    const int fd = socket.Get();
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        RaiseLastSocketError();
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EADDRINUSE) throw CouldNotBindSocket();
        RaiseLastSocketError();
    }
    // The longest queue the system grants: a queue of a handful runs over as soon as a
    // sender sends file after file faster than threads start, and each connect that finds
    // it full waits a second for the system's retry.
    if (::listen(fd, SystemListenBacklog()) != 0) RaiseLastSocketError();
    return socket;
}

int LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

}  // namespace

TcpServer::TcpServer(std::shared_ptr<ThreadManager> threads)
    : givenThreads_(std::move(threads)), live_(std::make_shared<LiveConnectionList>()) {}

TcpServer::~TcpServer() {
    if (active_) Stop();
    CloseConnectionsAndWait();
}

void TcpServer::SetActive(bool active) {
    if (active == active_) return;
    if (active) {
        Start();
    } else {
        Stop();
    }
}

int TcpServer::BoundPort() const { return active_ ? boundPort_ : 0; }

std::optional<ServerLimits> TcpServer::Limits() const {
    if (!active_) return std::nullopt;
    return resolved_;
}

void TcpServer::Start() {
    std::vector<FileDescriptor> sockets;
    sockets.push_back(Listen(defaultPort_));
    const int port = LocalPort(sockets.back().Get());
    std::shared_ptr<ThreadManager> mgr =
        givenThreads_ ? givenThreads_ : std::make_shared<DefaultThreadManager>();
    auto events = std::make_shared<const ServerEvents>(ServerEvents{onExecute_});
    const ServerLimits resolved = ResolvedLimits(limits_);
    live_->Reopen();
    auto listener = std::make_unique<ListenerThread>(std::move(sockets), kAcceptWaitMs,
                                                     AcceptPolicy{resolved, onTurnedAway_},
                                                     std::move(events), live_, mgr);
    listener->Start();  // on failure the listener's destructor closes the sockets
    listener_ = std::move(listener);
    threads_ = std::move(mgr);
    boundPort_ = port;
    resolved_ = resolved;
    active_ = true;
}

void TcpServer::Stop() {
    // Stop accepting (the listener closes its sockets as it ends), then end every live
    // connection and wait for their threads.
    listener_->RequestStop();
    CloseConnectionsAndWait();
    threads_.reset();  // threads still running keep their hold
    listener_->WaitFor();
    listener_.reset();
    boundPort_ = 0;
    active_ = false;
}

// The wait ends as soon as the list is empty, rather than at the next 250 ms check.
void TcpServer::CloseConnectionsAndWait() {
    live_->CloseAll();
    live_->WaitEmpty(terminateWaitTime_ / kTerminateCheckMs,
                     std::chrono::milliseconds(kTerminateCheckMs));
}
