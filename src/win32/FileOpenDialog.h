#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The file-open dialog: several files at once, no file-type filter, the read-only box
// hidden, resizable, and a typed name need not name an existing file. It keeps the name
// picked last and offers it again. UI thread.
class FileOpenDialog {
  public:
    // The chosen files, UTF-8 full paths; none when the user cancelled.
    std::vector<std::string> Execute(HWND owner);

  private:
    std::wstring lastName_;
};

// The names in the dialog's answer: a full path alone, or a folder followed by the names
// chosen in it, each ended by a NUL, the list ended by one more. Exposed for its tests.
std::vector<std::wstring> ChosenFileNames(const wchar_t* answer);
