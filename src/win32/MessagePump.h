#pragma once

#include <windows.h>

// The window's message handling outside its main loop, on the UI thread.
//
// Every message goes through the main window's dialog navigation first (IsDialogMessage):
// Tab and Shift+Tab move along the tab order, Enter and Space click the focused button, and
// Escape comes as IDCANCEL, as in any Windows dialog. A quit request taken here is put back
// for the main loop, which ends once the running click handler has returned.

// The main window whose dialog navigation every pumped message goes through; null: none.
void SetPumpedWindow(HWND window);

// Handles one message as the main loop does.
void DispatchWindowMessage(MSG& message);

// Processes every pending message: the anti-freeze's yield point inside a send.
void ProcessPendingMessages();

// Processes pending repaints, sent messages and posted wake-ups, but leaves input (clicks,
// keys) queued: what a connect or the send's close runs while it waits for the peer, so
// that the window keeps painting and shows the receives, yet nothing new starts inside the
// wait.
void ProcessPendingMessagesExceptInput();
