#pragma once

#include <string>

class QWidget;

// The file-open dialog (fileDialog): no filter, no title of its own, no initial folder; a
// typed name of a file that does not exist is accepted. FileName keeps the path chosen
// last, and the dialog opens with it filled in. UI thread only.
class OpenDialog {
  public:
    explicit OpenDialog(QWidget* owner) : owner_(owner) {}

    // Runs the dialog modally; true when the user confirmed a file, now in FileName.
    bool Execute();

    std::string FileName;  // UTF-8

  private:
    QWidget* owner_;
};
