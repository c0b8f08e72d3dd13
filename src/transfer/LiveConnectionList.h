#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ServerLimits.h"

class PeerThread;

// The connection threads that are running, under a lock of its own: the listener admits
// each new one, each removes itself when it finishes, and the server's stop closes them all.
// Each entry knows its peer's address and when it was accepted, so that one address cannot
// hold more than its share, and connections that never send their name line can be ended.
//
// Shared by the server and its threads, so a thread that outlives its server can still
// remove itself.
class LiveConnectionList {
  public:
    using Clock = std::chrono::steady_clock;

    enum class Admission { kAdmitted, kOverShare, kFull, kClosing };

    // Adds a thread whose connection is set, unless its address holds its share already
    // (kOverShare), or the list is full and no connection can be evicted for it (kFull),
    // or CloseAll has run (kClosing), so that a connection accepted during a stop is not
    // left open after it. When the list is full, the oldest connection that has not sent
    // its first name line is expired to make room, and its address lands in *evicted; with
    // none such, the slowest body below the limits' minBodyRate is ended instead (its own
    // receive tells of it). A connection that awaits its size field is never evicted.
    // The connections still listed after their eviction are bounded, so that a flood cannot
    // make the list grow far past its cap while they leave.
    Admission Admit(std::shared_ptr<PeerThread> thread, std::uint32_t address,
                    Clock::time_point now, const ServerLimits& limits,
                    std::optional<std::uint32_t>* evicted);
    void Remove(const PeerThread& thread);
    // Accepts threads again (a new start).
    void Reopen();
    // Refuses new threads and closes the connection of every thread in the list; a receive
    // waiting on one of them ends at once.
    void CloseAll();
    // Expires every connection accepted before `cutoff` whose first name line has not come,
    // appending their addresses to *expired. Returns when the oldest connection that still
    // awaits its line was accepted, if there is one.
    std::optional<Clock::time_point> ExpireLinesBefore(Clock::time_point cutoff,
                                                       std::vector<std::uint32_t>* expired);
    // Waits for the list to become empty, at most `steps` times `step`; true when it is.
    bool WaitEmpty(int steps, std::chrono::milliseconds step);
    std::size_t Count() const;

  private:
    struct Entry {
        std::shared_ptr<PeerThread> thread;
        std::uint32_t address;
        Clock::time_point accepted;
        bool expired;
    };

    bool ExpireLocked(Entry& entry);
    std::vector<Entry>::iterator EvictSlowestBodyLocked(Clock::time_point now, double minRate);

    mutable std::mutex mutex_;
    std::condition_variable emptied_;
    std::vector<Entry> entries_;  // in the order they were admitted
    std::unordered_map<std::uint32_t, std::size_t> perAddress_;
    bool closing_ = false;
};
