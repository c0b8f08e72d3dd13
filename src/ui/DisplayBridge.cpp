#include "DisplayBridge.h"

#include <QLabel>
#include <QLineEdit>

#include "UiWaker.h"

std::shared_ptr<DisplayBridge> DisplayBridge::Create(const Controls& controls, QObject* owner) {
    auto bridge = std::make_shared<DisplayBridge>(controls, std::this_thread::get_id());
    // The waker holds the bridge, so the bridge outlives it; owned by owner.
    auto* waker = new UiWaker(owner, [bridge] { bridge->ApplyQueued(); });
    bridge->queue_.Open(waker->WakeFunction());
    // The waker as context: the connections end with the window.
    DisplayBridge* raw = bridge.get();
    QObject::connect(controls.peerAddress, &QLineEdit::textChanged, waker,
                     [raw] { raw->RefreshCopies(); });
    QObject::connect(controls.receiveFolder, &QLineEdit::textChanged, waker,
                     [raw] { raw->RefreshCopies(); });
    bridge->RefreshCopies();
    return bridge;
}

DisplayBridge::DisplayBridge(const Controls& controls, std::thread::id uiThread)
    : uiThread_(uiThread), controls_(controls) {}

void DisplayBridge::SetStatusText(const std::string& text) { Request(Display::kStatus, text); }
void DisplayBridge::SetSizeText(const std::string& text) { Request(Display::kSize, text); }
void DisplayBridge::SetTargetPathText(const std::string& text) {
    Request(Display::kTargetPath, text);
}

std::string DisplayBridge::GetPeerAddress() {
    std::lock_guard lock(fieldsMutex_);
    return peerAddress_;
}

std::string DisplayBridge::GetReceiveFolder() {
    std::lock_guard lock(fieldsMutex_);
    return receiveFolder_;
}

void DisplayBridge::SetClosing() { queue_.Close(); }

void DisplayBridge::Detach() {
    // The mailbox is closed before the waker goes, so that no thread posts to it then.
    queue_.Close();
    // With null pointers Apply and RefreshCopies do nothing; the Get calls still return the last
    // copies.
    controls_ = {};
}

void DisplayBridge::Request(Display display, const std::string& text) {
    if (std::this_thread::get_id() == uiThread_) {
        // This path goes round the mailbox, so it has to check the closing mark itself.
        if (queue_.IsOpen()) Apply(display, text);
        return;
    }
    // Overwrites the display's slot: of three status texts set before the UI thread wakes, only
    // the third is shown.
    queue_.Change([&](Changes& changes) { changes.text[static_cast<int>(display)] = text; });
}

void DisplayBridge::ApplyQueued() {
    const Changes changes = queue_.Take();
    for (int i = 0; i < kDisplays; ++i) {
        // An empty slot means no change was queued, and that label keeps its text.
        if (changes.text[i]) Apply(static_cast<Display>(i), *changes.text[i]);
    }
}

void DisplayBridge::Apply(Display display, const std::string& text) {
    QLabel* label = display == Display::kStatus ? controls_.status
                    : display == Display::kSize ? controls_.size
                                                : controls_.targetPath;
    if (label != nullptr) label->setText(QString::fromStdString(text));
}

void DisplayBridge::RefreshCopies() {
    if (controls_.peerAddress == nullptr || controls_.receiveFolder == nullptr) return;
    // The widgets are read before locking, so a connection thread waits for no more than two
    // moves.
    std::string peerAddress = controls_.peerAddress->text().toStdString();
    std::string receiveFolder = controls_.receiveFolder->text().toStdString();
    std::lock_guard lock(fieldsMutex_);
    peerAddress_ = std::move(peerAddress);
    receiveFolder_ = std::move(receiveFolder);
}
