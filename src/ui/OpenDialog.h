#pragma once

#include <string>
#include <vector>

class QWidget;

// The file-open dialog (fileDialog): no filter, no title of its own, no initial folder; a
// typed name of a file that does not exist is accepted, and several files may be chosen at
// once. FileNames holds the paths chosen last, FileName the first of them, with which the
// dialog opens filled in. UI thread only.
class OpenDialog {
  public:
    explicit OpenDialog(QWidget* owner) : owner_(owner) {}

    // Runs the dialog modally; true when the user confirmed files, now in FileNames.
    bool Execute();

    std::string FileName;  // UTF-8
    std::vector<std::string> FileNames;

  private:
    QWidget* owner_;
};
