/*
 * Builds the main window's frame and controls and lays them out from a table of pixel positions
 * made for 96 DPI. Controls are first created without size or place; a placing pass then gives
 * them a font for the window's DPI, measures that font and sets each rectangle. The same pass runs
 * again with a new DPI when the window changes monitor, so it also disposes of the font it
 * replaces. Captions take their measured width, while the other controls take scaled table sizes.
 */
#include "MainWindowLayout.h"

#include <commctrl.h>

#include "windows/WideText.h"

namespace {

constexpr wchar_t kWindowClass[] = L"LanfileMainWindow";
constexpr int kLaidOutDpi = 96;
constexpr int kLaidOutTextHeight = 13;
constexpr int kFontPoints = 8;

// Labels show texts that peers choose: no "&" accelerators, never wrapped.
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX;
// Without ES_AUTOHSCROLL the field would accept only as much text as fits its width.
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// One row of the layout, in pixels of the client area at 96 DPI. The member pointer lets one loop
// reach each handle as controls.*place.control. In an autoSize row the width and height are not
// applied: the width is only what the measured caption is compared with to find the scale.
struct Place {
    ControlId id;
    HWND MainWindowControls::*control;
    int left, top, width, height;
    bool autoSize;  // as wide as its caption in the window's font
};

// clang-format off
constexpr Place kPlaces[] = {
    {kPeerAddressEditId,   &MainWindowControls::peerAddressEdit,   8,   8,   121, 21, false},
    {kTransferButtonId,    &MainWindowControls::transferButton,    136, 8,   283, 25, false},
    {kSizeCaptionId,       &MainWindowControls::sizeCaption,       8,   40,  106, 13, true},
    {kSizeDisplayId,       &MainWindowControls::sizeDisplay,       120, 40,  305, 13, false},
    {kPathCaptionId,       &MainWindowControls::pathCaption,       8,   64,  70,  13, true},
    {kTargetPathDisplayId, &MainWindowControls::targetPathDisplay, 120, 64,  305, 13, false},
    {kVersionButtonId,     &MainWindowControls::versionButton,     323, 83,  101, 25, false},
    {kFolderCaptionId,     &MainWindowControls::folderCaption,     8,   96,  79,  13, true},
    {kReceiveFolderEditId, &MainWindowControls::receiveFolderEdit, 8,   112, 417, 21, false},
    {kStatusCaptionId,     &MainWindowControls::statusCaption,     8,   144, 57,  13, true},
    {kStatusLineId,        &MainWindowControls::statusLine,        72,  144, 353, 13, false},
    // Below the status line, as wide as the receive folder field.
    {kProgressBarId,       &MainWindowControls::progressBar,       8,   161, 417, 7,  false},
};
// clang-format on

HWND MakeControl(HWND window, DWORD exStyle, const wchar_t* className, const std::wstring& text,
                 DWORD style, ControlId id) {
    // The position and size are zero until PlaceMainWindowControls sets them. For a child window
    // the menu argument carries the control's identifier, which comes back in WM_COMMAND.
    return CreateWindowExW(exStyle, className, text.c_str(), style, 0, 0, 0, 0, window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE)),
                           nullptr);
}

int TextHeight(HDC dc) {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    return metrics.tmHeight;
}

// Measures with the font selected in the DC, not the control's own, so the caller must select the
// new font first.
int TextWidth(HDC dc, HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(control, text.data(), length + 1);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), length, &size);
    return size.cx;
}

}  // namespace

// Passes `self` as the creation parameter, which the window procedure picks up in WM_NCCREATE.
// Returns null when the window cannot be created; the caller has to check. The size is that of the
// whole window, frame and title included.
HWND CreateMainWindowFrame(HINSTANCE instance, WNDPROC procedure, void* self) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // A system colour stands in for a brush only as its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // a second window of the process finds it registered
    // Laid out at its place, not where Windows would cascade it.
    return CreateWindowExW(0, kWindowClass, L"Form1", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 184,
                           114, 438, 200, nullptr, nullptr, instance, self);
}

