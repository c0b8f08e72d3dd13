#pragma once

#include <string>

#include "FileSender.h"

// The window's side of a click with the file chosen in advance: the dialog answers with the
// path, the peer address is loopback, nothing is shown.
class ScriptedWindow : public FileSenderWindow {
  public:
    explicit ScriptedWindow(std::string path) : path_(std::move(path)) {}
    bool ChooseFile(std::string& path) override {
        path = path_;
        return true;
    }
    void SetCursor(TCursor) override {}
    void SetStatusText(const std::string&) override {}
    void SetSizeText(const std::string&) override {}
    void SetTargetPathText(const std::string&) override {}
    std::string GetPeerAddress() override { return "127.0.0.1"; }
    std::string GetReceiveFolder() override { return {}; }

  private:
    std::string path_;
};
