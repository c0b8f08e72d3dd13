#include "WindowsFileName.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::string_view kForbiddenCharacters = "<>:\"/\\|?*";

// The device names without their number, and the numbers that make a device of them.
constexpr std::string_view kPlainDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
constexpr std::string_view kNumberedDevices[] = {"COM", "LPT"};
constexpr std::string_view kDeviceNumbers[] = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return upper;
}

// The device a name stands for is read from the part before its first dot, less the spaces
// at its end: "CON .txt" is CON as well.
bool NamesDevice(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    const std::string upper = AsciiUpper(base);
    for (const std::string_view device : kPlainDevices) {
        if (upper == device) return true;
    }
    for (const std::string_view device : kNumberedDevices) {
        if (upper.size() <= device.size() || upper.compare(0, device.size(), device) != 0) continue;
        const std::string_view number = std::string_view(upper).substr(device.size());
        for (const std::string_view digit : kDeviceNumbers) {
            if (number == digit) return true;
        }
    }
    return false;
}

}  // namespace

bool WindowsRefusesName(std::string_view name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ') return true;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return true;
        if (kForbiddenCharacters.find(c) != std::string_view::npos) return true;
    }
    return NamesDevice(name);
}
