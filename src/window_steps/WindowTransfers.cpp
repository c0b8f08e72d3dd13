#include "WindowTransfers.h"

#include <utility>

#include "Folder.h"
#include "Path.h"
#include "StatusTexts.h"

SendStatusReport::SendStatusReport(DisplayOperations& display, CursorSetter setCursor)
    : display_(display), setCursor_(std::move(setCursor)) {}

SendStatusReport::~SendStatusReport() { SetCursor(Cursor::kDefault); }

void SendStatusReport::SetCursor(Cursor cursor) {
    const bool busy = cursor == Cursor::kBusy;
    if (busy == busy_) return;
    busy_ = busy;
    if (setCursor_) setCursor_(cursor);
}

void SendStatusReport::OnConnecting(const std::string&) {
    display_.SetStatusText(kStatusConnecting);
}

void SendStatusReport::OnConnected() { display_.SetStatusText(kStatusConnected); }

void SendStatusReport::OnNameLineSent() { display_.SetStatusText(kStatusSendingFile); }

void SendStatusReport::OnReading(const std::string&) { SetCursor(Cursor::kBusy); }

void SendStatusReport::OnRead(std::int64_t) {
    SetCursor(Cursor::kDefault);
    display_.SetStatusText(kStatusFileSent);
}

void SendStatusReport::OnDisconnected() { display_.SetStatusText(kStatusDisconnected); }

// The status line keeps its last text; the error dialog tells the failure.
void SendStatusReport::OnFailed(const std::string&) { SetCursor(Cursor::kDefault); }

void ReceiveStatusReport::OnStarted() { display_.SetStatusText(kStatusClientConnected); }

void ReceiveStatusReport::OnNameLineRead(const std::string&, const std::string& targetPath) {
    targetPath_ = targetPath;
    display_.SetStatusText(kStatusNameReceived);
    display_.SetTargetPathText(targetPath);
}

void ReceiveStatusReport::OnTargetCreated() { display_.SetStatusText(kStatusFileCreated); }

void ReceiveStatusReport::OnSizeRead(std::int32_t size) {
    display_.SetStatusText(kStatusSizeReceived);
    display_.SetSizeText(std::to_string(size));
    display_.SetStatusText(kStatusReceiving);
}

void ReceiveStatusReport::OnStored(const std::string& path, std::int64_t) {
    if (path != targetPath_) display_.SetTargetPathText(path);
    display_.SetStatusText(kStatusReceived);
}

void ReceiveStatusReport::OnFailed(const ReceiveFailure&) {
    display_.SetStatusText(kStatusReceiveBroken);
}

std::string ReceiveFolderText(const std::string& fieldText) {
    if (fieldText.empty() || IsPathSeparator(fieldText.back())) return fieldText;
    if (!IsExistingFolder(fieldText)) return fieldText;
    return fieldText + kPathSeparator;
}

ReceivingServerSetup WindowReceivingSetup(std::shared_ptr<DisplayOperations> display, int port,
                                          std::shared_ptr<ReceiveProgressTotals> progress,
                                          std::shared_ptr<ArrivalSink> arrivals) {
    ReceivingServerSetup setup;
    setup.port = port;
    setup.folder = [display] { return ReceiveFolderText(display->GetReceiveFolder()); };
    setup.observe = [display, progress,
                     arrivals](ServerConnection& connection) -> std::unique_ptr<ReceiveObserver> {
        std::vector<std::unique_ptr<ReceiveObserver>> observers;
        observers.push_back(std::make_unique<ReceiveStatusReport>(*display));
        if (arrivals) observers.push_back(std::make_unique<ArrivalReport>(arrivals, connection));
        if (progress) observers.push_back(progress->Track());
        if (observers.size() == 1) return std::move(observers.front());
        return std::make_unique<ReceiveObserverFan>(std::move(observers));
    };
    return setup;
}
