#include "ListenerThread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "PeerThread.h"
#include "Socket.h"

namespace {

constexpr auto kBackoff = std::chrono::milliseconds(100);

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
        const int n = ::poll(entries.data(), entries.size(), acceptWaitMs_);
        if (StopRequested()) break;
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
        FileDescriptor(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC)).Reset();
        spare_ = OpenSpare();
    }
    if (!spare_.IsOpen()) Backoff();
}

void ListenerThread::Backoff() {
    std::unique_lock lock(mutex_);
    stopped_.wait_for(lock, kBackoff, [this] { return stop_; });
}

void ListenerThread::Serve(FileDescriptor fd) {
    // Over the cap, the connection is closed as when no thread can be had, but with no
    // pause: the connections within the cap go on.
    if (live_->Count() >= policy_.maxConnections) return;
    const KeepAliveSettings& keepAlive = policy_.keepAlive;
    socket_io::EnableKeepAlive(fd.Get(), keepAlive.IdleSeconds, keepAlive.IntervalSeconds,
                               keepAlive.Probes);
    std::shared_ptr<PeerThread> thread;
    try {
        auto connection = std::make_unique<ServerConnection>(std::move(fd));
        thread = mgr_->GetThread();
        thread->SetConnection(std::move(connection));
        if (!live_->Add(thread)) {
            // The server is stopping: this connection would outlive its close.
            mgr_->ReleaseThread(thread);
            return;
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
