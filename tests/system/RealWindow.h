#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SystemSupport.h"
#include "VirtualDisplay.h"

// The real lanfile executable in a network namespace, on an X server of its own (Xvfb),
// driven as a user drives it, with xdotool: the peer address typed into its field, a click
// on "Передача", the path typed into the file dialog. Its home folder is a fresh one with a
// download folder, so that received files land in ReceiveFolder(). Its status line cannot
// be read from outside; what it received is checked on disk, and a failure of its sender
// shows as its error dialog.
//
// The destructor ends lanfile and the X server.
class RealWindow {
  public:
    RealWindow(const std::string& netns, const std::string& executable, const std::string& home);
    ~RealWindow();
    RealWindow(const RealWindow&) = delete;
    RealWindow& operator=(const RealWindow&) = delete;

    // Empty once the window is up; otherwise what failed.
    const std::string& Error() const { return error_; }
    const std::string& ReceiveFolder() const { return receiveFolder_; }

    // Types peer, clicks the transfer button and confirms path in the dialog. False, with
    // the reason in *why, when a step could not be done.
    bool Send(const std::string& peer, const std::string& path, std::string* why);
    // Whether the error dialog is open; closes it when it is.
    bool TakeErrorDialog();
    // Whether a message box of the program (the error dialog or the version message, both
    // captioned with its title) is open; leaves it open.
    bool MessageBoxOpen();
    // Clicks "Версия сети".
    bool ClickVersionButton();
    bool Running() { return lanfile_.Running(); }
    pid_t Pid() const { return lanfile_.Pid(); }
    // What lanfile wrote to its standard error so far.
    std::string Diagnostics() const;

  private:
    int Xdo(std::vector<std::string> args, std::string* output = nullptr, int timeoutMs = 10000);
    bool WaitWindow(const std::string& namePattern, bool visible, int timeoutMs,
                    std::string* id = nullptr);
    // Into the focused field: typed from the keyboard, `ascii` being the length of its plain
    // start; or through the clipboard, false where there is no xclip.
    bool TypePath(const std::string& path, std::size_t ascii);
    bool PastePath(const std::string& path);

    std::string netns_;
    std::string home_;
    std::string display_;
    std::string receiveFolder_;
    std::string window_;
    std::string error_;
    std::unique_ptr<VirtualDisplay> xvfb_;
    ChildProcess lanfile_;
};
