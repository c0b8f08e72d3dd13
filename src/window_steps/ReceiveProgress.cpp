#include "ReceiveProgress.h"

#include <algorithm>

// One receive's share of the totals: in from its size field, out at its end (or when it goes
// without one, as a receive cut off by the server's stop may).
class ReceiveProgressTracker : public ReceiveObserver {
  public:
    explicit ReceiveProgressTracker(std::shared_ptr<ReceiveProgressTotals> totals)
        : totals_(std::move(totals)) {}
    ~ReceiveProgressTracker() override { Leave(); }
    ReceiveProgressTracker(const ReceiveProgressTracker&) = delete;
    ReceiveProgressTracker& operator=(const ReceiveProgressTracker&) = delete;

    void OnSizeRead(std::int32_t size) override {
        if (counted_) return;
        counted_ = true;
        announced_ = std::max<std::int64_t>(size, 0);
        totals_->Change(announced_, 0, 1);
    }
    void OnBytesStored(std::int64_t bytes) override {
        if (!counted_) return;
        // A peer may send more than it announced; the bar never goes past the whole.
        const std::int64_t shown = std::clamp<std::int64_t>(bytes, 0, announced_);
        if (shown == stored_) return;
        totals_->Change(0, shown - stored_, 0);
        stored_ = shown;
    }
    void OnStored(const std::string&, std::int64_t) override { Leave(); }
    void OnFailed(const ReceiveFailure&) override { Leave(); }

  private:
    void Leave() {
        if (!counted_) return;
        counted_ = false;
        totals_->Change(-announced_, -stored_, -1);
    }

    std::shared_ptr<ReceiveProgressTotals> totals_;
    bool counted_ = false;
    std::int64_t announced_ = 0;
    std::int64_t stored_ = 0;
};

std::shared_ptr<ReceiveProgressTotals> ReceiveProgressTotals::Create(Publish publish) {
    return std::make_shared<ReceiveProgressTotals>(std::move(publish));
}

std::unique_ptr<ReceiveObserver> ReceiveProgressTotals::Track() {
    return std::make_unique<ReceiveProgressTracker>(shared_from_this());
}

ReceiveTotals ReceiveProgressTotals::Now() const {
    std::lock_guard lock(mutex_);
    return totals_;
}

void ReceiveProgressTotals::Change(std::int64_t announced, std::int64_t stored, int running) {
    std::lock_guard lock(mutex_);
    totals_.announced += announced;
    totals_.stored += stored;
    totals_.running += running;
    if (publish_) publish_(totals_);
}

void ReceiveObserverFan::OnStarted() {
    for (auto& observer : observers_) observer->OnStarted();
}
void ReceiveObserverFan::OnNameLineRead(const std::string& fileName,
                                        const std::string& targetPath) {
    for (auto& observer : observers_) observer->OnNameLineRead(fileName, targetPath);
}
void ReceiveObserverFan::OnTargetCreated() {
    for (auto& observer : observers_) observer->OnTargetCreated();
}
void ReceiveObserverFan::OnSizeRead(std::int32_t size) {
    for (auto& observer : observers_) observer->OnSizeRead(size);
}
void ReceiveObserverFan::OnBytesStored(std::int64_t bytes) {
    for (auto& observer : observers_) observer->OnBytesStored(bytes);
}
void ReceiveObserverFan::OnStored(const std::string& path, std::int64_t bytes) {
    for (auto& observer : observers_) observer->OnStored(path, bytes);
}
void ReceiveObserverFan::OnFailed(const ReceiveFailure& failure) {
    for (auto& observer : observers_) observer->OnFailed(failure);
}
