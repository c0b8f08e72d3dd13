#pragma once

#include <string>

// The path of the lanfile-cli executable under test.
inline std::string CliPath() { return LANFILE_CLI_PATH; }
