/*
 * Builds one JSON object by appending to members_, the text between the braces. Key places the
 * comma and the colon, so each adding method calls it exactly once, before it appends the value.
 * Repeated keys are not detected.
 */
#include "JsonLine.h"

#include <cmath>
#include <cstdio>

#include "Utf8.h"

std::string JsonString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    while (!text.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(text, codePoint);
        // Length 0 means that no valid sequence starts here. Skipping a single byte lets decoding
        // pick up again at the very next one.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        // The first byte is enough to choose the case: every byte of a longer UTF-8 sequence is
        // 0x80 or above, so it matches none of the escapes.
        const auto c = static_cast<unsigned char>(text[0]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out + "\"";
}

void JsonLine::Key(std::string_view key) {
    if (!members_.empty()) members_ += ',';
    members_ += JsonString(key);
    members_ += ':';
}

JsonLine& JsonLine::Add(std::string_view key, std::string_view value) {
    Key(key);
    members_ += JsonString(value);
    return *this;
}

JsonLine& JsonLine::Add(std::string_view key, std::int64_t value) {
    Key(key);
    members_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::Add(std::string_view key, double value) {
    Key(key);
    // JSON has no literal for infinity or NaN, which printf would write as words.
    if (!std::isfinite(value)) {
        members_ += "null";
        return *this;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    members_ += text;
    return *this;
}

JsonLine& JsonLine::Add(std::string_view key, bool value) {
    Key(key);
    members_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::AddNull(std::string_view key) {
    Key(key);
    members_ += "null";
    return *this;
}

JsonLine& JsonLine::AddFailure(std::string_view key, std::string_view text) {
    // The pair at the end goes first, or the loop would leave a trailing space: "a\r\nb\r\n"
    // becomes "a b". A lone CR or LF stays and is escaped by JsonString.
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
    std::string line;
    line.reserve(text.size());
    while (!text.empty()) {
        if (text.substr(0, 2) == "\r\n") {
            line += ' ';
            text.remove_prefix(2);
        } else {
            line += text.front();
            text.remove_prefix(1);
        }
    }
    return Add(key, line);
}
