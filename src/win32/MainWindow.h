#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <shellapi.h>
#include "AntiFreeze.h"
#include "ArrivalBalloon.h"
#include "Cursor.h"
#include "FileOpenDialog.h"
#include "MainWindowLayout.h"
#include "ProgressStrip.h"
#include "TcpClient.h"
#include "TcpServer.h"
#include "TransferPort.h"
#include "WindowDisplayBridge.h"

// The main window on Windows, captioned "Form1": owns every component, lays out the
// controls, and binds the buttons to the file sender and the version message and the
// receiving server to the file receiver. Building it activates the receiving server, and
// raises its failure (the port in use, for one); destroying it sets the closing mark, stops
// the server and only then takes the controls down.
//
// Threads: the window and its controls belong to the UI thread. Connection threads reach it
// only through what they share with it: the display bridge, the receive totals of the
// progress strip and the arrival balloon, each of which posts its wake-up message.
class MainWindow {
  public:
    // The receiving port is the transfer port; tests may pass 0 for one the system picks.
    explicit MainWindow(HINSTANCE instance, int receivePort = kTransferPort);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND Handle() const { return window_; }
    // Shows the window as the starter asked: maximised for SW_SHOWMAXIMIZED, minimised
    // without activation for SW_SHOWMINNOACTIVE, otherwise normal.
    void Show(int showCommand);

    // The file sender; a failure is shown in the error dialog and the window stays usable.
    void TransferButtonClick(HWND sender);
    // The version message.
    void VersionButtonClick(HWND sender);
    // Sends the files in turn to the peer address field's text, as the transfer button does
    // (also nested in a running send, at its yield points); a failure is shown in the error
    // dialog. Escape meanwhile gives the send up.
    void SendFiles(const std::vector<std::string>& files);

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id, int code);
    void OnDropFiles(HDROP drop);
    void OnActivate(bool active);
    void SetApplicationCursor(Cursor cursor);
    bool OnSetCursor();
    void TakeDown() noexcept;

    HWND window_ = nullptr;
    MainWindowControls controls_;
    // The components without a visible part.
    TcpClient client;
    TcpServer server;
    FileOpenDialog fileDialog;
    AntiFreeze antiFreeze;

    // Our own additions: the wake-up messages of what other threads share with the window.
    UINT displayWake_ = 0;
    UINT progressWake_ = 0;
    UINT arrivalWake_ = 0;
    UINT taskbarCreated_ = 0;
    std::shared_ptr<WindowDisplayBridge> bridge_;
    std::unique_ptr<ProgressStrip> progress_;
    std::shared_ptr<ArrivalBalloon> arrivals_;
    // The sends running now, nested ones counted, and whether Escape asked them to give up.
    int sendsRunning_ = 0;
    bool cancelRequested_ = false;
    bool busy_ = false;         // the busy cursor while a file is read
    HWND lastFocus_ = nullptr;  // the focused control when the window was last deactivated
};
