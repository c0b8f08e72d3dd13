#pragma once

#include <exception>
#include <string>

// The program's two message boxes, on the UI thread. Both are modal to all of the
// program's windows (they are disabled meanwhile, and the active window and its focus come
// back afterwards); the window behind keeps taking its queued display changes, since the
// box's own loop dispatches them.

// The running program's title (see ApplicationTitleFromPath): the boxes' caption.
const std::wstring& ApplicationTitle();

// The error dialog: the failure's text with the period rule, and a note after it when one
// is given; the stop icon and OK. Raises nothing.
void ShowException(const std::exception_ptr& failure, const std::string& note = {}) noexcept;

// The version message: the text as it stands, no icon, OK.
void ShowPlainMessage(const std::string& text);
