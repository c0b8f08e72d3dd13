#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "ArrivalReport.h"
#include "LatestValueMailbox.h"

// Tells the user, in a notification-area balloon, of each receive that ended while the
// program is not in front (none of its windows is the foreground window): the file's name,
// size and sender, or why it failed. A click on the balloon (or on its icon) opens the
// folder with the file selected. The icon goes when the balloon does.
//
// Threads: OnArrival from any connection thread; it keeps the newest arrival in a
// latest-value mailbox that posts one wake-up message to the window, whose procedure hands
// it to ApplyQueued: a flood of connections grows neither. The rest on the UI thread.
class ArrivalBalloon final : public ArrivalSink {
  public:
    // UI thread. Wake-ups go to `window` as `wakeMessage`; the icon's events come to it as
    // `iconMessage`.
    static std::shared_ptr<ArrivalBalloon> Create(HWND window, UINT wakeMessage, UINT iconMessage);

    ArrivalBalloon(HWND window, UINT iconMessage) : window_(window), iconMessage_(iconMessage) {}
    ArrivalBalloon(const ArrivalBalloon&) = delete;
    ArrivalBalloon& operator=(const ArrivalBalloon&) = delete;

    void OnArrival(const Arrival& arrival) override;

    // UI thread: on the wake-up message.
    void ApplyQueued();
    // UI thread: on the icon's message (its lParam).
    void OnIconEvent(LPARAM event);
    // UI thread. Takes the icon away and drops every later arrival; never reopened.
    void Close();

  private:
    void Show(const Arrival& arrival);
    void RemoveIcon();

    HWND window_;
    UINT iconMessage_;
    LatestValueMailbox<std::optional<Arrival>> mailbox_;
    bool iconShown_ = false;    // UI thread
    std::wstring shownFile_;    // the shown balloon's file; empty when it failed
    std::wstring shownFolder_;  // the folder it went to, or was to go to
};

// Opens the file manager on `folder` with the file at `path` selected; without a file there
// (or with no path), on the folder alone. UI thread, COM started.
void OpenFolderSelecting(const std::wstring& path, const std::wstring& folder);
