// A test program only: reads a window of another process through the window's own messages,
// where Wine offers no accessibility tree, and prints what a person would see in it, one
// line per window or control, in UTF-8:
//
//   WindowProbe window CAPTION   the top-level window of that caption and its controls
//   WindowProbe dialogs          every visible dialog box (message boxes, the open dialog)
//   WindowProbe size CAPTION W H   gives that window an outer size, as a drag of its border
//   WindowProbe show CAPTION maximize|minimize|restore
//
//   window "CAPTION" class=C rect=L,T,W,H client=X,Y style=S focus=ID
//   control id=N class=C rect=L,T,W,H screen=X,Y visible=0|1 tabstop=0|1 style=S icon=0|1
//           font="F"/H text="T"
//
// rect is relative to the client area for controls, in screen pixels for windows; screen is
// a control's centre on the screen, where a click lands on it. Exit status 1 when nothing
// is found. (Font handles do not cross processes under Wine: the font is read where it can be.)
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                        nullptr, nullptr);
    return out;
}

std::string Quoted(const std::wstring& text) {
    std::string out = "\"";
    for (const char c : Utf8(text)) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out + '"';
}

void Print(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::wstring TextOf(HWND window) {
    // WM_GETTEXT reaches into another process, as GetWindowText does not for controls.
    const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(length + 1),
                 reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::string Rect(int left, int top, int width, int height) {
    return std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(width) + "," +
           std::to_string(height);
}

std::string FontOf(HWND control) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW face{};
    if (font == nullptr || GetObjectW(font, sizeof face, &face) == 0) return "\"\"/0";
    return Quoted(face.lfFaceName) + "/" + std::to_string(face.lfHeight);
}

// Whether a static control shows an icon (a message box keeps its icon's place even when it
// has none to show).
bool HasIcon(HWND control, LONG style) {
    if (ClassOf(control) != L"Static" || (style & SS_TYPEMASK) != SS_ICON) return false;
    return SendMessageW(control, STM_GETICON, 0, 0) != 0;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM found) {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
    return TRUE;
}

// The window's own controls in z-order, which is the tab order; a dialog's with those
// nested in its panes and combo boxes too.
std::vector<HWND> ControlsOf(HWND parent, bool nested) {
    std::vector<HWND> controls;
    if (nested) {
        EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&controls));
        return controls;
    }
    for (HWND control = GetWindow(parent, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT)) {
        controls.push_back(control);
    }
    return controls;
}

void PrintControls(HWND parent, bool nested) {
    POINT origin{0, 0};
    ClientToScreen(parent, &origin);
    for (HWND control : ControlsOf(parent, nested)) {
        RECT box{};
        GetWindowRect(control, &box);
        const LONG style = GetWindowLongW(control, GWL_STYLE);
        Print("control id=" + std::to_string(GetDlgCtrlID(control)) +
              " class=" + Utf8(ClassOf(control)) + " rect=" +
              Rect(box.left - origin.x, box.top - origin.y, box.right - box.left,
                   box.bottom - box.top) +
              " screen=" + std::to_string((box.left + box.right) / 2) + "," +
              std::to_string((box.top + box.bottom) / 2) +
              " visible=" + ((style & WS_VISIBLE) != 0 ? "1" : "0") +
              " tabstop=" + ((style & WS_TABSTOP) != 0 ? "1" : "0") +
              " style=" + std::to_string(style) + " icon=" + (HasIcon(control, style) ? "1" : "0") +
              " font=" + FontOf(control) + " text=" + Quoted(TextOf(control)));
    }
}

void PrintWindow(HWND window, bool nested) {
    RECT box{};
    GetWindowRect(window, &box);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
    const int focus = thread.hwndFocus != nullptr ? GetDlgCtrlID(thread.hwndFocus) : 0;
    Print("window " + Quoted(TextOf(window)) + " class=" + Utf8(ClassOf(window)) +
          " rect=" + Rect(box.left, box.top, box.right - box.left, box.bottom - box.top) +
          " client=" + std::to_string(origin.x) + "," + std::to_string(origin.y) +
          " style=" + std::to_string(GetWindowLongW(window, GWL_STYLE)) +
          " focus=" + std::to_string(focus) + " iconic=" + (IsIconic(window) ? "1" : "0") +
          " zoomed=" + (IsZoomed(window) ? "1" : "0"));
    PrintControls(window, nested);
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM found) {
    if (IsWindowVisible(window) && ClassOf(window) == L"#32770") {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"window" && argc > 2) {
        const HWND window = FindWindowW(nullptr, argv[2]);
        if (window == nullptr) return 1;
        PrintWindow(window, false);
        return 0;
    }
    if (command == L"dialogs") {
        std::vector<HWND> found;
        EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&found));
        for (HWND dialog : found) PrintWindow(dialog, true);
        return found.empty() ? 1 : 0;
    }
    if (command == L"size" && argc > 4) {
        const HWND window = FindWindowW(nullptr, argv[2]);
        if (window == nullptr) return 1;
        SetWindowPos(window, nullptr, 0, 0, _wtoi(argv[3]), _wtoi(argv[4]),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    if (command == L"show" && argc > 3) {
        const HWND window = FindWindowW(nullptr, argv[2]);
        if (window == nullptr) return 1;
        const std::wstring how = argv[3];
        ShowWindowAsync(window, how == L"maximize"   ? SW_MAXIMIZE
                                : how == L"minimize" ? SW_MINIMIZE
                                                     : SW_RESTORE);
        return 0;
    }
    Print("usage: WindowProbe window CAPTION | dialogs | size CAPTION W H | show CAPTION HOW");
    return 2;
}
