#include "NetworkStartup.h"

#include <winsock2.h>

#include "Exception.h"

namespace {

// Windows Sockets 2.2, from the first use until the process ends.
class WinsockSession {
  public:
    WinsockSession() {
        WSADATA data{};
        // WSAStartup reports its failure as its result, not through WSAGetLastError.
        const int result = ::WSAStartup(MAKEWORD(2, 2), &data);
        if (result != 0) throw SocketError(result);
    }
    ~WinsockSession() { ::WSACleanup(); }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
};

}  // namespace

void StartNetworking() {
    // A failed start throws out of the initialisation, so that the next call tries again.
    static const WinsockSession session;
}
