#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "WideText.h"

// A file handle kept in the program's descriptor number (FileDescriptor): only the low 32
// bits of a handle are significant, and it widens back by sign extension.
inline HANDLE NativeFile(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd));
}

// INVALID_HANDLE_VALUE becomes -1, no descriptor.
inline int ProgramFile(HANDLE file) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(file));
}

// The form of a UTF-8 path that the file calls take at any length: absolute, with '/' read
// as '\', behind the \\?\ prefix (\\?\UNC\ for a share), which also turns off the calls'
// own rewriting of names (a trailing dot or space, a device name).
inline std::wstring LongPath(const std::string& utf8) {
    std::wstring path = WideText(utf8);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    // Already in that form, or a device's path (\\.\pipe\NAME), which no folder holds.
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return path;
    full.resize(length);
    // A device's name ("NUL", "CON") is a device's path now.
    if (full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}
