#pragma once

#include <exception>
#include <string>

// The one way failures reach the user. UI thread only.

// The dialog's text: a period is appended to a non-empty message whose last byte sorts
// after "." (so letters and digits gain one; ".", " ", CR, LF, "!" and the like do not).
std::string ErrorDialogText(const std::string& message);

// A critical message box captioned with the application title, one OK button, the text as
// plain text. A note, when given, follows the message's text after an empty line, as it
// stands (a command in it gains no period). Returns when the user has closed it.
void ShowErrorDialog(const std::string& message, const std::string& note = {});

// Shows a caught failure: an Exception with its message, anything else with no text.
void ShowException(const std::exception_ptr& failure, const std::string& note = {}) noexcept;
