#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "SendTransfer.h"

// Sends the transfers in their order on up to `threads` threads, each over connections of
// its own; the main thread waits for them in the same order. Each thread takes the next
// transfer not yet taken, marks it started, does the work and marks it finished.
//
// Threads: created, waited on and destroyed on the main thread; the destructor lets no
// further transfer start and joins every thread. The threads keep the send's interrupt off
// (SendInterrupt.h).
class TransferPool {
  public:
    using Clock = std::chrono::steady_clock;
    // The work on one transfer, on a pool thread; slot (0 to threads - 1) is the thread's.
    using Work = std::function<void(SendTransfer&, int slot)>;

    TransferPool(std::vector<SendTransfer>& transfers, int threads, Work work);
    ~TransferPool();
    TransferPool(const TransferPool&) = delete;
    TransferPool& operator=(const TransferPool&) = delete;

    // Waits until the transfer has finished, another one has, or `wait` has passed; true
    // when it has finished.
    bool WaitFor(const SendTransfer& transfer, Clock::duration wait);
    // Calls look(transfer, finished) for each transfer from `from` on that has started, in
    // their order, while none can finish.
    template <typename Look>
    void Started(std::size_t from, const Look& look) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = from; i < transfers_.size() && transfers_[i].started; ++i) {
            look(transfers_[i], transfers_[i].finished);
        }
    }

  private:
    void Run(int slot);

    std::vector<SendTransfer>& transfers_;
    Work work_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;
    std::vector<std::thread> threads_;
};
