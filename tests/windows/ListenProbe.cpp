// A Windows program for the interop harness's own check (namespace, Wine process, Python
// peer): listens on 127.0.0.1:PORT, takes one connection, writes what it reads into FILE
// (the command line read as UTF-16, so that any name survives) and closes in order.
//   listen_probe.exe PORT FILE
#include <winsock2.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

int main() {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr || count != 3) {
        std::fputs("usage: listen_probe PORT FILE\n", stderr);
        return 2;
    }
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(std::wcstol(arguments[1], nullptr, 10)));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        std::fprintf(stderr, "cannot listen: %d\n", ::WSAGetLastError());
        return 1;
    }
    const SOCKET peer = ::accept(listener, nullptr, nullptr);
    FILE* out = ::_wfopen(arguments[2], L"wb");
    if (peer == INVALID_SOCKET || out == nullptr) return 1;
    char buffer[65536];
    for (int n; (n = ::recv(peer, buffer, sizeof buffer, 0)) > 0;) {
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), out);
    }
    std::fclose(out);
    ::closesocket(peer);
    ::closesocket(listener);
    return 0;
}
