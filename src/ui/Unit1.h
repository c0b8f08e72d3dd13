#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "ApplicationCursor.h"
#include "DisplayBridge.h"
#include "PeerBrowser.h"
#include "PeerCompletion.h"
#include "ServiceAnnouncement.h"
#include "TIdAntiFreeze.h"
#include "TIdTCPClient.h"
#include "TIdTCPServer.h"
#include "TOpenDialog.h"
#include "TransferPort.h"

// The main window (Form1): owns every component, lays out the controls, and binds the
// buttons to the file sender and the version message and the receiving server to the file
// receiver. Building it activates the receiving server, and raises its failure (the port
// in use, for one); destroying it sets the closing mark, stops the server and only then
// takes the controls down. While the server listens, the window announces itself on the
// local network and offers the peers it finds in the peer address field's completion list.
//
// Threads: the window and its controls belong to the UI thread. Connection threads reach
// it only through the display bridge they share with it, the browse only through the
// completion list's offers.
class TForm1 : public QWidget {
  public:
    // The receiving port is the transfer port; tests may pass 0 for one the system picks.
    explicit TForm1(int receivePort = kTransferPort);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The form's components and event handlers, as every build of this window has them.
    QPushButton Button1;
    TIdTCPClient IdTCPClient1;
    TIdTCPServer IdTCPServer1;
    QLabel Label1;
    TOpenDialog OpenDialog1;
    QLabel Label2;
    QLineEdit Edit1;
    QLineEdit Edit2;
    QLabel Label3;
    QLabel Label4;
    QLabel Label5;
    QLabel Label6;
    QLabel Label7;
    TIdAntiFreeze IdAntiFreeze1;
    QPushButton Button2;

    // The file sender; a failure is shown in the error dialog and the window stays usable.
    void Button1Click(QObject* Sender);
    // The file receiver, on a connection's thread. Static: it reaches the window only
    // through the display operations, never through the window object.
    static void IdTCPServer1Execute(TIdPeerThread& AThread, DisplayOperations& display);
    // The version message.
    void Button2Click(QObject* Sender);

    // Our own additions below. The display and field operations on this window's controls,
    // shared with the server's execute binding.
    const std::shared_ptr<DisplayBridge>& Bridge() const { return bridge_; }
    // What a send started from this window uses besides the display operations: OpenDialog1
    // and the application-wide cursor. UI thread only.
    std::optional<std::string> ChooseFileToSend();
    void SetApplicationCursor(TCursor cursor) { cursor_.Set(cursor); }
    // The peer address field's completion list of the peers found on the network.
    PeerCompletion& Peers() { return *peers_; }

  private:
    void LayOut();
    bool CaptionsFit() const;
    void FitFontToCaptions();
    void StartDiscovery();
    void StopDiscovery();

    std::shared_ptr<DisplayBridge> bridge_;
    ApplicationCursor cursor_;
    // While the server listens: our announcement and the browse for the other peers.
    std::shared_ptr<PeerCompletion> peers_;
    std::unique_ptr<ServiceAnnouncement> announcement_;
    std::unique_ptr<PeerBrowser> browser_;
};

// The receive folder at start: the user's download folder when it exists, otherwise the
// current folder; absolute, ending in "/".
QString DefaultReceiveFolder();

// The version message's text: server line, LF, client line.
std::string VersionMessage(const std::string& serverVersion, const std::string& clientVersion);
