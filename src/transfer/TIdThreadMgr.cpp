/*
 * Keeps the list of connection threads under one mutex: an entry made by GetThread counts as
 * active until ReleaseThread takes it out.
 */
#include "TIdThreadMgr.h"

#include <algorithm>

#include "TIdPeerThread.h"

std::shared_ptr<TIdPeerThread> TIdThreadMgr::GetThread() {
    auto thread = std::make_shared<TIdPeerThread>();
    std::lock_guard lock(mutex_);
    threads_.push_back(thread);
    return thread;
}

void TIdThreadMgr::ReleaseThread(const std::shared_ptr<TIdPeerThread>& thread) {
    std::lock_guard lock(mutex_);
    const auto it = std::find(threads_.begin(), threads_.end(), thread);
    // A thread that is no longer listed is ignored, so releasing twice does no harm.
    if (it != threads_.end()) threads_.erase(it);
}

std::size_t TIdThreadMgr::ActiveThreadCount() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}
