// Windows Sockets reports its own numbers: they need no mapping, only the system's words.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "Exception.h"
#include "SocketErrorText.h"
#include "WideText.h"

namespace {

// The system's own text for an error number, without its line end; empty when it has none.
std::string SystemText(int number) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(number), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return {};
    std::wstring wide(text, length);
    ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
        wide.pop_back();
    }
    return NarrowText(wide);
}

}  // namespace

// getaddrinfo's results are Windows Sockets numbers already (EAI_NONAME is 11001).
int WinsockErrorFromLookup(int gaiError) { return gaiError; }

void RaiseLastSocketError() {
    const int number = ::WSAGetLastError();
    throw SocketError(number, SystemText(number));
}

std::string LookupSystemText(int gaiError) { return SystemText(gaiError); }
