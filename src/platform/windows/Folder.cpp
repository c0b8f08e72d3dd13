#include "Folder.h"

#include <windows.h>

#include "WideText.h"

bool IsExistingFolder(const std::string& path) {
    // The attributes follow a link or junction to what it names, as stat does.
    const DWORD attributes = GetFileAttributesW(WideText(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
