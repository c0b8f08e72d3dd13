// The text target: what a peer or a user controls beyond the receive itself. Byte 0 chooses:
//   even: the rest is a name line as it comes off the wire (without its line end): decoded
//         from Windows-1251, cut to its file-name part and offered to a receive target in a
//         folder on a memory file system, which must refuse exactly the names that are no
//         file name and leave the folder empty;
//   odd:  the rest is an --allow argument (up to a NUL, as a command line carries it),
//         parsed as the receiver parses it and checked against a model of the form.
// A crash, sanitizer report, leak or broken check is a finding.

#include <arpa/inet.h>
#include <linux/limits.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "AddressFilter.h"
#include "Exception.h"
#include "FuzzFolder.h"
#include "FuzzScript.h"
#include "ReceiveTarget.h"
#include "Utf8.h"
#include "WireFormat.h"

namespace {

bool IsUtf8(std::string_view text) {
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(text, c);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

// The name of a receive's hidden stand-in file: ".lanfile-", 16 lower-case hex digits, ".part".
bool IsHiddenName(std::string_view name) {
    constexpr std::string_view kPrefix = ".lanfile-";
    constexpr std::string_view kSuffix = ".part";
    if (name.size() != kPrefix.size() + 16 + kSuffix.size() ||
        name.substr(0, kPrefix.size()) != kPrefix || name.substr(kPrefix.size() + 16) != kSuffix) {
        return false;
    }
    for (const char c : name.substr(kPrefix.size(), 16)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Names that are no file name: empty, the folder's own entries, control characters (DEL too), the
// pattern of the receives' own hidden files, and names or paths past what the system takes.
bool Refusable(const std::string& name, const std::string& path) {
    if (name.empty() || name == "." || name == ".." || IsHiddenName(name) ||
        name.size() > NAME_MAX || path.size() >= PATH_MAX) {
        return true;
    }
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

void CheckNameLine(std::string_view line) {
    static const std::string folder = FuzzFolder::Get().Sub("text");
    const std::string decoded = DecodeNameLine(line);
    if (!IsUtf8(decoded)) Broken("a decoded name line is not UTF-8");
    // Back to the wire: every byte as it was, but the one without a character and the line
    // ends, which encoding makes "_".
    std::string expected(line);
    for (char& c : expected) {
        if (c == '\r' || c == '\n' || static_cast<unsigned char>(c) == 0x98) c = '_';
    }
    if (EncodeNameLine(decoded) != expected) Broken("a name line does not encode back");

    const std::string name = FileNamePart(decoded);
    if (name.find_first_of("\\/:") != std::string::npos) Broken("a file name kept a separator");
    if (decoded.size() < name.size() ||
        decoded.compare(decoded.size() - name.size(), name.size(), name) != 0) {
        Broken("a file name is not the end of its name line");
    }
    if (decoded.find_first_of("\\/:") == std::string::npos && name != decoded) {
        Broken("a name line without separators lost a part");
    }

    const std::string path = folder + "/" + name;
    bool refused = false;
    try {
        const ReceiveTarget target(path, name);
    } catch (const Exception&) {
        refused = true;
    }
    if (refused != Refusable(name, path)) {
        Broken(refused ? "a file name was refused" : "a name that is no file name was taken");
    }
    if (!FuzzFolder::Entries(folder).empty()) Broken("a receive target left something behind");
}

// The form --allow takes: four decimal numbers 0 to 255 without leading zeros, dotted, then
// optionally "/" and one or two digits up to 32. The network's address and mask when it is
// one.
std::optional<std::pair<std::uint32_t, int>> AllowForm(std::string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        unsigned value = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[digits] - '0');
            if (++digits > 3) return std::nullopt;
        }
        if (digits == 0 || value > 255 || (digits > 1 && text.front() == '0')) return std::nullopt;
        address = address << 8 | value;
        text.remove_prefix(digits);
    }
    int prefix = 32;
    if (!text.empty()) {
        if (text.front() != '/' || text.size() < 2 || text.size() > 3) return std::nullopt;
        prefix = 0;
        for (const char c : text.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            prefix = prefix * 10 + (c - '0');
        }
        if (prefix > 32) return std::nullopt;
    }
    return std::pair{address, prefix};
}

void CheckAllow(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    AddressFilter filter;
    const bool added = filter.Add(std::string(text));
    const auto form = AllowForm(text);
    if (added != form.has_value()) {
        Broken(added ? "--allow took a text that is no network" : "--allow refused a network");
    }
    if (filter.Empty() == added) Broken("--allow's list does not say what it took");
    if (!form) return;
    const auto [address, prefix] = *form;
    if (!filter.Allows(htonl(address))) Broken("--allow refuses its own address");
    if (prefix < 32 && !filter.Allows(htonl(address ^ 1u))) {
        Broken("--allow refuses an address inside its network");
    }
    if (prefix > 0 && filter.Allows(htonl(address ^ (1u << (32 - prefix))))) {
        Broken("--allow takes an address outside its network");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) == 0) {
        CheckNameLine(text);
    } else {
        CheckAllow(text);
    }
    return 0;
}
