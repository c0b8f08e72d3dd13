#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>
#include <utility>

// A value that any thread may change and the UI thread takes: only the latest state is
// kept, and one wake-up event is posted to the receiver until the UI thread has taken it.
// So a storm of changes while the UI thread is busy neither grows the mailbox nor the event
// queue, and the UI thread applies a whole batch before it repaints.
//
// Threads: Change from any thread; Open, Take and Close on the UI thread. The receiver is
// posted to only while open, under the lock: close the mailbox before the receiver goes.
template <typename Value>
class LatestValueMailbox {
  public:
    void Open(QObject* receiver, QEvent::Type wakeType) {
        std::lock_guard lock(mutex_);
        receiver_ = receiver;
        wakeType_ = wakeType;
    }

    // update(Value&) changes the pending value; dropped once closed.
    template <typename Update>
    void Change(Update&& update) {
        std::lock_guard lock(mutex_);
        if (receiver_ == nullptr) return;
        update(pending_);
        if (wakePosted_) return;  // the UI thread has not yet taken the last wake-up
        wakePosted_ = true;
        QCoreApplication::postEvent(receiver_, new QEvent(wakeType_));
    }

    // On the wake-up: the pending value, leaving the mailbox empty.
    Value Take() {
        std::lock_guard lock(mutex_);
        wakePosted_ = false;
        return std::exchange(pending_, Value{});
    }

    // Drops the pending value and every later change; never reopened.
    void Close() {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
        pending_ = Value{};
    }

    bool IsOpen() const {
        std::lock_guard lock(mutex_);
        return receiver_ != nullptr;
    }

  private:
    mutable std::mutex mutex_;
    Value pending_{};
    QObject* receiver_ = nullptr;
    QEvent::Type wakeType_ = QEvent::None;
    bool wakePosted_ = false;
};
