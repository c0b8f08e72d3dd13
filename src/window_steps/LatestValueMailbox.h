#pragma once

#include <functional>
#include <mutex>
#include <utility>

// A value that any thread may change and the UI thread takes: only the latest state is
// kept, and the UI thread is woken once until it has taken it. So a storm of changes while
// the UI thread is busy neither grows the mailbox nor the window's event queue, and the UI
// thread applies a whole batch before it repaints. How the UI thread is woken is the
// window's: the mailbox only calls the function it was opened with.
//
// Threads: Change from any thread; Open, Take and Close on the UI thread. The wake function
// is called only while open, under the lock, on the changing thread: it must only ask the
// UI thread to take (post a message), never take itself. Close the mailbox before what the
// wake function reaches goes.
template <typename Value>
class LatestValueMailbox {
  public:
    using Wake = std::function<void()>;

    void Open(Wake wake) {
        std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
    }

    // update(Value&) changes the pending value; dropped once closed.
    template <typename Update>
    void Change(Update&& update) {
        std::lock_guard lock(mutex_);
        if (!wake_) return;
        update(pending_);
        if (wakePending_) return;  // the UI thread has not yet taken the last wake-up
        wakePending_ = true;
        wake_();
    }

    // On the wake-up: the pending value, leaving the mailbox empty.
    Value Take() {
        std::lock_guard lock(mutex_);
        wakePending_ = false;
        return std::exchange(pending_, Value{});
    }

    // Drops the pending value and every later change; never reopened.
    void Close() {
        std::lock_guard lock(mutex_);
        wake_ = nullptr;
        pending_ = Value{};
    }

    bool IsOpen() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(wake_);
    }

  private:
    mutable std::mutex mutex_;
    Value pending_{};
    Wake wake_;
    bool wakePending_ = false;
};
