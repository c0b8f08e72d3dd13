#include "MessagePump.h"

namespace {

HWND gPumpedWindow = nullptr;  // UI thread only

// Processes what PeekMessage gives with `filter`; a quit request ends it and stays queued.
void Pump(UINT filter) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | filter)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        DispatchWindowMessage(message);
    }
}

}  // namespace

void SetPumpedWindow(HWND window) { gPumpedWindow = window; }

void DispatchWindowMessage(MSG& message) {
    if (gPumpedWindow != nullptr && IsDialogMessageW(gPumpedWindow, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void ProcessPendingMessages() { Pump(0); }

void ProcessPendingMessagesExceptInput() {
    Pump(PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE);
}