MainWindowControls CreateMainWindowControls(HWND window, const std::wstring& peerAddress,
                                            const std::wstring& receiveFolder) {
    // The order of creation is the order in which Tab moves through the controls: transfer button,
    // peer address, receive folder, version button. Placing keeps it through SWP_NOZORDER.
    MainWindowControls controls;
    controls.transferButton =
        MakeControl(window, 0, L"BUTTON", WideText("Передача"), kButton, kTransferButtonId);
    controls.peerAddressEdit =
        MakeControl(window, WS_EX_CLIENTEDGE, L"EDIT", peerAddress, kEdit, kPeerAddressEditId);
    controls.folderCaption =
        MakeControl(window, 0, L"STATIC", WideText("Папка клиента:"), kLabel, kFolderCaptionId);
    controls.receiveFolderEdit =
        MakeControl(window, WS_EX_CLIENTEDGE, L"EDIT", receiveFolder, kEdit, kReceiveFolderEditId);
    controls.versionButton =
        MakeControl(window, 0, L"BUTTON", WideText("Версия сети"), kButton, kVersionButtonId);
    controls.sizeCaption =
        MakeControl(window, 0, L"STATIC", WideText("Размер файла, байт:"), kLabel, kSizeCaptionId);
    controls.sizeDisplay = MakeControl(window, 0, L"STATIC", L"Label1", kLabel, kSizeDisplayId);
    controls.pathCaption =
        MakeControl(window, 0, L"STATIC", WideText("Путь к файлу:"), kLabel, kPathCaptionId);
    controls.targetPathDisplay =
        MakeControl(window, 0, L"STATIC", L"Label2", kLabel, kTargetPathDisplayId);
    controls.statusCaption =
        MakeControl(window, 0, L"STATIC", WideText("Состояние:"), kLabel, kStatusCaptionId);
    controls.statusLine = MakeControl(window, 0, L"STATIC", L"", kLabel, kStatusLineId);
    // Created without WS_VISIBLE, unlike the other controls, so it stays hidden until something
    // shows it.
    controls.progressBar =
        MakeControl(window, 0, PROGRESS_CLASSW, L"", WS_CHILD | PBS_SMOOTH, kProgressBarId);
    // Any text of any length: the limit at its largest.
    for (HWND edit : {controls.peerAddressEdit, controls.receiveFolderEdit})
        SendMessageW(edit, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
    PlaceMainWindowControls(window, controls, WindowDpi(window));
    return controls;
}

void PlaceMainWindowControls(HWND window, const MainWindowControls& controls, UINT dpi) {
    // A negative height asks for the height of the characters rather than of the line cell. 8
    // points give 11 pixels at 96 DPI and 16 at 144.
    const HFONT font =
        CreateFontW(-MulDiv(kFontPoints, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE,
                    FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    const HDC dc = GetDC(window);
    const HGDIOBJ previousInDc = SelectObject(dc, font);
    const int textHeight = TextHeight(dc);
    // Scaled by the font's text height over the laid-out one; where the face's captions grow
    // wider than that (Wine's stand-in face does), by as much as they grow, so that each
    // caption still ends before the control beside it.
    double scale = static_cast<double>(textHeight) / kLaidOutTextHeight;
    for (const Place& place : kPlaces) {
        if (!place.autoSize) continue;
        // A caption laid out 106 wide that now measures 159 has grown 1.5 times; with a text
        // height of 16 the scale began at about 1.23, so it rises to 1.5 for the whole layout.
        const double grown = static_cast<double>(TextWidth(dc, controls.*place.control)) /
                             static_cast<double>(place.width);
        if (grown > scale) scale = grown;
    }
    const auto scaled = [&](int laidOut) {
        // At 96 DPI the table's numbers hold exactly, whatever the font measures. Otherwise they
        // are rounded to the nearest pixel: 121 at a scale of 1.5 is 181.5 and becomes 182.
        if (dpi == kLaidOutDpi) return laidOut;
        return static_cast<int>(laidOut * scale + 0.5);
    };
    // Read before the loop replaces it. All the controls share one font, so the button's answer
    // stands for them all; on the first placing none has been set and this is null.
    const auto oldFont =
        reinterpret_cast<HFONT>(SendMessageW(controls.transferButton, WM_GETFONT, 0, 0));
    for (const Place& place : kPlaces) {
        const HWND control = controls.*place.control;
        // No redraw for each control; the InvalidateRect at the end repaints the window once.
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        const int width = place.autoSize ? TextWidth(dc, control) : scaled(place.width);
        const int height = place.autoSize ? textHeight : scaled(place.height);
        SetWindowPos(control, nullptr, scaled(place.left), scaled(place.top), width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The font has to leave the DC before the DC is released. It is not deleted here, since the
    // controls go on using it until the next placing.
    SelectObject(dc, previousInDc);
    ReleaseDC(window, dc);
    // Only now does no control use the old font any more; deleting it keeps repeated DPI changes
    // from piling up fonts.
    if (oldFont != nullptr) DeleteObject(oldFont);
    InvalidateRect(window, nullptr, TRUE);
}

UINT WindowDpi(HWND window) {
    // Windows 10 1607 and later know each monitor's DPI; before, the system's is all there is.
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // Looked up by name once, on the first call, so the program still starts on a Windows whose
    // user32.dll lacks the function.
    static const auto getDpiForWindow =
        reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr) {
        // Zero means the window handle was not valid; the system's DPI is then used instead.
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
    }
    const HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    return dpi > 0 ? static_cast<UINT>(dpi) : kLaidOutDpi;
}
