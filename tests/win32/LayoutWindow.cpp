// A test program only: the main window's frame and controls as laid out, with no transfer
// core behind them, so that the layout can be looked at under Wine before the core builds
// for Windows. Never shipped. So that the harness's own ways in can be proven too, a drop
// shows the first dropped name in the status line, and the buttons open the two kinds of
// message box the window shows: the version button a plain one, the transfer button one
// with the stop icon.
#include <windows.h>

#include <commctrl.h>

#include <shellapi.h>

#include <string>

#include "MainWindowLayout.h"

namespace {

LRESULT CALLBACK LayoutProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            PostQuitMessage(0);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kVersionButtonId) {
                MessageBoxW(nullptr, L"\u0412\u0435\u0440\u0441\u0438\u044f 1\n2", L"layout",
                            MB_OK | MB_TASKMODAL);
            } else if (LOWORD(wParam) == kTransferButtonId) {
                MessageBoxW(nullptr, L"Socket Error # 10061\r\nConnection refused.", L"layout",
                            MB_OK | MB_ICONSTOP | MB_TASKMODAL);
            }
            return 0;
        case WM_DROPFILES: {
            const auto drop = reinterpret_cast<HDROP>(wParam);
            const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
            std::wstring name(length + 1, L'\0');
            DragQueryFileW(drop, 0, name.data(), length + 1);
            DragFinish(drop);
            SetWindowTextW(GetDlgItem(window, kStatusLineId), name.c_str());
            return 0;
        }
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&classes);
    const HWND window = CreateMainWindowFrame(instance, LayoutProcedure, nullptr);
    if (window == nullptr) return 1;
    const MainWindowControls controls =
        CreateMainWindowControls(window, L"127.0.0.1", L"D:\\\\1\\\\");
    DragAcceptFiles(window, TRUE);
    ShowWindow(window, showCommand);
    SetFocus(controls.transferButton);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DestroyWindow(window);
    return 0;
}
