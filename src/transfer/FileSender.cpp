#include "FileSender.h"

#include <optional>

#include "Cp1251.h"
#include "StatusTexts.h"
#include "Stream.h"

namespace {

// Give-backs for a failing run, in reverse order of taking.
class ConnectionGuard {
  public:
    explicit ConnectionGuard(TcpClient& client) : client_(client) {}
    ~ConnectionGuard() { client_.CloseWithoutWaiting(); }

  private:
    TcpClient& client_;
};

class GatherGuard {
  public:
    explicit GatherGuard(TcpClient& client) : client_(client) { client_.StartGathering(); }
    ~GatherGuard() { client_.DiscardGathered(); }

  private:
    TcpClient& client_;
};

class CursorGuard {
  public:
    explicit CursorGuard(const CursorSetter& setCursor) : setCursor_(setCursor) {
        if (setCursor_) setCursor_(BusyCursor);
    }
    ~CursorGuard() {
        if (setCursor_) setCursor_(DefaultCursor);
    }

  private:
    const CursorSetter& setCursor_;
};

}  // namespace

void RunFileSender(TcpClient& client, DisplayOperations& display, const FileChooser& chooseFile,
                   const CursorSetter& setCursor) {
    // The numbers are the steps of a send, in the order they run; a failure at any step
    // leaves through the guards taken before it.
    const std::optional<std::string> chosen = chooseFile();  // 1
    if (!chosen) return;
    const std::string& path = *chosen;
    client.Host = display.GetPeerAddress();    // 2
    display.SetStatusText(kStatusConnecting);  // 3
    client.OpenConnection();                   // 4
    ConnectionGuard connection(client);
    display.SetStatusText(kStatusConnected);                                           // 5
    client.SendLine(Utf8ToCp1251Line(path));                                           // 6: yields
    display.SetStatusText(kStatusSendingFile);                                         // 7
    std::optional<FileStream> file(std::in_place, path, kOpenRead | kShareExclusive);  // 8
    std::optional<CursorGuard> cursor(std::in_place, setCursor);                       // 9
    GatherGuard gather(client);                                                        // 10
    client.SendStreamWithSize(*file);                                                  // 11
    cursor.reset();                                                                    // 12
    display.SetStatusText(kStatusFileSent);                                            // 13
    client.SendGathered();                                                             // 14: yields
    file.reset();                                                                      // 15
    client.CloseConnection();                                                          // 16
    display.SetStatusText(kStatusDisconnected);                                        // 17
}
