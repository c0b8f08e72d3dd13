#include "ProgressStrip.h"

#include <commctrl.h>

#include "TransferShare.h"

ProgressStrip::ProgressStrip(HWND window, HWND bar, UINT wakeMessage)
    : window_(window), bar_(bar), inbox_(std::make_shared<Inbox>()) {
    SendMessageW(bar_, PBM_SETRANGE32, 0, kRange);
    inbox_->mailbox.Open([window, wakeMessage] { PostMessageW(window, wakeMessage, 0, 0); });
    receives_ = ReceiveProgressTotals::Create([inbox = inbox_](const ReceiveTotals& totals) {
        inbox->mailbox.Change([&](std::optional<ReceiveTotals>& latest) { latest = totals; });
    });
}

ProgressStrip::~ProgressStrip() {
    Detach();
    if (taskbar_ != nullptr) {
        taskbar_->SetProgressState(window_, TBPF_NOPROGRESS);
        taskbar_->Release();
    }
}

void ProgressStrip::Detach() { inbox_->mailbox.Close(); }

void ProgressStrip::UseTaskbar() {
    if (taskbar_ != nullptr) return;
    ITaskbarList3* taskbar = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&taskbar)))) {
        return;  // no taskbar that shows progress: the bar alone
    }
    if (FAILED(taskbar->HrInit())) {
        taskbar->Release();
        return;
    }
    taskbar_ = taskbar;
    Refresh();
}

void ProgressStrip::SetSendProgress(std::int64_t sent, std::int64_t total) {
    send_.emplace(sent, total);
    Refresh();
}

void ProgressStrip::EndSendProgress() {
    send_.reset();
    Refresh();
}

void ProgressStrip::ApplyQueued() {
    if (const auto totals = inbox_->mailbox.Take()) {
        receiveTotals_ = *totals;
        Refresh();
    }
}

void ProgressStrip::Refresh() {
    const std::optional<double> share = TransferShare(send_, receiveTotals_);
    if (!share) {
        ShowWindow(bar_, SW_HIDE);
        if (taskbar_ != nullptr) taskbar_->SetProgressState(window_, TBPF_NOPROGRESS);
        return;
    }
    const auto steps = static_cast<int>(*share * kRange);
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(steps), 0);
    ShowWindow(bar_, SW_SHOWNA);
    if (taskbar_ != nullptr) {
        taskbar_->SetProgressState(window_, TBPF_NORMAL);
        taskbar_->SetProgressValue(window_, static_cast<ULONGLONG>(steps), kRange);
    }
}
