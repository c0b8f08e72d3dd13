#include "FileSender.h"

#include <optional>

#include "Cp1251.h"
#include "StatusTexts.h"
#include "Stream.h"

namespace {

// Give-backs for a failing run, in reverse order of taking.
class ConnectionGuard {
  public:
    explicit ConnectionGuard(TIdTCPClient& client) : client_(client) {}
    ~ConnectionGuard() { client_.CloseConnection(); }

  private:
    TIdTCPClient& client_;
};

class GatherGuard {
  public:
    explicit GatherGuard(TIdTCPClient& client) : client_(client) { client_.StartGathering(); }
    ~GatherGuard() { client_.DiscardGathered(); }

  private:
    TIdTCPClient& client_;
};

class BusyCursor {
  public:
    explicit BusyCursor(FileSenderWindow& window) : window_(window) {
        window_.SetCursor(crHourGlass);
    }
    ~BusyCursor() { window_.SetCursor(crDefault); }

  private:
    FileSenderWindow& window_;
};

}  // namespace

void RunFileSender(TIdTCPClient& client, FileSenderWindow& window) {
    std::string path;
    if (!window.ChooseFile(path)) return;     // 1
    client.Host = window.GetPeerAddress();    // 2
    window.SetStatusText(kStatusConnecting);  // 3
    client.OpenConnection();                  // 4
    ConnectionGuard connection(client);
    window.SetStatusText(kStatusConnected);    // 5
    client.SendLine(Utf8ToCp1251Line(path));   // 6: yields
    window.SetStatusText(kStatusSendingFile);  // 7
    std::optional<TFileStream> file(std::in_place, path, fmOpenRead | fmShareExclusive);  // 8
    std::optional<BusyCursor> cursor(std::in_place, window);                              // 9
    GatherGuard gather(client);                                                           // 10
    client.SendStreamWithSize(*file);                                                     // 11
    cursor.reset();                                                                       // 12
    window.SetStatusText(kStatusFileSent);                                                // 13
    client.SendGathered();                      // 14: yields
    file.reset();                               // 15
    client.CloseConnection();                   // 16
    window.SetStatusText(kStatusDisconnected);  // 17
}
