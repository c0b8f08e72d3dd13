#pragma once

#include <cstdint>

// What the window shows of its own send's progress. UI thread only; none of them raises.
class SendProgressOperations {
  public:
    virtual ~SendProgressOperations() = default;
    // The body of the file at hand: `sent` of `total` bytes have gone.
    virtual void SetSendProgress(std::int64_t sent, std::int64_t total) = 0;
    // The send (of one file or of a whole batch) is over.
    virtual void EndSendProgress() = 0;
};
