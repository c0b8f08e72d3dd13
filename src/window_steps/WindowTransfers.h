#pragma once

#include <memory>
#include <string>

#include "ArrivalReport.h"
#include "Cursor.h"
#include "DisplayOperations.h"
#include "FileReceiver.h"
#include "ReceiveObserver.h"
#include "ReceiveProgress.h"
#include "ReceivingServerSetup.h"
#include "SendObserver.h"

// The window's side of sends and receives: their events worded as the window's status texts
// and shown through its display and field operations. No widget here; the display
// operations say which thread may call what.

// A send's steps in the status line, with the busy cursor while the file is read.
class SendStatusReport : public SendObserver {
  public:
    SendStatusReport(DisplayOperations& display, CursorSetter setCursor);
    ~SendStatusReport() override;
    SendStatusReport(const SendStatusReport&) = delete;
    SendStatusReport& operator=(const SendStatusReport&) = delete;

    void OnConnecting(const std::string& peerAddress) override;
    void OnConnected() override;
    void OnNameLineSent() override;
    void OnReading(const std::string& path) override;
    void OnRead(std::int64_t bytes) override;
    void OnDisconnected() override;
    void OnFailed(const std::string& failureText) override;

  private:
    void SetCursor(Cursor cursor);

    DisplayOperations& display_;
    CursorSetter setCursor_;
    bool busy_ = false;
};

// A receive's steps in the status line, its announced size and target path in the displays.
class ReceiveStatusReport : public ReceiveObserver {
  public:
    explicit ReceiveStatusReport(DisplayOperations& display) : display_(display) {}

    void OnStarted() override;
    void OnNameLineRead(const std::string& fileName, const std::string& targetPath) override;
    void OnTargetCreated() override;
    void OnSizeRead(std::int32_t size) override;
    void OnStored(const std::string& path, std::int64_t bytes) override;
    void OnFailed(const ReceiveFailure& failure) override;

  private:
    DisplayOperations& display_;
    std::string targetPath_;
};

// The folder text that receives glue file names onto, from the receive folder field's text:
// a text that names an existing folder but lacks the final path separator ("/") gains it, so
// that files land inside that folder; any other text is used as it is.
std::string ReceiveFolderText(const std::string& fieldText);

// The window's receiving server on `port`: every connection stored into the receive folder
// field's text (see ReceiveFolderText) and shown in the displays, which the connection threads
// share; counted in the progress totals when given, and with a sink, each receive that ends
// after its name line is told there too.
ReceivingServerSetup WindowReceivingSetup(std::shared_ptr<DisplayOperations> display, int port,
                                          std::shared_ptr<ReceiveProgressTotals> progress = {},
                                          std::shared_ptr<ArrivalSink> arrivals = nullptr);
