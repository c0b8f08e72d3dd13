#include "MessageBoxes.h"

#include <windows.h>

#include "ApplicationTitle.h"
#include "WindowTexts.h"
#include "windows/WideText.h"

const std::wstring& ApplicationTitle() {
    static const std::wstring title = [] {
        // Long paths: grow the buffer until the whole path fits.
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length =
                GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (length == 0) return std::wstring();
            if (length < path.size()) {
                path.resize(length);
                return ApplicationTitleFromPath(path);
            }
            path.resize(path.size() * 2);
        }
    }();
    return title;
}

void ShowException(const std::exception_ptr& failure, const std::string& note) noexcept {
    try {
        const std::wstring text = WideText(ErrorDialogText(FailureDialogMessage(failure), note));
        // Owned by no window and task-modal: every window of the program is disabled while
        // it is open, as a box that belongs to the application is.
        MessageBoxW(nullptr, text.c_str(), ApplicationTitle().c_str(),
                    MB_OK | MB_ICONSTOP | MB_TASKMODAL | MB_SETFOREGROUND);
    } catch (...) {
        // Nothing is left to tell the user with; the message loop must go on.
    }
}

void ShowPlainMessage(const std::string& text) {
    MessageBoxW(nullptr, WideText(text).c_str(), ApplicationTitle().c_str(),
                MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
}
