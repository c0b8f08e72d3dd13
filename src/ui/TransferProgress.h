#pragma once

#include <QProgressBar>
#include <cstdint>
#include <memory>
#include <optional>

#include "LauncherEntry.h"
#include "ReceiveProgress.h"
#include "TransferProgressOperations.h"

class QWidget;

// The progress of the transfers running now, in either direction: a slim bar in the free
// strip below the status line, shown only while a transfer runs, so that at rest the window
// looks exactly as laid out; the same progress on the desktop's entry for the program. It
// adds the window's own send to the receives running at once: their bytes against their
// announced sizes, all together.
//
// Threads: the bar and the send's progress belong to the UI thread. Connection threads feed
// the receive totals, which reach the UI thread through a latest-value mailbox (one posted
// wake-up, never a queue that grows); once detached, their changes are dropped.
class TransferProgress : public SendProgressOperations {
  public:
    static constexpr int kRange = 1000;  // the bar's steps; byte counts overflow its int

    // The bar becomes a child of window. UI thread.
    explicit TransferProgress(QWidget* window, LauncherEntry launcher = LauncherEntry());
    ~TransferProgress() override;
    TransferProgress(const TransferProgress&) = delete;
    TransferProgress& operator=(const TransferProgress&) = delete;

    // Shared with the receiving server's connection threads.
    const std::shared_ptr<ReceiveProgressTotals>& Receives() const { return receives_; }

    void SetSendProgress(std::int64_t sent, std::int64_t total) override;
    void EndSendProgress() override;

    // Drops every later receive change; before the window goes. UI thread.
    void Detach();

    QProgressBar& Bar() { return bar_; }

  private:
    class Inbox;
    void ApplyReceives(const ReceiveTotals& totals);
    void Refresh();

    QProgressBar bar_;
    LauncherEntry launcher_;
    std::shared_ptr<Inbox> inbox_;
    std::shared_ptr<ReceiveProgressTotals> receives_;
    std::optional<std::pair<std::int64_t, std::int64_t>> send_;  // sent, total
    ReceiveTotals receiveTotals_;
};
