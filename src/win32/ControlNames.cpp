/*
 * Attaches names and descriptions to the window's controls through the system's annotation
 * service. The texts are mostly read back from the caption labels, so the controls must exist with
 * their captions set before this runs. Without the service it returns and changes nothing.
 */
#include "ControlNames.h"

#include <initguid.h>  // the annotation service's identifiers, defined here once
#include <oleacc.h>

#include "WindowTexts.h"
#include "windows/WideText.h"

namespace {

std::wstring CaptionOf(HWND label) {
    const int length = GetWindowTextLengthW(label);
    // One place more than the length, for the NUL that GetWindowTextW writes; the resize then cuts
    // the text to the count actually copied, which leaves the NUL out.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(label, text.data(), length + 1)));
    return text;
}

}  // namespace

void NameControlsForScreenReaders(const MainWindowControls& controls) {
    IAccPropServices* services = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IAccPropServices, reinterpret_cast<void**>(&services)))) {
        return;
    }
    const auto annotate = [services](HWND control, MSAAPROPID property, std::wstring text) {
        services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, property,
                                 text.data());
    };
    annotate(controls.peerAddressEdit, PROPID_ACC_NAME, WideText(kPeerAddressName));
    annotate(controls.receiveFolderEdit, PROPID_ACC_NAME, CaptionOf(controls.folderCaption));
    annotate(controls.sizeDisplay, PROPID_ACC_DESCRIPTION, CaptionOf(controls.sizeCaption));
    annotate(controls.targetPathDisplay, PROPID_ACC_DESCRIPTION, CaptionOf(controls.pathCaption));
    annotate(controls.statusLine, PROPID_ACC_DESCRIPTION, CaptionOf(controls.statusCaption));
    services->Release();
}
