#include "ProgramName.h"

#include <windows.h>

#include <string>

#include "WideText.h"

namespace {

// The module's file without its folder and without ".exe", so that the notes start as on
// POSIX: "lanfile-cli: ...".
std::string ShortName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return "lanfile-cli";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto separator = path.find_last_of(L"\\/");
    std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    if (name.size() > 4 && ::_wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) {
        name.resize(name.size() - 4);
    }
    return NarrowText(name);
}

}  // namespace

const char* ProgramName() {
    static const std::string name = ShortName();
    return name.c_str();
}
