/*
 * Turns paths and byte counts into the transfer format's bytes and back, and drives one whole
 * send. WriteTransfer sends the encoded name line, opens the body only after that, then streams
 * the size and the body while telling the observer of each stage. How far it got decides whether a
 * failure resets the connection.
 */
#include "WireFormat.h"

#include "Cp1251.h"
#include "SendObserver.h"
#include "Stream.h"
#include "TcpConnection.h"

std::string EncodeNameLine(std::string_view path) { return Utf8ToCp1251Line(path); }

std::string DecodeNameLine(std::string_view line) { return Cp1251ToUtf8(line); }

std::string FileNamePart(const std::string& nameLine) {
    const auto last = nameLine.find_last_of("\\/:");
    // In "C:\docs\a.txt" the last separator is at 7, which leaves "a.txt"; a line ending in a
    // separator gives an empty name.
    return last == std::string::npos ? nameLine : nameLine.substr(last + 1);
}

SizeFieldBytes EncodeSizeField(std::int32_t count) {
    const auto value = static_cast<std::uint32_t>(count);
    // Most significant byte first: 258 becomes 0, 0, 1, 2.
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::int32_t DecodeSizeField(const char* field) {
    // Read as unsigned, since a negative char would spread its sign over the higher bytes.
    const auto* b = reinterpret_cast<const unsigned char*>(field);
    const std::uint32_t value = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    return static_cast<std::int32_t>(value);
}

void WriteTransfer(TcpConnection& connection, const std::string& path, const BodyOpener& openBody,
                   SendObserver& observer, const CancelCheck& cancelled) {
    const auto stopIfCancelled = [&] {
        if (cancelled && cancelled()) throw TransferCancelled();
    };
    bool bodyBegun = false;
    try {
        connection.SendLine(EncodeNameLine(path));
        stopIfCancelled();
        observer.OnNameLineSent();
        observer.OnReading(path);
        Stream& body = openBody();
        const std::int64_t count = body.Size();
        if (count > kMaxByteCount) throw StreamTooLarge();
        observer.OnRead(count);
        // Set before the call, because the call can fail with part of the data already gone.
        bodyBegun = true;
        connection.SendStreamedWithSize(body, count, [&](std::int64_t sent) {
            observer.OnBytesSent(sent);
            // The last piece has gone: there is nothing left to give up.
            if (sent < count) stopIfCancelled();
        });
        observer.OnBodySent(count);
    } catch (const TransferCancelled&) {
        connection.AbortConnection();
        throw;
    } catch (...) {
        if (bodyBegun) connection.AbortConnection();
        throw;
    }
}
