// The Windows window program's entry point: builds the main window, runs its message loop
// until the window is closed, and takes everything down in order. The command line is not
// read; the exit code is always 0, also after a failure at start-up.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <memory>

#include "MainWindow.h"
#include "MessageBoxes.h"
#include "MessagePump.h"
#include "StartupFailureNote.h"
#include "TransferPort.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int showCommand) {
    // The open dialog, the shell's folder window and the taskbar want a single-threaded
    // apartment on the UI thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&classes);

    std::unique_ptr<MainWindow> mainWindow;
    try {
        // Builds the window and activates the receiving server; a failure here means the
        // window is never shown.
        mainWindow = std::make_unique<MainWindow>(instance, kTransferPort);
        mainWindow->Show(showCommand);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchWindowMessage(message);
    } catch (...) {
        // Before the window exists it is the port in use, most likely: the dialog says by
        // whom when Windows can tell.
        if (mainWindow) {
            ShowException(std::current_exception());
        } else {
            ShowStartupFailure(std::current_exception(), kTransferPort);
        }
    }
    // The window's destruction sets the closing mark, stops the server (waiting at most
    // its 5000 ms for the connections), then takes the controls down.
    mainWindow.reset();
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}
