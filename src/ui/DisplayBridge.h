#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "DisplayOperations.h"
#include "LatestValueMailbox.h"

class QLabel;
class QLineEdit;
class QObject;

// The display and field operations on the window's controls, safe from any thread; the one
// place where threads and widgets meet.
//
// Set operations on the UI thread change the display at once. On any other thread they
// queue the change and post one wake-up to the UI thread, which then applies the queued
// changes as part of its ordinary event processing (so also inside modal dialogs and when
// the anti-freeze processes events). The queue keeps only the latest change per display:
// the UI thread applies a whole batch before it repaints, so only that change would ever
// be seen, and a storm of connections while the UI thread is blocked cannot grow it. The Get
// operations read copies of the two edit fields that the UI thread refreshes on every edit, so that
// no thread ever waits for the UI thread.
//
// The window and the server's execute binding share the bridge: a connection thread may
// still hold it after the window is gone. Shutdown sets the closing mark (queued and later
// changes are dropped) and later detaches the controls; after that the bridge touches no
// widget and drops every change. Widgets are touched on the UI thread only.
class DisplayBridge final : public DisplayOperations {
  public:
    struct Controls {
        QLabel* status = nullptr;
        QLabel* size = nullptr;
        QLabel* targetPath = nullptr;
        QLineEdit* peerAddress = nullptr;
        QLineEdit* receiveFolder = nullptr;
    };

    // UI thread. The wake-up receiver becomes a child of owner, so it goes with the window.
    static std::shared_ptr<DisplayBridge> Create(const Controls& controls, QObject* owner);

    DisplayBridge(const Controls& controls, std::thread::id uiThread);
    DisplayBridge(const DisplayBridge&) = delete;
    DisplayBridge& operator=(const DisplayBridge&) = delete;

    void SetStatusText(const std::string& text) override;
    void SetSizeText(const std::string& text) override;
    void SetTargetPathText(const std::string& text) override;
    std::string GetPeerAddress() override;
    std::string GetReceiveFolder() override;

    // UI thread. The closing mark: never cleared.
    void SetClosing();
    // UI thread, before the controls are destroyed.
    void Detach();

  private:
    enum class Display { kStatus, kSize, kTargetPath };
    static constexpr int kDisplays = 3;
    // The latest change per display.
    struct Changes {
        std::optional<std::string> text[kDisplays];
    };

    void Request(Display display, const std::string& text);
    void ApplyQueued();                                    // UI thread
    void Apply(Display display, const std::string& text);  // UI thread
    void RefreshCopies();                                  // UI thread

    const std::thread::id uiThread_;
    Controls controls_;  // UI thread only

    // Closed by the closing mark.
    LatestValueMailbox<Changes> queue_;

    std::mutex fieldsMutex_;  // guards the copies of the edit fields
    std::string peerAddress_;
    std::string receiveFolder_;
};
