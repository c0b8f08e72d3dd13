#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "AntiFreeze.h"
#include "ApplicationCursor.h"
#include "ArrivalNotifier.h"
#include "DisplayBridge.h"
#include "FileDropTarget.h"
#include "OpenDialog.h"
#include "PeerBrowser.h"
#include "PeerCompletion.h"
#include "SendCancelKey.h"
#include "ServiceAnnouncement.h"
#include "TcpClient.h"
#include "TcpServer.h"
#include "TransferPort.h"
#include "TransferProgress.h"

// The main window, captioned "Form1": owns every component, lays out the controls, and binds the
// buttons to the file sender and the version message and the receiving server to the file
// receiver. Building it activates the receiving server, and raises its failure (the port
// in use, for one); destroying it sets the closing mark, stops the server and only then
// takes the controls down. While the server listens, the window announces itself on the
// local network and offers the peers it finds in the peer address field's completion list.
//
// Threads: the window and its controls belong to the UI thread. Connection threads reach
// it only through the display bridge they share with it, the browse only through the
// completion list's offers.
class MainWindow : public QWidget {
  public:
    // The receiving port is the transfer port; tests may pass 0 for one the system picks.
    explicit MainWindow(int receivePort = kTransferPort);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The window's event handlers. The file sender; a failure is shown in the error dialog
    // and the window stays usable.
    void TransferButtonClick();
    // The version message.
    void VersionButtonClick();

    // The components that are no controls: the sender's client, the receiving server and the
    // anti-freeze that runs at the send's yield points. The controls are the window's own;
    // they are told apart as a person or a screen reader does, by captions and names.
    TcpClient& Client() { return client; }
    TcpServer& Server() { return server; }
    AntiFreeze& AntiFreezer() { return antiFreeze; }

    // Our own additions below. The display and field operations on this window's controls,
    // shared with the server's execute binding.
    const std::shared_ptr<DisplayBridge>& Bridge() const { return bridge_; }
    // What a send started from this window uses besides the display operations: the
    // application-wide cursor. UI thread only.
    void SetApplicationCursor(Cursor cursor) { cursor_.Set(cursor); }
    // The files chosen in fileDialog; none when the user cancelled. UI thread.
    std::vector<std::string> ChooseFilesToSend();
    // Sends the files in turn to the peer address field's text, as the transfer button does
    // (also nested in a running send, at its yield points); a failure is shown in the error
    // dialog. Escape meanwhile gives the send up. UI thread.
    void SendFiles(const std::vector<std::string>& files);
    // The bar below the status line that shows running transfers' progress.
    TransferProgress& Progress() { return *progress_; }
    // The peer address field's completion list of the peers found on the network.
    PeerCompletion& Peers() { return *peers_; }
    // The desktop notifications of files that arrive while the window is in the background.
    ArrivalNotifier& Arrivals() { return *arrivals_; }

  private:
    friend void MakeControlsAccessible(MainWindow& mainWindow);

    // The window's components.
    QPushButton transferButton;
    TcpClient client;
    TcpServer server;
    QLabel sizeDisplay;
    OpenDialog fileDialog;
    QLabel targetPathDisplay;
    QLineEdit peerAddressEdit;
    QLineEdit receiveFolderEdit;
    QLabel folderCaption;
    QLabel sizeCaption;
    QLabel pathCaption;
    QLabel statusCaption;
    QLabel statusLine;
    AntiFreeze antiFreeze;
    QPushButton versionButton;

    void LayOut();
    bool CaptionsFit() const;
    void FitFontToCaptions();
    bool ShrinkFontToFit();
    void StartDiscovery();
    void StopDiscovery();
    void SetUpSendingAdditions();

    std::shared_ptr<DisplayBridge> bridge_;
    std::shared_ptr<ArrivalNotifier> arrivals_;
    ApplicationCursor cursor_;
    // While the server listens: our announcement and the browse for the other peers.
    std::shared_ptr<PeerCompletion> peers_;
    std::unique_ptr<ServiceAnnouncement> announcement_;
    std::unique_ptr<PeerBrowser> browser_;
    // The transfers' progress, Escape for the send, and files dropped onto the window.
    std::unique_ptr<TransferProgress> progress_;
    std::unique_ptr<SendCancelKey> cancelKey_;
    FileDropTarget* dropTarget_ = nullptr;  // a child of the window
};

// The receive folder at start: the user's download folder when it exists, otherwise the
// current folder; absolute, ending in "/".
QString DefaultReceiveFolder();
