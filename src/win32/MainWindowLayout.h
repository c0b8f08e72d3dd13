#pragma once

#include <windows.h>

#include <string>

// The main window as laid out: its frame ("Form1" at 184, 114, 438 x 200 outside, sizeable,
// button-face background) and its controls at their places in pixels at 96 DPI, in the
// window's font. No behaviour here: the window procedure that owns the frame binds it.
// UI thread only.

enum ControlId : int {
    kTransferButtonId = 100,
    kPeerAddressEditId,
    kReceiveFolderEditId,
    kVersionButtonId,
    kSizeCaptionId,
    kSizeDisplayId,
    kPathCaptionId,
    kTargetPathDisplayId,
    kFolderCaptionId,
    kStatusCaptionId,
    kStatusLineId,
    kProgressBarId,
};

struct MainWindowControls {
    HWND transferButton = nullptr;
    HWND peerAddressEdit = nullptr;
    HWND folderCaption = nullptr;
    HWND receiveFolderEdit = nullptr;
    HWND versionButton = nullptr;
    HWND sizeCaption = nullptr;
    HWND sizeDisplay = nullptr;
    HWND pathCaption = nullptr;
    HWND targetPathDisplay = nullptr;
    HWND statusCaption = nullptr;
    HWND statusLine = nullptr;
    // Ours: the strip below the status line, hidden while nothing moves.
    HWND progressBar = nullptr;
};

// The frame, not yet shown. `procedure` gets `self` as the creation parameter of
// WM_NCCREATE. Raises nothing; null when Windows refuses.
HWND CreateMainWindowFrame(HINSTANCE instance, WNDPROC procedure, void* self);

// Creates the controls (in tab order: transfer button, peer address field, receive folder
// field, version button; each label just before what it names) with their start texts, and
// places them for the window's DPI.
MainWindowControls CreateMainWindowControls(HWND window, const std::wstring& peerAddress,
                                            const std::wstring& receiveFolder);

// Makes the window's font for `dpi` and puts every control at its place in it: at 96 DPI as
// laid out; at another DPI each position and size scaled by the font's text height over the
// laid-out 13, or more where the captions grow wider than that. The frame itself keeps its
// place and size. Replaces the font it made before.
void PlaceMainWindowControls(HWND window, const MainWindowControls& controls, UINT dpi);

// The DPI of the monitor the window is on (the system's on Windows older than 10 1607).
UINT WindowDpi(HWND window);
