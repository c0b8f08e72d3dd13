#pragma once

#include <exception>
#include <string>

// The one way failures reach the user. UI thread only.

// A critical message box captioned with the application title, one OK button, the text
// (ErrorDialogText) as plain text. Returns when the user has closed it.
void ShowErrorDialog(const std::string& message, const std::string& note = {});

// Shows a caught failure: an Exception with its message, anything else with no text.
void ShowException(const std::exception_ptr& failure, const std::string& note = {}) noexcept;
