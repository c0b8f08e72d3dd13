#pragma once

#include <exception>
#include <string>

// What the start-up failure dialog adds to the failure: when the transfer port is in use,
// which program of this user holds it, where Windows can tell; otherwise nothing.
std::string StartupFailureNote(const std::exception_ptr& failure, int port);

// Shows a failure that kept the window from starting on `port`, with its note. UI thread.
void ShowStartupFailure(const std::exception_ptr& failure, int port) noexcept;
