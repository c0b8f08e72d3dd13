#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One JSON object on one line, for the --json output: keys in the order they are added.
// Strings are taken as UTF-8; a byte that is not part of valid UTF-8 becomes U+FFFD, so
// that the line is always valid JSON.
class JsonLine {
  public:
    JsonLine& Add(std::string_view key, std::string_view value);
    JsonLine& Add(std::string_view key, const char* value) {
        return Add(key, std::string_view(value));
    }
    JsonLine& Add(std::string_view key, std::int64_t value);
    JsonLine& Add(std::string_view key, double value);
    JsonLine& Add(std::string_view key, bool value);
    JsonLine& AddNull(std::string_view key);
    // A failure's text on one line: the CR LF inside socket error texts becomes one space,
    // or nothing at its end, as on the human lines.
    JsonLine& AddFailure(std::string_view key, std::string_view text);
    // The object, without a line end.
    std::string Text() const { return "{" + members_ + "}"; }

  private:
    void Key(std::string_view key);
    std::string members_;
};

// A JSON string literal, quotes included.
std::string JsonString(std::string_view text);
