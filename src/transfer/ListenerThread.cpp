#include "ListenerThread.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "PeerThread.h"
#include "Socket.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kBackoff = std::chrono::milliseconds(100);
// Deadlines of name lines that fall this close together are checked in one go.
constexpr auto kLineCheckGap = std::chrono::milliseconds(50);

FileDescriptor OpenSpare() { return FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

}  // namespace

ListenerThread::ListenerThread(std::vector<FileDescriptor> listeningSockets, int acceptWaitMs,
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
    spare_ = OpenSpare();
    thread_ = std::thread([this] { Execute(); });
}

// Closing a listening socket that the loop may be polling would let its number be reused
// by another thread's open() before the poll returns. Shutting it down instead wakes the
// poll at once, and the loop closes the sockets itself when it ends. Both happen under
// mutex_, and the loop only ends after it has seen stop_, which is set in the same locked
// step as the shutdown: no shutdown can reach a closed (possibly reused) number.
void ListenerThread::RequestStop() {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    stop_ = true;
    for (const auto& fd : listening_) ::shutdown(fd.Get(), SHUT_RDWR);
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
    std::vector<pollfd> entries;
    for (const auto& fd : listening_) entries.push_back(pollfd{fd.Get(), POLLIN, 0});
    while (!StopRequested()) {
        const int n = ::poll(entries.data(), entries.size(), PollWaitMs());
        if (StopRequested()) break;
        ExpireLines();
        if (n < 0 && errno != EINTR) Backoff();
        if (n <= 0) continue;
        for (auto& entry : entries) {
            if (entry.revents != 0) AcceptOne(entry.fd);
            entry.revents = 0;
        }
    }
    std::lock_guard lock(mutex_);
    listening_.clear();
    spare_.Reset();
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

void ListenerThread::AcceptOne(int listening) {
    // The listening sockets are non-blocking: a connection that went away between the poll
    // and here does not block the loop.
    FileDescriptor fd(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
    if (fd.IsOpen()) {
        Serve(std::move(fd));
        return;
    }
    switch (errno) {
        case EAGAIN:
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            return;  // this connection is gone; the next one may be fine
        case EMFILE:
        case ENFILE:
            ShedOne(listening);
            return;
        default:
            Backoff();  // out of memory or buffers: a pause, never a spin
            return;
    }
}

// Out of descriptors, the pending connection cannot be served, and left in the queue it
// would wake every poll at once: give up the spare descriptor, take the connection, close
// it, and take the spare back.
void ListenerThread::ShedOne(int listening) {
    if (!spare_.IsOpen()) spare_ = OpenSpare();
    if (spare_.IsOpen()) {
        spare_.Reset();
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        FileDescriptor shed(
            ::accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
        if (shed.IsOpen()) Report(peer.sin_addr.s_addr, TurnedAway::kNoDescriptors);
        shed.Reset();
        spare_ = OpenSpare();
    }
    if (!spare_.IsOpen()) Backoff();
}

void ListenerThread::Backoff() {
    std::unique_lock lock(mutex_);
    stopped_.wait_for(lock, kBackoff, [this] { return stop_; });
}

void ListenerThread::Serve(FileDescriptor fd) {
    std::shared_ptr<PeerThread> thread;
    try {
        auto connection = std::make_unique<ServerConnection>(std::move(fd));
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
