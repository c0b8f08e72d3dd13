// A test program only: the main window's frame and controls as laid out, with no transfer
// core behind them, so that the layout can be looked at under Wine before the core builds
// for Windows. Never shipped.
#include <windows.h>

#include <commctrl.h>

#include "MainWindowLayout.h"

namespace {

LRESULT CALLBACK LayoutProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            PostQuitMessage(0);
            return 0;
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
