// The window's additions around its sends: the progress bar, Escape, several files and
// dropped files.
#include <exception>

#include "ErrorDialog.h"
#include "MainWindow.h"
#include "SendBatch.h"

// Has to run before the constructor assembles the receiving server, which already uses progress_.
void MainWindow::SetUpSendingAdditions() {
    progress_ = std::make_unique<TransferProgress>(this);
    cancelKey_ = std::make_unique<SendCancelKey>(this);
    dropTarget_ = new FileDropTarget(this, [this](const QStringList& paths) {
        std::vector<std::string> files;
        for (const QString& path : paths) files.push_back(path.toStdString());
        SendFiles(files);
    });
}

std::vector<std::string> MainWindow::ChooseFilesToSend() {
    // After a cancel FileNames still holds the previous choice, so it must not be returned here.
    if (!fileDialog.Execute()) return {};
    return fileDialog.FileNames;
}

void MainWindow::SendFiles(const std::vector<std::string>& files) {
    if (files.empty()) return;
    // Lives until the function returns, also when the batch throws.
    const SendCancelKey::Running running(*cancelKey_);
    try {
        RunSendBatch({client, *bridge_, [this](Cursor cursor) { SetApplicationCursor(cursor); },
                      progress_.get(), [this] { return cancelKey_->Requested(); }},
                     files);
    } catch (...) {
        // A failure ends here: ShowException is noexcept, so none escapes into the event loop that
        // delivered the click or drop.
        ShowException(std::current_exception());
    }
}
