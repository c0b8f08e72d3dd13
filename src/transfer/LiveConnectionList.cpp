#include "LiveConnectionList.h"

#include <algorithm>

#include "PeerThread.h"

bool LiveConnectionList::Add(std::shared_ptr<PeerThread> thread) {
    std::lock_guard lock(mutex_);
    if (closing_) return false;
    threads_.push_back(std::move(thread));
    return true;
}

void LiveConnectionList::Remove(const PeerThread& thread) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(threads_.begin(), threads_.end(),
                                 [&](const auto& entry) { return entry.get() == &thread; });
    if (it == threads_.end()) return;
    threads_.erase(it);
    if (threads_.empty()) emptied_.notify_all();
}

void LiveConnectionList::Reopen() {
    std::lock_guard lock(mutex_);
    closing_ = false;
}

void LiveConnectionList::CloseAll() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    // A thread leaves the list before it frees its connection, so each one here is alive.
    for (const auto& thread : threads_) thread->Connection()->CloseConnection();
}

bool LiveConnectionList::WaitEmpty(int steps, std::chrono::milliseconds step) {
    std::unique_lock lock(mutex_);
    for (int i = 0; i < steps && !threads_.empty(); ++i) {
        emptied_.wait_for(lock, step, [this] { return threads_.empty(); });
    }
    return threads_.empty();
}

std::size_t LiveConnectionList::Count() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}
