#include "DisplayBridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>

// Receives the wake-ups on the UI thread. It holds the bridge, so the bridge outlives it.
class DisplayBridge::Waker : public QObject {
  public:
    Waker(QObject* owner, std::shared_ptr<DisplayBridge> bridge)
        : QObject(owner), bridge_(std::move(bridge)) {}

    static QEvent::Type WakeType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    bool event(QEvent* event) override {
        if (event->type() != WakeType()) return QObject::event(event);
        bridge_->ApplyQueued();
        return true;
    }

  private:
    std::shared_ptr<DisplayBridge> bridge_;
};

std::shared_ptr<DisplayBridge> DisplayBridge::Create(const Controls& controls, QObject* owner) {
    auto bridge = std::make_shared<DisplayBridge>(controls, std::this_thread::get_id());
    auto* waker = new Waker(owner, bridge);  // owned by owner
    {
        std::lock_guard lock(bridge->queueMutex_);
        bridge->waker_ = waker;
    }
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

void DisplayBridge::SetStatusText(const std::string& text) { Request(Display::Status, text); }
void DisplayBridge::SetSizeText(const std::string& text) { Request(Display::Size, text); }
void DisplayBridge::SetTargetPathText(const std::string& text) {
    Request(Display::TargetPath, text);
}

std::string DisplayBridge::GetPeerAddress() {
    std::lock_guard lock(fieldsMutex_);
    return peerAddress_;
}

std::string DisplayBridge::GetReceiveFolder() {
    std::lock_guard lock(fieldsMutex_);
    return receiveFolder_;
}

void DisplayBridge::SetClosing() {
    std::lock_guard lock(queueMutex_);
    closing_ = true;
    for (auto& change : queue_) change.reset();
}

void DisplayBridge::Detach() {
    {
        // Under the lock, so that no thread is posting to the waker when it goes.
        std::lock_guard lock(queueMutex_);
        closing_ = true;
        for (auto& change : queue_) change.reset();
        waker_ = nullptr;
    }
    controls_ = {};
}

void DisplayBridge::Request(Display display, const std::string& text) {
    if (std::this_thread::get_id() == uiThread_) {
        {
            std::lock_guard lock(queueMutex_);
            if (closing_) return;
        }
        Apply(display, text);
        return;
    }
    std::lock_guard lock(queueMutex_);
    if (closing_ || waker_ == nullptr) return;
    queue_[static_cast<int>(display)] = text;
    if (wakePosted_) return;  // the UI thread has not yet taken the last wake-up
    wakePosted_ = true;
    QCoreApplication::postEvent(waker_, new QEvent(Waker::WakeType()));
}

void DisplayBridge::ApplyQueued() {
    std::optional<std::string> changes[kDisplays];
    {
        std::lock_guard lock(queueMutex_);
        wakePosted_ = false;
        if (closing_) return;
        for (int i = 0; i < kDisplays; ++i) changes[i].swap(queue_[i]);
    }
    for (int i = 0; i < kDisplays; ++i) {
        if (changes[i]) Apply(static_cast<Display>(i), *changes[i]);
    }
}

void DisplayBridge::Apply(Display display, const std::string& text) {
    QLabel* label = display == Display::Status ? controls_.status
                    : display == Display::Size ? controls_.size
                                               : controls_.targetPath;
    if (label != nullptr) label->setText(QString::fromStdString(text));
}

void DisplayBridge::RefreshCopies() {
    if (controls_.peerAddress == nullptr || controls_.receiveFolder == nullptr) return;
    std::string peerAddress = controls_.peerAddress->text().toStdString();
    std::string receiveFolder = controls_.receiveFolder->text().toStdString();
    std::lock_guard lock(fieldsMutex_);
    peerAddress_ = std::move(peerAddress);
    receiveFolder_ = std::move(receiveFolder);
}
