#include "PeerThread.h"

#include <atomic>

#include "Exception.h"
#include "LiveConnectionList.h"
#include "ThreadManager.h"

namespace {

// Trivially destructible, so threads that outlive main may still count themselves out.
std::atomic<int> runningThreads{0};

}  // namespace

int PeerThread::RunningCount() { return runningThreads.load(); }

void PeerThread::Start(std::shared_ptr<const ServerEvents> events,
                       std::shared_ptr<LiveConnectionList> live,
                       std::shared_ptr<ThreadManager> mgr) {
    ThreadManager& manager = *mgr;
    ++runningThreads;
    try {
        manager.StartThread([self = shared_from_this(), events = std::move(events),
                             live = std::move(live), mgr = std::move(mgr)]() mutable {
            {
                // Every reference is dropped before the thread counts itself out.
                auto thread = std::move(self);
                auto ownEvents = std::move(events);
                auto ownLive = std::move(live);
                auto ownMgr = std::move(mgr);
                thread->Run(*ownEvents, *ownLive, *ownMgr);
            }
            --runningThreads;
        });
    } catch (...) {
        --runningThreads;
        throw;
    }
}

void PeerThread::Run(const ServerEvents& events, LiveConnectionList& live, ThreadManager& mgr) {
    try {
        for (;;) {
            if (!events.onExecute) throw NoExecuteHandler();
            events.onExecute(*this);
            // A handler that left its connection open is called again on it.
            if (!connection_->Connected()) break;
        }
        // In order once the handler is done: what the sender waits for to know its file kept.
        connection_->CloseConnection();
    } catch (...) {
        // A failure ends this connection only; nothing is shown or logged. The reset tells
        // the sender that its transfer was not kept, also when every byte had been read.
        connection_->AbortConnection();
    }
    const auto self = shared_from_this();
    mgr.ReleaseThread(self);
    live.Remove(*this);
    // Out of the live list, no other thread reaches the connection any more.
    connection_.reset();
}
