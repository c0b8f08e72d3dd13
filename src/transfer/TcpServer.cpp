#include "TcpServer.h"

#include <algorithm>
#include <chrono>

#include "DefaultThreadManager.h"
#include "Exception.h"
#include "ListeningSocket.h"
#include "SystemLimits.h"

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
    std::vector<OwnedSocket> sockets;
    sockets.push_back(ListenOn(defaultPort_));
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
