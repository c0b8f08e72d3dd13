#pragma once

#include <exception>
#include <string>

// The window's texts beside its status line: the dialogs' and the controls' names.

// The accessible name of the peer address field, which has no caption of its own.
inline constexpr char kPeerAddressName[] = "Адрес получателя";

// The version message's text: server line, LF, client line.
std::string VersionMessage(const std::string& serverVersion, const std::string& clientVersion);

// The error dialog's text: a period is appended to a non-empty message whose last byte sorts
// after "." (so letters and digits gain one; ".", " ", CR, LF, "!" and the like do not). A
// note, when given, follows after an empty line, as it stands (a command in it gains no
// period).
std::string ErrorDialogText(const std::string& message, const std::string& note = {});

// The message a caught failure is shown with: an Exception's own, anything else none.
std::string FailureDialogMessage(const std::exception_ptr& failure);
