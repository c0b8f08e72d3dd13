/*
 * Parses lines and big-endian sizes at the front of the remaining bytes without moving it, so a
 * caller can compare first and take afterwards.
 */
#include "WireModel.h"

std::optional<std::string_view> WireModel::NextLineWithCr() const {
    const std::string_view rest = Rest();
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) return std::nullopt;
    return rest.substr(0, lf);
}

std::size_t WireModel::RunBeforeLf() const {
    const std::string_view rest = Rest();
    const std::size_t lf = rest.find('\n');
    return lf == std::string_view::npos ? rest.size() : lf;
}

std::optional<std::string> WireModel::NextLine() const {
    const auto line = NextLineWithCr();
    if (!line) return std::nullopt;
    std::string_view text = *line;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return std::string(text);
}

// Counts the CR that NextLine drops: "ab\r\n" moves the front by 4, not 3. Without an LF it stays
// put.
void WireModel::TakeLine() {
    if (const auto line = NextLineWithCr()) front_ += line->size() + 1;
}

std::optional<std::int32_t> WireModel::NextSize() const {
    const std::string_view rest = Rest();
    if (rest.size() < 4) return std::nullopt;
    // Through uint8_t, so a byte of 0x80 or more cannot sign-extend over its neighbours.
    const auto byte = [&](std::size_t i) {
        return std::uint32_t{static_cast<std::uint8_t>(rest[i])};
    };
    // 00 00 01 02 gives 258; FF FF FF FF gives -1.
    return static_cast<std::int32_t>(byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3));
}
