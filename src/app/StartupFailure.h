#pragma once

#include <exception>
#include <string>

// What the start-up failure dialog adds to the failure: when the transfer port is in use and
// this user's own command-line receiver holds it, who that is and how to stop it; otherwise
// nothing. procRoot as FindOwnPortHolder takes it.
std::string StartupFailureNote(const std::exception_ptr& failure, int port,
                               const std::string& procRoot = {});

// Shows a failure that kept the window from starting on `port`, with its note. UI thread.
void ShowStartupFailure(const std::exception_ptr& failure, int port) noexcept;
