#pragma once

#include <string>

// Wall-clock instants as bash's $EPOCHREALTIME writes them ("seconds.microseconds"), so
// that the script can subtract the driver's instants from its own.
std::string EpochRealtime();
