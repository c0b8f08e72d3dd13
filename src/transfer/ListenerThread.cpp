#include "ListenerThread.h"

#include <algorithm>
#include <chrono>

#include "ListeningSocket.h"
#include "PeerThread.h"
#include "Socket.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kBackoff = std::chrono::milliseconds(100);
// Deadlines of name lines that fall this close together are checked in one go.
constexpr auto kLineCheckGap = std::chrono::milliseconds(50);

}  // namespace

ListenerThread::ListenerThread(std::vector<OwnedSocket> listeningSockets, int acceptWaitMs,
                               AcceptPolicy policy, std::shared_ptr<const ServerEvents> events,
                               std::shared_ptr<LiveConnectionList> live,
                               std::shared_ptr<ThreadManager> mgr)
    : listening_(std::move(listeningSockets)),
      acceptWaitMs_(acceptWaitMs),
      policy_(policy),
      events_(std::move(events)),
      live_(std::move(live)),
      mgr_(std::move(mgr)) {}

ListenerThread::~ListenerThread() {
    if (thread_.joinable()) {
        RequestStop();
        thread_.join();
    }
}

void ListenerThread::Start() {
    // Taken here rather than on the thread, so that it is there from the start.
    spare_.Take();
    thread_ = std::thread([this] { Execute(); });
}

// Closing a listening socket that the loop may be waiting on would let its handle be reused
// by another thread's open before the wait returns. Stopping it instead wakes the wait at
// once, and the loop closes the sockets itself when it ends. Both happen under
// mutex_, and the loop only ends after it has seen stop_, which is set in the same locked
// step as the stop: no stop can reach a closed (possibly reused) handle.
void ListenerThread::RequestStop() {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    stop_ = true;
    for (const auto& socket : listening_) StopListening(socket.Get());
    stopped_.notify_all();
}

void ListenerThread::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

bool ListenerThread::StopRequested() {
    std::lock_guard lock(mutex_);
    return stop_;
}

void ListenerThread::Execute() {
    std::vector<SocketHandle> sockets;
    for (const auto& socket : listening_) sockets.push_back(socket.Get());
    std::vector<SocketHandle> ready;
    while (!StopRequested()) {
        const int n = WaitForConnections(sockets, PollWaitMs(), ready);
        if (StopRequested()) break;
        ExpireLines();
        if (n < 0) Backoff();
        if (n <= 0) continue;
        for (const SocketHandle socket : ready) AcceptOne(socket);
    }
    std::lock_guard lock(mutex_);
    listening_.clear();
    spare_.Release();
}

// The accept wait, or less when a name line's time runs out sooner.
int ListenerThread::PollWaitMs() const {
    if (!nextLineCheck_) return acceptWaitMs_;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*nextLineCheck_ - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, acceptWaitMs_));
}

// Ends the connections that have not sent their name line in time. Cheap while no deadline
// is due: the list is only looked through when the oldest one is.
void ListenerThread::ExpireLines() {
    if (policy_.limits.lineTimeoutMs <= 0 || !nextLineCheck_) return;
    const auto now = Clock::now();
    if (now < *nextLineCheck_) return;
    const auto timeout = std::chrono::milliseconds(policy_.limits.lineTimeoutMs);
    std::vector<std::uint32_t> expired;
    const auto oldest = live_->ExpireLinesBefore(now - timeout, &expired);
    nextLineCheck_.reset();
    if (oldest) nextLineCheck_ = std::max(*oldest + timeout, now + kLineCheckGap);
    for (const std::uint32_t address : expired) Report(address, TurnedAway::kLineTimedOut);
}

void ListenerThread::Report(std::uint32_t address, TurnedAway why) const {
    if (!policy_.onTurnedAway) return;
    try {
        policy_.onTurnedAway(address, why);
    } catch (...) {
        // A report that fails must not end the listener.
    }
}

void ListenerThread::AcceptOne(SocketHandle listening) {
    // The listening sockets do not wait: a connection that went away between the wait and
    // here does not block the loop.
    OwnedSocket socket;
    switch (AcceptConnection(listening, socket)) {
        case Accepted::kConnection:
            Serve(std::move(socket));
            return;
        case Accepted::kGone:
            return;  // this connection is gone; the next one may be fine
        case Accepted::kNoHandleLeft:
            ShedOne(listening);
            return;
        case Accepted::kOutOfResources:
            Backoff();  // out of memory or buffers: a pause, never a spin
            return;
    }
}

// Out of handles, the pending connection cannot be served, and left in the queue it would
// wake every wait at once: give up the reserve, take the connection, close it, and take the
// reserve back.
void ListenerThread::ShedOne(SocketHandle listening) {
    if (spare_.Take()) {
        spare_.Release();
        OwnedSocket shed;
        std::uint32_t address = 0;
        if (AcceptConnection(listening, shed, &address) == Accepted::kConnection) {
            Report(address, TurnedAway::kNoDescriptors);
        }
        shed.Reset();
        spare_.Take();
    }
    if (!spare_.Held()) Backoff();
}

void ListenerThread::Backoff() {
    std::unique_lock lock(mutex_);
    stopped_.wait_for(lock, kBackoff, [this] { return stop_; });
}

void ListenerThread::Serve(OwnedSocket socket) {
    std::shared_ptr<PeerThread> thread;
    try {
        auto connection = std::make_unique<ServerConnection>(std::move(socket));
        // From the accept on, until its handler has kept what it read, every end of the
        // connection is a reset, a turn-away's and this process's death included.
        connection->ResetOnClose(true);
        connection->SetIdleTimeout(policy_.limits.idleTimeoutMs);
        const std::uint32_t address = connection->PeerAddress();
        thread = mgr_->GetThread();
        thread->SetConnection(std::move(connection));
        const auto now = Clock::now();
        std::optional<std::uint32_t> evicted;
        const auto admission = live_->Admit(thread, address, now, policy_.limits, &evicted);
        if (evicted) Report(*evicted, TurnedAway::kEvicted);
        if (admission != LiveConnectionList::Admission::kAdmitted) {
            // Told before it is closed (a stop's refusal is no peer's doing); closed as when
            // no thread can be had, but with no pause: the connections within the cap go on.
            if (admission == LiveConnectionList::Admission::kOverShare) {
                Report(address, TurnedAway::kOverShare);
            } else if (admission == LiveConnectionList::Admission::kFull) {
                Report(address, TurnedAway::kFull);
            }
            mgr_->ReleaseThread(thread);
            return;
        }
        const KeepAliveSettings& keepAlive = policy_.limits.keepAlive;
        socket_io::EnableKeepAlive(thread->Connection()->Handle(), keepAlive.idleSeconds,
                                   keepAlive.intervalSeconds, keepAlive.probes);
        if (policy_.limits.lineTimeoutMs > 0) {
            const auto deadline = now + std::chrono::milliseconds(policy_.limits.lineTimeoutMs);
            if (!nextLineCheck_ || deadline < *nextLineCheck_) nextLineCheck_ = deadline;
        }
        try {
            thread->Start(events_, live_, mgr_);
        } catch (...) {
            live_->Remove(*thread);
            throw;
        }
    } catch (...) {
        // Out of threads or memory: this connection is closed, the server goes on.
        if (thread) mgr_->ReleaseThread(thread);
        Backoff();
    }
}
