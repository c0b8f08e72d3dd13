#include "LiveConnectionList.h"

#include <algorithm>

#include "PeerThread.h"

namespace {

// Evicted connections leave within moments, but a flood may outrun them: at most this part
// of the cap may be listed on top of it while they go.
constexpr std::size_t kEvictionRoomDivisor = 8;

}  // namespace

LiveConnectionList::Admission LiveConnectionList::Admit(std::shared_ptr<PeerThread> thread,
                                                        std::uint32_t address,
                                                        Clock::time_point now,
                                                        const ServerLimits& limits,
                                                        std::optional<std::uint32_t>* evicted) {
    std::lock_guard lock(mutex_);
    if (closing_) return Admission::kClosing;
    const auto held = perAddress_.find(address);
    if (held != perAddress_.end() && held->second >= limits.maxPerAddress) {
        return Admission::kOverShare;
    }
    if (entries_.size() >= limits.maxConnections) {
        // Full: one more only in the place of one that is evicted for it, and only while
        // few of those are still on their way out.
        const std::size_t room =
            std::max<std::size_t>(1, limits.maxConnections / kEvictionRoomDivisor);
        if (entries_.size() >= limits.maxConnections + room) return Admission::kFull;
        const auto victim = std::find_if(entries_.begin(), entries_.end(),
                                         [this](Entry& entry) { return ExpireLocked(entry); });
        if (victim != entries_.end()) {
            *evicted = victim->address;
        } else if (EvictSlowestBodyLocked(now, limits.minBodyRate) == entries_.end()) {
            return Admission::kFull;
        }
    }
    entries_.push_back(Entry{std::move(thread), address, now, false});
    ++perAddress_[address];
    return Admission::kAdmitted;
}

// A thread leaves the list before it frees its connection, so each listed one is alive.
bool LiveConnectionList::ExpireLocked(Entry& entry) {
    if (entry.expired || !entry.thread->Connection()->ExpireBeforeFirstLine()) return false;
    entry.expired = true;
    return true;
}

// A body far below any real sender's pace holds its place only while nobody else wants it.
std::vector<LiveConnectionList::Entry>::iterator LiveConnectionList::EvictSlowestBodyLocked(
    Clock::time_point now, double minRate) {
    if (minRate <= 0) return entries_.end();
    auto slowest = entries_.end();
    double slowestRate = minRate;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->expired) continue;
        const std::optional<double> rate = it->thread->Connection()->BodyRate(now);
        if (rate && *rate < slowestRate) {
            slowest = it;
            slowestRate = *rate;
        }
    }
    if (slowest == entries_.end() || !slowest->thread->Connection()->EvictBody()) {
        return entries_.end();
    }
    slowest->expired = true;
    return slowest;
}

void LiveConnectionList::Remove(const PeerThread& thread) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.thread.get() == &thread; });
    if (it == entries_.end()) return;
    const auto held = perAddress_.find(it->address);
    if (held != perAddress_.end() && --held->second == 0) perAddress_.erase(held);
    entries_.erase(it);
    if (entries_.empty()) emptied_.notify_all();
}

void LiveConnectionList::Reopen() {
    std::lock_guard lock(mutex_);
    closing_ = false;
}

void LiveConnectionList::CloseAll() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (const Entry& entry : entries_) entry.thread->Connection()->CloseConnection();
}

std::optional<LiveConnectionList::Clock::time_point> LiveConnectionList::ExpireLinesBefore(
    Clock::time_point cutoff, std::vector<std::uint32_t>* expired) {
    std::lock_guard lock(mutex_);
    std::optional<Clock::time_point> oldest;
    for (Entry& entry : entries_) {
        if (entry.expired || entry.thread->Connection()->FirstLineReceived()) continue;
        if (entry.accepted < cutoff) {
            if (ExpireLocked(entry)) expired->push_back(entry.address);
            continue;
        }
        if (!oldest || entry.accepted < *oldest) oldest = entry.accepted;
    }
    return oldest;
}

bool LiveConnectionList::WaitEmpty(int steps, std::chrono::milliseconds step) {
    std::unique_lock lock(mutex_);
    for (int i = 0; i < steps && !entries_.empty(); ++i) {
        emptied_.wait_for(lock, step, [this] { return entries_.empty(); });
    }
    return entries_.empty();
}

std::size_t LiveConnectionList::Count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}
