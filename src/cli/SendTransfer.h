#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "SendSources.h"

// One source of a send on its way. The sending thread owns the results until it sets
// `finished` under the pool's lock; the main thread reads them afterwards, and the progress
// at any time.
struct SendTransfer {
    const SendSource* source = nullptr;
    std::string nameLine;  // UTF-8, as given to the encoder
    std::int64_t bytes = 0;
    double seconds = 0;
    std::string failure;  // empty when sent
    bool confirmed = false;
    bool finished = false;
    std::atomic<bool> started{false};
    std::atomic<std::int64_t> announced{-1};  // set when the body starts to leave
    std::atomic<std::int64_t> done{0};
};

// Whether the source goes to the peer: a failed or skipped one has only its line.
inline bool Sendable(const SendSource& source) {
    return source.kind != SendSource::Kind::kFailed && source.kind != SendSource::Kind::kSkipped;
}
