#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "Exception.h"

class SendObserver;
class Stream;
class TcpConnection;

// The transfer format. One connection carries one file one way: the name line (a path in
// Windows-1251, ended by CR LF), the size field (the body's byte count, 4 bytes, signed,
// most significant byte first), the body, and the sender's close. Nothing travels back.

// 2^31 - 1: the longest body the size field describes, and the most a receive takes in.
inline constexpr std::int64_t kMaxByteCount = std::numeric_limits<std::int32_t>::max();

// A body longer than the size field can describe.
class StreamTooLarge : public NetworkError {
  public:
    StreamTooLarge()
        : NetworkError("File too large to send: the limit is " + std::to_string(kMaxByteCount) +
                       " bytes") {}
};

// The name line's text for a UTF-8 path, without its CR LF: Windows-1251, with a character
// it has no form for, a byte that is not UTF-8, CR and LF each becoming "_".
std::string EncodeNameLine(std::string_view path);
// A received name line (without its line end) as UTF-8.
std::string DecodeNameLine(std::string_view line);
// The part of a name line after its last backslash, slash or colon; the whole line when it
// has none of them. Every receiver keeps only this part.
std::string FileNamePart(const std::string& nameLine);

using SizeFieldBytes = std::array<char, 4>;
SizeFieldBytes EncodeSizeField(std::int32_t count);
std::int32_t DecodeSizeField(const char* field);

// A send given up on by its user at a yield point.
class TransferCancelled : public Exception {
  public:
    TransferCancelled() : Exception("Transfer cancelled.") {}
};

// Whether the user has asked to give the send up; asked at each yield point.
using CancelCheck = std::function<bool()>;

// Opens the body once the name line has gone; the stream stays the caller's.
using BodyOpener = std::function<Stream&()>;

// Writes one whole transfer on an open connection: the name line for `path` (UTF-8), then
// the size field and the body of the stream that openBody opens, streamed in pieces. The
// size is fixed when the body is opened, and exactly that many bytes go. Reports the name
// line sent, reading, read, the bytes sent after each piece and body sent to the observer;
// the connection's close is the caller's. At each yield point a cancel check that holds ends
// the send with TransferCancelled. A failure once the size field has gone, and a cancel,
// leave the connection reset, so that no peer takes a part for the whole.
void WriteTransfer(TcpConnection& connection, const std::string& path, const BodyOpener& openBody,
                   SendObserver& observer, const CancelCheck& cancelled = {});
