#pragma once

#include "FileSender.h"

class TOpenDialog;

// What the file sender sees of the window: the display operations, OpenDialog1, and the
// application-wide cursor. UI thread only.
class SenderWindow final : public FileSenderWindow {
  public:
    SenderWindow(DisplayOperations& display, TOpenDialog& dialog)
        : display_(display), dialog_(dialog) {}
    ~SenderWindow() override;
    SenderWindow(const SenderWindow&) = delete;
    SenderWindow& operator=(const SenderWindow&) = delete;

    bool ChooseFile(std::string& path) override;
    void SetCursor(TCursor cursor) override;

    void SetStatusText(const std::string& text) override { display_.SetStatusText(text); }
    void SetSizeText(const std::string& text) override { display_.SetSizeText(text); }
    void SetTargetPathText(const std::string& text) override { display_.SetTargetPathText(text); }
    std::string GetPeerAddress() override { return display_.GetPeerAddress(); }
    std::string GetReceiveFolder() override { return display_.GetReceiveFolder(); }

  private:
    DisplayOperations& display_;
    TOpenDialog& dialog_;
    bool busy_ = false;  // whether the busy cursor is ours on the override stack
};
