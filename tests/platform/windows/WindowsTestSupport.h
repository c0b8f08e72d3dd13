#pragma once

#include <windows.h>

#include <string>

// A folder of its own under the system's temporary folder, removed with what it holds.
class WideTempDir {
  public:
    WideTempDir() {
        wchar_t base[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, base);
        // A prefix that Wine has only just made may not have it yet.
        ::CreateDirectoryW(base, nullptr);
        path_ = std::wstring(base) + L"lanfile-test-" + std::to_wstring(::GetCurrentProcessId()) +
                L"-" + std::to_wstring(::GetTickCount64());
        ::CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~WideTempDir() {
        WIN32_FIND_DATAW entry;
        const HANDLE find = ::FindFirstFileW((path_ + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..") ::DeleteFileW((path_ + L"\\" + name).c_str());
            } while (::FindNextFileW(find, &entry));
            ::FindClose(find);
        }
        ::RemoveDirectoryW(path_.c_str());
    }
    WideTempDir(const WideTempDir&) = delete;
    WideTempDir& operator=(const WideTempDir&) = delete;

    const std::wstring& Path() const { return path_; }

  private:
    std::wstring path_;
};

// The whole content of a file, or "<missing>".
inline std::string FileBytes(const std::wstring& path) {
    std::FILE* in = ::_wfopen(path.c_str(), L"rb");
    if (in == nullptr) return "<missing>";
    std::string bytes;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, count);
    std::fclose(in);
    return bytes;
}
