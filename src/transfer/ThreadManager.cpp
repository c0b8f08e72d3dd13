/*
 * Holds a shared reference to each thread object from GetThread until ReleaseThread, so the count
 * covers those not yet released, whether running or not.
 */
#include "ThreadManager.h"

#include <algorithm>

#include "PeerThread.h"

std::shared_ptr<PeerThread> ThreadManager::GetThread() {
    auto thread = std::make_shared<PeerThread>();
    std::lock_guard lock(mutex_);
    threads_.push_back(thread);
    return thread;
}

void ThreadManager::ReleaseThread(const std::shared_ptr<PeerThread>& thread) {
    std::lock_guard lock(mutex_);
    const auto it = std::find(threads_.begin(), threads_.end(), thread);
    // A second release of the same thread finds nothing and changes nothing.
    if (it != threads_.end()) threads_.erase(it);
}

std::size_t ThreadManager::ActiveThreadCount() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}
