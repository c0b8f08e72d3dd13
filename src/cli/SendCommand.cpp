#include "SendCommand.h"

#include <cstdint>
#include <exception>
#include <filesystem>

#include "ByteCount.h"
#include "CountingStream.h"
#include "Cp1251.h"
#include "Exception.h"
#include "PeerLookup.h"
#include "Stream.h"
#include "TIdTCPClient.h"

namespace {

class ConnectionGuard {
  public:
    explicit ConnectionGuard(TIdTCPClient& client) : client_(client) {}
    ~ConnectionGuard() { client_.CloseConnection(); }
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  private:
    TIdTCPClient& client_;
};

// The window names a file by the full path its dialog returns; a path typed on the command
// line is made full the same way. The receiver keeps only the last component.
std::string NameLinePath(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

void SendOneFile(const SendOptions& options, const std::string& path, ProgressDisplay& display) {
    // The file is opened before connecting, unlike in the window, whose dialog only offers
    // files that exist: a file that cannot be read costs the peer no half transfer.
    TFileStream file(path, fmOpenRead | fmShareExclusive);
    if (file.Size() > kMaxByteCount) throw EIdStreamTooLarge();
    const std::string nameLine = Utf8ToCp1251Line(NameLinePath(path));
    CountingStream counted(file, [&display](std::int64_t done) { display.Update(done); });

    TIdTCPClient client;
    client.Host = options.host;
    client.Port = options.port;
    client.OpenConnection();
    ConnectionGuard connection(client);
    client.SendLine(nameLine);
    display.Begin(file.Size());
    client.SendStreamWithSize(counted);
    client.CloseConnection();
}

}  // namespace

int RunSend(const SendOptions& given, ProgressDisplay& display) {
    SendOptions options = given;
    SendTarget target;
    std::string why;
    if (!ResolvePeerName(given.host, given.port, given.portGiven, &target, &why)) {
        display.Note(why);
        return 1;
    }
    options.host = target.host;
    options.port = target.port;

    std::size_t failures = 0;
    for (const std::string& path : options.files) {
        display.NextFile(path);
        try {
            SendOneFile(options, path, display);
            display.Sent();
        } catch (const std::exception& failure) {
            display.Failed(failure.what());
            ++failures;
        }
    }
    if (failures > 0 && options.files.size() > 1) {
        display.Note(std::to_string(failures) + " of " + std::to_string(options.files.size()) +
                     " files not sent");
    }
    return failures == 0 ? 0 : 1;
}
