/*
 * Carries news of ended receives from connection threads to a single notification-area icon. A new
 * arrival replaces the one waiting in the mailbox, whose wake-up message leads the window to call
 * ApplyQueued on the UI thread; that shows a balloon unless the program is in front. Showing it
 * also records the file and folder, which a later click hands to the file manager before the icon
 * goes. The iconShown_ flag decides between adding and modifying the icon.
 */
#include "ArrivalBalloon.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

#include "windows/WideText.h"

namespace {

constexpr UINT kIconId = 1;

template <std::size_t N>
void CopyCut(wchar_t (&target)[N], const std::wstring& text) {
    // One place is kept for the final NUL: in an array of 64, a text of 100 characters is cut to
    // 63.
    const std::size_t length = std::min(text.size(), N - 1);
    text.copy(target, length);
    target[length] = L'\0';
}

bool ProgramInFront() {
    // Stays 0 when there is no foreground window, which matches no process of ours, so the balloon
    // is shown.
    DWORD process = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &process);
    return process == GetCurrentProcessId();
}

}  // namespace

std::shared_ptr<ArrivalBalloon> ArrivalBalloon::Create(HWND window, UINT wakeMessage,
                                                       UINT iconMessage) {
    auto balloon = std::make_shared<ArrivalBalloon>(window, iconMessage);
    // The callback holds the window handle and message number, not the balloon, so the mailbox
    // does not keep its own owner alive.
    balloon->mailbox_.Open([window, wakeMessage] { PostMessageW(window, wakeMessage, 0, 0); });
    return balloon;
}

void ArrivalBalloon::OnArrival(const Arrival& arrival) {
    mailbox_.Change([&](std::optional<Arrival>& latest) { latest = arrival; });
}

void ArrivalBalloon::ApplyQueued() {
    const std::optional<Arrival> arrival = mailbox_.Take();
    if (arrival && !ProgramInFront()) Show(*arrival);
}

void ArrivalBalloon::Show(const Arrival& arrival) {
    const ArrivalTexts texts = ArrivalNotificationTexts(arrival);
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window_;
    icon.uID = kIconId;
    icon.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_INFO;
    icon.uCallbackMessage = iconMessage_;
    // LR_SHARED leaves the icon with the system, so it is not destroyed here.
    icon.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    CopyCut(icon.szTip, L"lanfile");
    CopyCut(icon.szInfoTitle, WideText(texts.summary));
    CopyCut(icon.szInfo, WideText(texts.body));
    icon.dwInfoFlags = arrival.stored ? NIIF_INFO : NIIF_WARNING;
    if (!iconShown_) {
        // With iconShown_ still false, the next arrival tries to add the icon again.
        if (!Shell_NotifyIconW(NIM_ADD, &icon)) return;  // no notification area
        icon.uVersion = NOTIFYICON_VERSION_4;
        // The version can be set only on an icon already added. Version 4 puts the event in the
        // low word of lParam, where OnIconEvent reads it.
        Shell_NotifyIconW(NIM_SETVERSION, &icon);
        iconShown_ = true;
    } else {
        Shell_NotifyIconW(NIM_MODIFY, &icon);
    }
    shownFolder_ = WideText(arrival.folder);
    shownFile_.clear();
    if (arrival.stored) {
        shownFile_ = shownFolder_;
        // "D:\in" and "a.txt" give "D:\in\a.txt"; an empty folder leaves the bare name, without a
        // leading backslash.
        if (!shownFile_.empty() && shownFile_.back() != L'\\' && shownFile_.back() != L'/')
            shownFile_ += L'\\';
        shownFile_ += WideText(arrival.fileName);
    }
}

void ArrivalBalloon::OnIconEvent(LPARAM event) {
    switch (LOWORD(event)) {
        case NIN_BALLOONUSERCLICK:
        case NIN_SELECT:
        case NIN_KEYSELECT:
            OpenFolderSelecting(shownFile_, shownFolder_);
            RemoveIcon();
            break;
        case NIN_BALLOONTIMEOUT:
            RemoveIcon();
            break;
        default:
            break;
    }
}

void ArrivalBalloon::Close() {
    mailbox_.Close();
    RemoveIcon();
}

void ArrivalBalloon::RemoveIcon() {
    if (!iconShown_) return;
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window_;
    icon.uID = kIconId;
    Shell_NotifyIconW(NIM_DELETE, &icon);
    iconShown_ = false;
}

void OpenFolderSelecting(const std::wstring& path, const std::wstring& folder) {
    PIDLIST_ABSOLUTE item = nullptr;
    // A file moved or deleted since the balloon appeared fails here, and the folder alone is
    // opened below.
    if (!path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
        SUCCEEDED(SHParseDisplayName(path.c_str(), nullptr, &item, 0, nullptr))) {
        const HRESULT opened = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
        CoTaskMemFree(item);
        if (SUCCEEDED(opened)) return;
    }
    if (!folder.empty())
        ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
