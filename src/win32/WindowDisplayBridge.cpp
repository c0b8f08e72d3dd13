#include "WindowDisplayBridge.h"

#include "windows/WideText.h"

namespace {

std::string ControlText(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got));
    return NarrowText(text);
}

}  // namespace

std::shared_ptr<WindowDisplayBridge> WindowDisplayBridge::Create(const Controls& controls,
                                                                 HWND window, UINT wakeMessage) {
    auto bridge = std::make_shared<WindowDisplayBridge>(controls, std::this_thread::get_id());
    // PostMessage is safe from any thread; a window already gone just refuses it, and the
    // mailbox is closed before the window goes anyway.
    bridge->queue_.Open([window, wakeMessage] { PostMessageW(window, wakeMessage, 0, 0); });
    bridge->RefreshCopies();
    return bridge;
}

WindowDisplayBridge::WindowDisplayBridge(const Controls& controls, std::thread::id uiThread)
    : uiThread_(uiThread), controls_(controls) {}

void WindowDisplayBridge::SetStatusText(const std::string& text) { Request(Display::Status, text); }
void WindowDisplayBridge::SetSizeText(const std::string& text) { Request(Display::Size, text); }
void WindowDisplayBridge::SetTargetPathText(const std::string& text) {
    Request(Display::TargetPath, text);
}

std::string WindowDisplayBridge::GetPeerAddress() {
    std::lock_guard lock(fieldsMutex_);
    return peerAddress_;
}

std::string WindowDisplayBridge::GetReceiveFolder() {
    std::lock_guard lock(fieldsMutex_);
    return receiveFolder_;
}

void WindowDisplayBridge::SetClosing() { queue_.Close(); }

void WindowDisplayBridge::Detach() {
    queue_.Close();
    controls_ = {};
}

void WindowDisplayBridge::Request(Display display, const std::string& text) {
    if (std::this_thread::get_id() == uiThread_) {
        if (queue_.IsOpen()) Apply(display, text);
        return;
    }
    queue_.Change([&](Changes& changes) { changes.text[static_cast<int>(display)] = text; });
}

void WindowDisplayBridge::ApplyQueued() {
    const Changes changes = queue_.Take();
    for (int i = 0; i < kDisplays; ++i) {
        if (changes.text[i]) Apply(static_cast<Display>(i), *changes.text[i]);
    }
}

void WindowDisplayBridge::Apply(Display display, const std::string& text) {
    const HWND label = display == Display::Status ? controls_.status
                       : display == Display::Size ? controls_.size
                                                  : controls_.targetPath;
    if (label != nullptr) SetWindowTextW(label, WideText(text).c_str());
}

void WindowDisplayBridge::RefreshCopies() {
    if (controls_.peerAddress == nullptr || controls_.receiveFolder == nullptr) return;
    std::string peerAddress = ControlText(controls_.peerAddress);
    std::string receiveFolder = ControlText(controls_.receiveFolder);
    std::lock_guard lock(fieldsMutex_);
    peerAddress_ = std::move(peerAddress);
    receiveFolder_ = std::move(receiveFolder);
}
