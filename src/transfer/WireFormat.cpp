#include "WireFormat.h"

#include "Cp1251.h"
#include "SendObserver.h"
#include "Stream.h"
#include "TcpConnection.h"

namespace {

// Gives a gathered body back on every path.
class GatherGuard {
  public:
    explicit GatherGuard(TcpConnection& connection) : connection_(connection) {
        connection_.StartGathering();
    }
    ~GatherGuard() { connection_.DiscardGathered(); }
    GatherGuard(const GatherGuard&) = delete;
    GatherGuard& operator=(const GatherGuard&) = delete;

  private:
    TcpConnection& connection_;
};

}  // namespace

std::string EncodeNameLine(std::string_view path) { return Utf8ToCp1251Line(path); }

std::string DecodeNameLine(std::string_view line) { return Cp1251ToUtf8(line); }

std::string FileNamePart(const std::string& nameLine) {
    const auto last = nameLine.find_last_of("\\/:");
    return last == std::string::npos ? nameLine : nameLine.substr(last + 1);
}

SizeFieldBytes EncodeSizeField(std::int32_t count) {
    const auto value = static_cast<std::uint32_t>(count);
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::int32_t DecodeSizeField(const char* field) {
    const auto* b = reinterpret_cast<const unsigned char*>(field);
    const std::uint32_t value = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    return static_cast<std::int32_t>(value);
}

void WriteTransfer(TcpConnection& connection, const std::string& path, const BodyOpener& openBody,
                   SendObserver& observer, BodyDelivery delivery) {
    connection.SendLine(EncodeNameLine(path));
    observer.OnNameLineSent();
    Stream& body = openBody();
    observer.OnReading(path);
    if (delivery == BodyDelivery::Streamed) {
        observer.OnRead(body.Size());
        connection.SendStreamWithSize(body);
        observer.OnBodySent(body.Position());
        return;
    }
    const GatherGuard gather(connection);
    connection.SendStreamWithSize(body);
    observer.OnRead(body.Size());
    connection.SendGathered();
    observer.OnBodySent(body.Size());
}
