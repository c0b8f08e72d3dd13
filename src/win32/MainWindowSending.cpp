// The window's additions around its sends: the progress strip, Escape, several files and
// dropped files.
#include <windows.h>

#include <shellapi.h>

#include <exception>

#include "MainWindow.h"
#include "MessageBoxes.h"
#include "SendBatch.h"
#include "windows/WideText.h"

namespace {

// Marks a send as running while it lives; the outermost one starts with no cancel request.
class RunningSend {
  public:
    RunningSend(int& running, bool& cancelRequested)
        : running_(running), cancelRequested_(cancelRequested) {
        if (running_++ == 0) cancelRequested_ = false;
    }
    ~RunningSend() {
        if (--running_ == 0) cancelRequested_ = false;
    }
    RunningSend(const RunningSend&) = delete;
    RunningSend& operator=(const RunningSend&) = delete;

  private:
    int& running_;
    bool& cancelRequested_;
};

}  // namespace

void MainWindow::SendFiles(const std::vector<std::string>& files) {
    if (files.empty()) return;
    const RunningSend running(sendsRunning_, cancelRequested_);
    try {
        RunSendBatch({client, *bridge_, [this](Cursor cursor) { SetApplicationCursor(cursor); },
                      progress_.get(), [this] { return cancelRequested_; }},
                     files);
    } catch (...) {
        ShowException(std::current_exception());
    }
}

void MainWindow::OnDropFiles(HDROP drop) {
    std::vector<std::string> files;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        DragQueryFileW(drop, i, name.data(), length + 1);
        name.resize(length);
        files.push_back(NarrowText(name));
    }
    // Given back before the send, which may take long and nest further drops.
    DragFinish(drop);
    SendFiles(files);
}
