#include "CommandLine.h"

#include <windows.h>

#include <string_view>

#include "WideText.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The command line split as Windows' C runtime splits it for main, by the documented rules:
// the program's name runs to the first blank, or, quoted, to the next quote; after it, blanks
// separate arguments outside quotes; 2n backslashes before a quote are n backslashes and the
// quote opens or closes a quoted part, 2n+1 of them are n backslashes and the quote itself;
// backslashes before anything else are themselves; "" inside a quoted part is one quote.
// (The shell's splitter would do the same, but loading its library makes the system take the
// console's log-off and shutdown events away from a console program.)
std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
    std::vector<std::wstring> arguments;
    std::size_t at = 0;
    std::wstring name;
    if (at < line.size() && line[at] == L'"') {
        for (++at; at < line.size() && line[at] != L'"'; ++at) name += line[at];
        if (at < line.size()) ++at;
    } else {
        for (; at < line.size() && !IsBlank(line[at]); ++at) name += line[at];
    }
    arguments.push_back(std::move(name));
    for (;;) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        if (at == line.size()) break;
        std::wstring argument;
        bool quoted = false;
        while (at < line.size() && (quoted || !IsBlank(line[at]))) {
            if (line[at] == L'\\') {
                std::size_t count = 0;
                for (; at < line.size() && line[at] == L'\\'; ++at) ++count;
                if (at < line.size() && line[at] == L'"') {
                    argument.append(count / 2, L'\\');
                    if (count % 2 == 1) {
                        argument += L'"';
                        ++at;
                    }
                } else {
                    argument.append(count, L'\\');
                }
            } else if (line[at] == L'"') {
                if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
                    argument += L'"';
                    at += 2;
                } else {
                    quoted = !quoted;
                    ++at;
                }
            } else {
                argument += line[at++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    const wchar_t* line = ::GetCommandLineW();
    if (line == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (const std::wstring& argument : SplitCommandLine(line)) {
        arguments.push_back(NarrowText(argument));
    }
    return arguments;
}
