/*
 * Runs the transfers on a fixed set of threads that draw from one shared index. The mutex guards
 * that index and the `finished` flags; the work itself runs outside it, so transfers proceed side
 * by side.
 */
#include "TransferPool.h"

#include <utility>

#include "SendInterrupt.h"

TransferPool::TransferPool(std::vector<SendTransfer>& transfers, int threads, Work work)
    : transfers_(transfers), work_(std::move(work)) {
    // The threads inherit it: the interrupt is the main thread's alone.
    const send_interrupt::BlockedHere blocked;
    for (int slot = 0; slot < threads; ++slot) threads_.emplace_back([this, slot] { Run(slot); });
}

TransferPool::~TransferPool() {
    {
        // Moving the index to the end stops further takes; work already taken runs to its end
        // before the joins return.
        std::lock_guard lock(mutex_);
        next_ = transfers_.size();
    }
    for (std::thread& thread : threads_) thread.join();
}

bool TransferPool::WaitFor(const SendTransfer& transfer, Clock::duration wait) {
    std::unique_lock lock(mutex_);
    // Waits at most once, and any transfer's finish wakes it, so a caller that needs this one
    // calls again on false.
    if (!transfer.finished) changed_.wait_for(lock, wait);
    return transfer.finished;
}

void TransferPool::Run(int slot) {
    for (;;) {
        SendTransfer* transfer = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (next_ >= transfers_.size()) return;
            transfer = &transfers_[next_++];
        }
        transfer->started = true;
        work_(*transfer, slot);
        {
            // Setting the flag under the lock makes the results written before it visible to a
            // thread that sees it set under the same lock.
            std::lock_guard lock(mutex_);
            transfer->finished = true;
        }
        changed_.notify_all();
    }
}
