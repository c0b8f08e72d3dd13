#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "DisplayOperations.h"

// Display operations that record what they are told, from any thread, and answer the Get
// operations with texts the test sets. Header only; its users link lanfile_transfer.
class RecordingDisplay : public DisplayOperations {
  public:
    explicit RecordingDisplay(std::string receiveFolder = "", std::string peerAddress = "")
        : folder_(std::move(receiveFolder)), peer_(std::move(peerAddress)) {}

    void SetStatusText(const std::string& text) override {
        std::lock_guard lock(mutex_);
        statuses_.push_back(text);
        changed_.notify_all();
    }
    void SetSizeText(const std::string& text) override {
        std::lock_guard lock(mutex_);
        size_ = text;
    }
    void SetTargetPathText(const std::string& text) override {
        std::lock_guard lock(mutex_);
        targetPath_ = text;
    }
    std::string GetPeerAddress() override {
        std::lock_guard lock(mutex_);
        return peer_;
    }
    std::string GetReceiveFolder() override {
        std::lock_guard lock(mutex_);
        return folder_;
    }

    void SetReceiveFolder(std::string folder) {
        std::lock_guard lock(mutex_);
        folder_ = std::move(folder);
    }
    std::vector<std::string> Statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::string LastStatus() const {
        std::lock_guard lock(mutex_);
        return statuses_.empty() ? std::string() : statuses_.back();
    }
    std::string SizeText() const {
        std::lock_guard lock(mutex_);
        return size_;
    }
    std::string TargetPathText() const {
        std::lock_guard lock(mutex_);
        return targetPath_;
    }
    // How often `text` has been set as status.
    int StatusCount(const std::string& text) const {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (const auto& status : statuses_) count += status == text ? 1 : 0;
        return count;
    }
    // Waits until `text` has been set as status at least `times` times; false on time-out.
    bool WaitForStatus(const std::string& text, int times = 1,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            int count = 0;
            for (const auto& status : statuses_) count += status == text ? 1 : 0;
            return count >= times;
        });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> statuses_;
    std::string size_;
    std::string targetPath_;
    std::string folder_;
    std::string peer_;
};
