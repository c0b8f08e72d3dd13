#include "ApplicationTitle.h"

#include <windows.h>

std::wstring ApplicationTitleFromPath(const std::wstring& executablePath) {
    const std::size_t slash = executablePath.find_last_of(L"\\/");
    std::wstring name =
        slash == std::wstring::npos ? executablePath : executablePath.substr(slash + 1);
    name = name.substr(0, name.find(L'.'));  // the whole name when there is no dot
    if (name.size() > 255) name.resize(255);
    if (name.size() < 2) return name;
    // The first character keeps its case, even when it takes two UTF-16 units.
    const std::size_t first = IS_HIGH_SURROGATE(name[0]) ? 2 : 1;
    if (name.size() > first) {
        CharLowerBuffW(name.data() + first, static_cast<DWORD>(name.size() - first));
    }
    return name;
}
