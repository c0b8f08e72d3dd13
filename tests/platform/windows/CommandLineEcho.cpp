// Writes its own arguments after the first, as CommandLineArguments reads them, into the
// file named by the first: one per line, in UTF-8. For the command-line test.
#include <cstdio>
#include <string>

#include "CommandLine.h"
#include "Utf16.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    if (arguments.size() < 2) return 2;
    const std::u16string path = Utf8ToUtf16(arguments[1]);
    std::FILE* out = ::_wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"wb");
    if (out == nullptr) return 1;
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        std::fputs((arguments[i] + "\n").c_str(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
