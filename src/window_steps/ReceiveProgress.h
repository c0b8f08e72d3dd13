#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ReceiveObserver.h"

// The receives running at once, taken together: the bytes they have stored against the sizes
// they announced. A receive counts from its size field to its end.
struct ReceiveTotals {
    std::int64_t stored = 0;
    std::int64_t announced = 0;
    int running = 0;
    bool operator==(const ReceiveTotals&) const = default;
};

// Adds the receives' progress up as their connection threads report it, and publishes every
// change (in order, under its lock) to whoever shows it, which must not wait for the UI
// thread: the window's latest-value mailbox. Shared by the connection threads, which may
// outlive the window. Threads: any.
class ReceiveProgressTotals : public std::enable_shared_from_this<ReceiveProgressTotals> {
  public:
    using Publish = std::function<void(const ReceiveTotals&)>;
    static std::shared_ptr<ReceiveProgressTotals> Create(Publish publish);
    explicit ReceiveProgressTotals(Publish publish) : publish_(std::move(publish)) {}

    // An observer of one receive that adds it to the totals while it runs.
    std::unique_ptr<ReceiveObserver> Track();
    ReceiveTotals Now() const;

  private:
    friend class ReceiveProgressTracker;
    void Change(std::int64_t announced, std::int64_t stored, int running);

    mutable std::mutex mutex_;
    ReceiveTotals totals_;
    Publish publish_;
};

// Hands each event of a receive to several observers in turn.
class ReceiveObserverFan : public ReceiveObserver {
  public:
    explicit ReceiveObserverFan(std::vector<std::unique_ptr<ReceiveObserver>> observers)
        : observers_(std::move(observers)) {}

    void OnStarted() override;
    void OnNameLineRead(const std::string& fileName, const std::string& targetPath) override;
    void OnTargetCreated() override;
    void OnSizeRead(std::int32_t size) override;
    void OnBytesStored(std::int64_t bytes) override;
    void OnStored(const std::string& path, std::int64_t bytes) override;
    void OnFailed(const ReceiveFailure& failure) override;

  private:
    std::vector<std::unique_ptr<ReceiveObserver>> observers_;
};
