#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "DisplayOperations.h"
#include "LatestValueMailbox.h"

// The display and field operations on the Windows window's controls, safe from any thread;
// the one place where threads and controls meet.
//
// Set operations on the UI thread change the display at once. On any other thread they
// leave the change in a latest-value mailbox that posts one wake-up message to the window,
// which the window procedure hands to ApplyQueued; so the changes are applied wherever the
// UI thread takes messages: its loop, the anti-freeze's pump, and the loops of modal dialogs
// and message boxes. Only the latest change per display is kept. The Get operations read
// copies of the two edit fields that the UI thread refreshes on every edit (EN_CHANGE).
//
// The window and the server's execute binding share the bridge: a connection thread may
// still hold it after the window is gone. Shutdown sets the closing mark (queued and later
// changes are dropped) and later detaches the controls; after that the bridge touches no
// control. Controls are touched on the UI thread only.
class WindowDisplayBridge final : public DisplayOperations {
  public:
    struct Controls {
        HWND status = nullptr;
        HWND size = nullptr;
        HWND targetPath = nullptr;
        HWND peerAddress = nullptr;
        HWND receiveFolder = nullptr;
    };

    // UI thread. Wake-ups go to `window` as `wakeMessage`.
    static std::shared_ptr<WindowDisplayBridge> Create(const Controls& controls, HWND window,
                                                       UINT wakeMessage);

    WindowDisplayBridge(const Controls& controls, std::thread::id uiThread);
    WindowDisplayBridge(const WindowDisplayBridge&) = delete;
    WindowDisplayBridge& operator=(const WindowDisplayBridge&) = delete;

    void SetStatusText(const std::string& text) override;
    void SetSizeText(const std::string& text) override;
    void SetTargetPathText(const std::string& text) override;
    std::string GetPeerAddress() override;
    std::string GetReceiveFolder() override;

    // UI thread: on the wake-up message.
    void ApplyQueued();
    // UI thread: on EN_CHANGE of either edit field.
    void RefreshCopies();
    // UI thread. The closing mark: never cleared.
    void SetClosing();
    // UI thread, before the controls are destroyed.
    void Detach();

  private:
    enum class Display { Status, Size, TargetPath };
    static constexpr int kDisplays = 3;
    struct Changes {
        std::optional<std::string> text[kDisplays];
    };

    void Request(Display display, const std::string& text);
    void Apply(Display display, const std::string& text);  // UI thread

    const std::thread::id uiThread_;
    Controls controls_;  // UI thread only
    LatestValueMailbox<Changes> queue_;

    std::mutex fieldsMutex_;  // guards the copies of the edit fields
    std::string peerAddress_;
    std::string receiveFolder_;
};
