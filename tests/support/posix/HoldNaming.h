#pragma once

#include <cstdlib>
#include <string>
#include <vector>

// The sanitizers' option that lets a preloaded library come before their runtime, which
// would otherwise insist on coming first.
inline constexpr char kPreloadBeforeSanitizer[] = "verify_asan_link_order=0";

// The environment entries that preload the naming hold (HoldNaming.cpp, built at shimPath)
// into a receiving program: its file `name` never gets its name, and `mark` is created when
// the program stands there. The sanitizers' options of the test's own environment are told
// to let it go first.
inline std::vector<std::string> HoldNamingEnvironment(const std::string& shimPath,
                                                      const std::string& name,
                                                      const std::string& mark) {
    std::vector<std::string> environment = {"LD_PRELOAD=" + shimPath, "HOLD_NAMING_OF=" + name,
                                            "HOLD_NAMING_MARK=" + mark};
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":" +
                          kPreloadBeforeSanitizer);
    return environment;
}
