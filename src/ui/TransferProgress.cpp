#include "TransferProgress.h"

#include <QWidget>

#include "LatestValueMailbox.h"
#include "TransferShare.h"
#include "UiWaker.h"

// The receive totals on their way to the UI thread: the latest ones only.
class TransferProgress::Inbox {
  public:
    LatestValueMailbox<std::optional<ReceiveTotals>> mailbox;
};

TransferProgress::TransferProgress(QWidget* window, LauncherEntry launcher)
    : bar_(window), launcher_(std::move(launcher)), inbox_(std::make_shared<Inbox>()) {
    // Below the status line, as wide as the receive folder field, inside the client area.
    bar_.setGeometry(8, 161, 417, 7);
    bar_.setRange(0, kRange);
    bar_.setTextVisible(false);
    bar_.hide();

    auto* waker = new UiWaker(&bar_, [this] {  // owned by the bar, so it goes with it
        if (const auto totals = inbox_->mailbox.Take()) ApplyReceives(*totals);
    });
    inbox_->mailbox.Open(waker->WakeFunction());
    receives_ = ReceiveProgressTotals::Create([inbox = inbox_](const ReceiveTotals& totals) {
        inbox->mailbox.Change([&](std::optional<ReceiveTotals>& latest) { latest = totals; });
    });
}

TransferProgress::~TransferProgress() {
    // Closes the mailbox before the members go, as the bar takes the waker with it.
    Detach();
    launcher_.Show(std::nullopt);
}

void TransferProgress::Detach() { inbox_->mailbox.Close(); }

void TransferProgress::SetSendProgress(std::int64_t sent, std::int64_t total) {
    send_.emplace(sent, total);
    Refresh();
}

void TransferProgress::EndSendProgress() {
    send_.reset();
    Refresh();
}

void TransferProgress::ApplyReceives(const ReceiveTotals& totals) {
    receiveTotals_ = totals;
    Refresh();
}

void TransferProgress::Refresh() {
    const std::optional<double> share = TransferShare(send_, receiveTotals_);
    if (!share) {
        bar_.hide();
        launcher_.Show(std::nullopt);
        return;
    }
    bar_.setValue(static_cast<int>(*share * kRange));
    bar_.show();
    launcher_.Show(*share);
}
