#include "MainWindow.h"

#include <shellapi.h>

#include "ControlNames.h"
#include "DefaultReceiveFolder.h"
#include "Exception.h"
#include "MessageBoxes.h"
#include "MessagePump.h"
#include "ReceiveTarget.h"
#include "ReceivingServerSetup.h"
#include "WindowTexts.h"
#include "WindowTransfers.h"

namespace {

constexpr UINT kIconMessage = WM_APP + 1;  // the arrival balloon's icon

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, int receivePort)
    : displayWake_(RegisterWindowMessageW(L"lanfile.DisplayChanges")),
      progressWake_(RegisterWindowMessageW(L"lanfile.ReceiveProgress")),
      arrivalWake_(RegisterWindowMessageW(L"lanfile.Arrival")),
      taskbarCreated_(RegisterWindowMessageW(L"TaskbarButtonCreated")) {
    window_ = CreateMainWindowFrame(instance, Procedure, this);
    if (window_ == nullptr) throw Exception("");
    try {
        controls_ = CreateMainWindowControls(window_, L"127.0.0.1", DefaultReceiveFolder());
        bridge_ = WindowDisplayBridge::Create(
            {controls_.statusLine, controls_.sizeDisplay, controls_.targetPathDisplay,
             controls_.peerAddressEdit, controls_.receiveFolderEdit},
            window_, displayWake_);
        progress_ = std::make_unique<ProgressStrip>(window_, controls_.progressBar, progressWake_);
        arrivals_ = ArrivalBalloon::Create(window_, arrivalWake_, kIconMessage);
        NameControlsForScreenReaders(controls_);
        DragAcceptFiles(window_, TRUE);
        // The taskbar tells an elevated program too that its button exists.
        ChangeWindowMessageFilterEx(window_, taskbarCreated_, MSGFLT_ALLOW, nullptr);
        SetPumpedWindow(window_);

        // At each yield point of a send, everything pending runs: repaints, typing, clicks,
        // queued display changes.
        antiFreeze.ProcessEvents = ProcessPendingMessages;
        // While a connect or the close waits for the peer the window keeps painting, but
        // takes no input: a click or key (or a close) made meanwhile stays queued for the
        // next yield point, so nothing new can start inside the wait.
        client.SetWhileWaiting(ProcessPendingMessagesExceptInput);

        // Each connection runs the file receiver, reported through the bridge, not the
        // window: a connection thread that outlives the server's stop wait finds a detached
        // bridge and drops its changes.
        AssembleReceivingServer(
            server, WindowReceivingSetup(bridge_, receivePort, progress_->Receives(), arrivals_));
        server.SetActive(true);
        // What a crash or an older version left in the receive folder goes now.
        SweepStaleReceiveFiles(ReceiveFolderText(bridge_->GetReceiveFolder()));
    } catch (...) {
        TakeDown();
        throw;
    }
}

MainWindow::~MainWindow() { TakeDown(); }

void MainWindow::TakeDown() noexcept {
    if (bridge_) bridge_->SetClosing();
    if (progress_) progress_->Detach();
    if (arrivals_) arrivals_->Close();
    try {
        server.SetActive(false);
    } catch (...) {
        // Stopping reports nothing the user could act on while the program ends.
    }
    if (bridge_) bridge_->Detach();
    SetPumpedWindow(nullptr);
    progress_.reset();
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
}

void MainWindow::Show(int showCommand) {
    switch (showCommand) {
        case SW_SHOWMAXIMIZED:
            ShowWindow(window_, SW_SHOWMAXIMIZED);
            break;
        case SW_SHOWMINNOACTIVE:
            ShowWindow(window_, SW_SHOWMINNOACTIVE);
            break;
        default:
            ShowWindow(window_, SW_SHOWNORMAL);
            break;
    }
    UpdateWindow(window_);
}

void MainWindow::TransferButtonClick(HWND /*sender*/) { SendFiles(fileDialog.Execute(window_)); }

void MainWindow::VersionButtonClick(HWND /*sender*/) {
    ShowPlainMessage(VersionMessage(server.VersionText(), client.VersionText()));
}

LRESULT CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // No failure may unwind through Windows' own code: each is shown where it happens.
    try {
        return self->OnMessage(message, wParam, lParam);
    } catch (...) {
        ShowException(std::current_exception());
        return 0;
    }
}

LRESULT MainWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == displayWake_) {
        if (bridge_) bridge_->ApplyQueued();
        return 0;
    }
    if (message == progressWake_) {
        if (progress_) progress_->ApplyQueued();
        return 0;
    }
    if (message == arrivalWake_) {
        if (arrivals_) arrivals_->ApplyQueued();
        return 0;
    }
    if (message == taskbarCreated_) {
        if (progress_) progress_->UseTaskbar();
        return 0;
    }
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_DROPFILES:
            OnDropFiles(reinterpret_cast<HDROP>(wParam));
            return 0;
        case WM_ACTIVATE:
            if (HIWORD(wParam) != 0) break;  // minimised: Windows keeps the focus away
            OnActivate(LOWORD(wParam) != WA_INACTIVE);
            return 0;
        case WM_SETCURSOR:
            if (OnSetCursor()) return TRUE;
            break;
        case WM_DPICHANGED:
            // The controls follow the monitor's DPI; the frame keeps its laid-out size.
            PlaceMainWindowControls(window_, controls_, HIWORD(wParam));
            return 0;
        case kIconMessage:
            if (arrivals_) arrivals_->OnIconEvent(lParam);
            return 0;
        case WM_CLOSE:
            // Always allowed, nothing asked: the loop ends, and with a send running, only
            // once its click handler has returned. Shutdown then takes the window down.
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void MainWindow::OnCommand(int id, int code) {
    switch (id) {
        case kTransferButtonId:
            if (code == BN_CLICKED) TransferButtonClick(controls_.transferButton);
            return;
        case kVersionButtonId:
            if (code == BN_CLICKED) VersionButtonClick(controls_.versionButton);
            return;
        case kPeerAddressEditId:
        case kReceiveFolderEditId:
            if (code == EN_CHANGE && bridge_) bridge_->RefreshCopies();
            return;
        case IDCANCEL:
            // Escape, through the dialog navigation: gives a running send up at its next
            // yield point. At rest it asks nothing.
            if (sendsRunning_ > 0) cancelRequested_ = true;
            return;
        default:
            return;
    }
}

void MainWindow::OnActivate(bool active) {
    // As a dialog does: the focus comes back to where it was, at first the transfer button.
    if (!active) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window_, focus)) lastFocus_ = focus;
        return;
    }
    SetFocus(lastFocus_ != nullptr ? lastFocus_ : controls_.transferButton);
}

void MainWindow::SetApplicationCursor(Cursor cursor) {
    busy_ = cursor == Cursor::kBusy;
    SetCursor(LoadCursorW(nullptr, busy_ ? IDC_WAIT : IDC_ARROW));
}

bool MainWindow::OnSetCursor() {
    if (!busy_) return false;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    return true;
}
