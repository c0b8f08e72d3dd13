#include "SendBatch.h"

#include <algorithm>
#include <cstddef>
#include <exception>

#include "ArrivingName.h"
#include "FileSender.h"
#include "StatusTexts.h"
#include "WindowTransfers.h"

namespace {

std::string Filled(std::string text, const std::string& first, const std::string& second) {
    text.replace(text.find("%1"), 2, first);
    text.replace(text.find("%2"), 2, second);
    return text;
}

// Forwards a send's events to the status report, and its body's progress to the window.
class ProgressReport : public SendObserver {
  public:
    ProgressReport(SendObserver& inner, SendProgressOperations* progress, bool& shown)
        : inner_(inner), progress_(progress), shown_(shown) {}

    void OnConnecting(const std::string& peerAddress) override { inner_.OnConnecting(peerAddress); }
    void OnConnected() override { inner_.OnConnected(); }
    void OnNameLineSent() override { inner_.OnNameLineSent(); }
    void OnReading(const std::string& path) override { inner_.OnReading(path); }
    void OnRead(std::int64_t bytes) override {
        total_ = bytes;
        inner_.OnRead(bytes);
        shown_ = true;
        if (progress_ != nullptr) progress_->SetSendProgress(0, total_);
    }
    void OnBytesSent(std::int64_t bytes) override {
        inner_.OnBytesSent(bytes);
        if (progress_ != nullptr) progress_->SetSendProgress(bytes, total_);
    }
    void OnBodySent(std::int64_t bytes) override { inner_.OnBodySent(bytes); }
    void OnDisconnected() override { inner_.OnDisconnected(); }
    void OnFailed(const std::string& failureText) override { inner_.OnFailed(failureText); }

  private:
    SendObserver& inner_;
    SendProgressOperations* progress_;
    bool& shown_;
    std::int64_t total_ = 0;
};

// The batch's progress goes when the batch ends, on every path. A batch that showed none (a
// nested run that found the connection busy) leaves the running one's alone.
class ProgressEnd {
  public:
    explicit ProgressEnd(SendProgressOperations* progress) : progress_(progress) {}
    ~ProgressEnd() {
        if (progress_ != nullptr && shown) progress_->EndSendProgress();
    }
    ProgressEnd(const ProgressEnd&) = delete;
    ProgressEnd& operator=(const ProgressEnd&) = delete;

    bool shown = false;

  private:
    SendProgressOperations* progress_;
};

// The pair told is the first that the files' order meets: the earliest second file.
void RefuseSameArrivingNames(const std::vector<std::string>& files) {
    const std::vector<SameArrival> groups = FindSameArrivals(files);
    if (groups.empty()) return;
    const SameArrival& first = *std::min_element(
        groups.begin(), groups.end(),
        [](const SameArrival& a, const SameArrival& b) { return a.lines[1] < b.lines[1]; });
    throw SameArrivingName(files[first.lines[0]], files[first.lines[1]], first.name);
}

}  // namespace

SameArrivingName::SameArrivingName(const std::string& first, const std::string& second,
                                   const std::string& arrivingName)
    : Exception(
          Filled("Файлы %1 и %2 придут под одним именем " + arrivingName + ", ничего не передано",
                 first, second)) {}

void RunSendBatch(const WindowSend& send, const std::vector<std::string>& files) {
    if (files.empty()) return;
    RefuseSameArrivingNames(files);
    const std::string peerAddress = send.display.GetPeerAddress();
    ProgressEnd progressEnd(send.progress);
    std::size_t sent = 0;
    for (const std::string& path : files) {
        try {
            SendStatusReport status(send.display, send.setCursor);
            ProgressReport report(status, send.progress, progressEnd.shown);
            SendFile(send.client, peerAddress, path, report, send.cancelled);
            ++sent;
        } catch (const TransferCancelled&) {
            send.display.SetStatusText(kStatusSendCancelled);
            return;
        } catch (...) {
            if (files.size() > 1) {
                send.display.SetStatusText(Filled(kStatusBatchFailedTemplate, std::to_string(sent),
                                                  std::to_string(files.size())));
            }
            throw;
        }
    }
}
