#include "RealWindow.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TransferPort.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
}

// Where the controls sit in the window (their laid-out places, centred).
constexpr const char* kPeerFieldX = "68";
constexpr const char* kPeerFieldY = "18";
constexpr const char* kTransferButtonX = "277";
constexpr const char* kTransferButtonY = "20";
constexpr const char* kVersionButtonX = "373";
constexpr const char* kVersionButtonY = "95";

}  // namespace

RealWindow::RealWindow(const std::string& netns, const std::string& executable,
                       const std::string& home)
    : netns_(netns), home_(home), receiveFolder_(home + "/Downloads/") {
    fs::create_directories(home_ + "/Downloads");
    fs::create_directories(home_ + "/runtime");
    fs::permissions(home_ + "/runtime", fs::perms::owner_all);

    xvfb_ = std::make_unique<VirtualDisplay>(NetnsPair::In(netns_, {}));
    display_ = xvfb_->Name();
    if (display_.empty()) {
        error_ = "Xvfb did not start";
        return;
    }

    // A home of its own: the download folder there is where received files land. The
    // sanitizers' options come from the test's environment, less one: the X keyboard
    // library hands strndup a name without its terminating zero, which strict string
    // checks report although strndup reads no further than the length it is given.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":strict_string_checks=0";
    const std::vector<std::string> argv{"env",
                                        "-u",
                                        "XDG_CONFIG_HOME",
                                        "-u",
                                        "XDG_DOWNLOAD_DIR",
                                        "HOME=" + home_,
                                        "XDG_RUNTIME_DIR=" + home_ + "/runtime",
                                        "DISPLAY=" + display_,
                                        "QT_QPA_PLATFORM=xcb",
                                        "LC_ALL=C.UTF-8",
                                        asanOptions,
                                        executable};
    if (!lanfile_.Start(NetnsPair::In(netns_, argv),
                        OutputTo(home_ + "/lanfile.out", home_ + "/lanfile.err"))) {
        error_ = "cannot start " + executable;
        return;
    }
    if (!WaitWindow("^Form1$", true, 30000, &window_)) {
        error_ = "the window did not appear: " + Diagnostics();
        return;
    }
    if (!WaitListening(netns_, kTransferPort)) {
        error_ = "lanfile does not listen on " + std::to_string(kTransferPort);
    }
}

RealWindow::~RealWindow() {
    lanfile_.Stop();
    xvfb_.reset();
}

std::string RealWindow::Diagnostics() const { return ReadText(home_ + "/lanfile.err"); }

int RealWindow::Xdo(std::vector<std::string> args, std::string* output, int timeoutMs) {
    args.insert(args.begin(), {"env", "DISPLAY=" + display_, "xdotool"});
    return RunCommand(NetnsPair::In(netns_, args), timeoutMs, output);
}

bool RealWindow::WaitWindow(const std::string& namePattern, bool visible, int timeoutMs,
                            std::string* id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string found;
        const bool present =
            Xdo({"search", "--onlyvisible", "--name", namePattern}, &found) == 0 && !found.empty();
        if (present == visible) {
            if (id != nullptr) *id = found.substr(0, found.find('\n'));
            return true;
        }
        if (!lanfile_.Running()) return false;
        Sleep(50);
    }
    return false;
}

bool RealWindow::Send(const std::string& peer, const std::string& path, std::string* why) {
    // The peer address: select what the field holds and type over it.
    if (Xdo({"mousemove", "--window", window_, kPeerFieldX, kPeerFieldY, "click", "1"}) != 0 ||
        Xdo({"key", "ctrl+a"}) != 0 || Xdo({"type", "--delay", "5", peer}) != 0 ||
        Xdo({"mousemove", "--window", window_, kTransferButtonX, kTransferButtonY, "click", "1"}) !=
            0) {
        *why = "xdotool could not type the address or click the button";
        return false;
    }
    if (!WaitWindow("^Open$", true, 15000)) {
        *why = "the file dialog did not open";
        return false;
    }
    // The dialog offers the path chosen last: select it, so that typing replaces it.
    Xdo({"key", "ctrl+a"});
    std::size_t ascii = 0;
    while (ascii < path.size() && static_cast<unsigned char>(path[ascii]) < 0x80) ++ascii;
    // A path with letters outside the keyboard map is pasted whole where it can be: typed,
    // such letters get lost on a busy machine.
    const bool pasted = ascii < path.size() && PastePath(path);
    if (!pasted && !TypePath(path, ascii)) {
        *why = "xdotool could not type the path";
        return false;
    }
    Sleep(200);
    // A completion list may take the first Return.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Xdo({"key", "Return"});
        if (WaitWindow("^Open$", false, 3000)) return true;
    }
    *why = "the file dialog did not take the path";
    return false;
}

bool RealWindow::TypePath(const std::string& path, std::size_t ascii) {
    if (Xdo({"type", "--delay", "5", path.substr(0, ascii)}) != 0) return false;
    if (ascii == path.size()) return true;
    // Letters outside the keyboard map need a pause each, so that the window has taken the
    // remapped key before the next one comes; the first one too: right behind the last
    // plain one, a slow window (a sanitizer's) read it with the old map and lost it.
    Sleep(150);
    return Xdo({"type", "--delay", "150", path.substr(ascii)}, nullptr, 60000) == 0;
}

bool RealWindow::PastePath(const std::string& path) {
    if (FindProgram("xclip").empty()) return false;
    const std::string file = home_ + "/clipboard.txt";
    std::ofstream(file, std::ios::binary) << path;
    // xclip stays behind to hand the text over and ends once something else takes the
    // clipboard, or with the X server.
    const std::vector<std::string> argv{
        "env", "DISPLAY=" + display_, "xclip", "-selection", "clipboard", "-i", file};
    if (RunCommand(NetnsPair::In(netns_, argv), 10000) != 0) return false;
    return Xdo({"key", "ctrl+v"}) == 0;
}

bool RealWindow::MessageBoxOpen() {
    std::string found;
    return Xdo({"search", "--onlyvisible", "--name", "^lanfile$"}, &found) == 0 && !found.empty();
}

bool RealWindow::ClickVersionButton() {
    return Xdo({"mousemove", "--window", window_, kVersionButtonX, kVersionButtonY, "click",
                "1"}) == 0;
}

bool RealWindow::TakeErrorDialog() {
    std::string found;
    if (Xdo({"search", "--onlyvisible", "--name", "^lanfile$"}, &found) != 0 || found.empty()) {
        return false;
    }
    Xdo({"key", "Return"});
    return true;
}
