#pragma once

#include <windows.h>

#include <shobjidl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "LatestValueMailbox.h"
#include "ReceiveProgress.h"
#include "TransferProgressOperations.h"

// The progress of the transfers running now, in either direction: the bar in the strip
// below the status line, shown only while a transfer runs, and the same on the program's
// taskbar button (where Windows offers it). Its own send and the receives running at once,
// all together.
//
// Threads: the bar, the taskbar and the send's progress belong to the UI thread. Connection
// threads feed the receive totals, which reach the UI thread through a latest-value mailbox
// that posts one wake-up message; once detached, their changes are dropped.
class ProgressStrip : public SendProgressOperations {
  public:
    static constexpr int kRange = 1000;  // the bar's steps

    // UI thread. Wake-ups go to `window` as `wakeMessage`.
    ProgressStrip(HWND window, HWND bar, UINT wakeMessage);
    ~ProgressStrip() override;
    ProgressStrip(const ProgressStrip&) = delete;
    ProgressStrip& operator=(const ProgressStrip&) = delete;

    // Shared with the receiving server's connection threads.
    const std::shared_ptr<ReceiveProgressTotals>& Receives() const { return receives_; }

    void SetSendProgress(std::int64_t sent, std::int64_t total) override;
    void EndSendProgress() override;

    // UI thread: on the wake-up message.
    void ApplyQueued();
    // UI thread: when Windows says the taskbar button exists ("TaskbarButtonCreated").
    void UseTaskbar();
    // Drops every later receive change; before the window goes. UI thread.
    void Detach();

  private:
    struct Inbox {
        LatestValueMailbox<std::optional<ReceiveTotals>> mailbox;
    };
    void Refresh();

    HWND window_;
    HWND bar_;
    ITaskbarList3* taskbar_ = nullptr;
    std::shared_ptr<Inbox> inbox_;
    std::shared_ptr<ReceiveProgressTotals> receives_;
    std::optional<std::pair<std::int64_t, std::int64_t>> send_;  // sent, total
    ReceiveTotals receiveTotals_;
};
