#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The peer's bytes read the way the transfer format reads them, to check what the receiving
// operations returned. It follows the operations from the front of the stream; once an
// operation failed, what it left buffered is the connection's own business and the model
// stops judging (InSync false).
class WireModel {
  public:
    explicit WireModel(std::string_view bytes) : bytes_(bytes) {}

    bool InSync() const { return inSync_; }
    void LoseSync() { inSync_ = false; }

    // The next line's bytes up to its LF (its CR kept), or nullopt when no LF follows.
    std::optional<std::string_view> NextLineWithCr() const;
    // Everything from the front to the first LF or the end: what a line cap is measured on.
    std::size_t RunBeforeLf() const;
    // The next line as ReceiveLine returns it (one CR before the LF dropped).
    std::optional<std::string> NextLine() const;
    void TakeLine();
    std::optional<std::int32_t> NextSize() const;
    void TakeSize() { front_ += 4; }
    std::string_view Rest() const { return bytes_.substr(front_); }
    void Take(std::size_t count) { front_ += count; }

  private:
    std::string_view bytes_;
    std::size_t front_ = 0;
    bool inSync_ = true;
};
