// Who listens on a TCP port, on Windows: the system's table of listening sockets names the
// owning process (GetExtendedTcpTable), whose image and command line the process itself
// gives to a caller of the same user.
//
// <windows.h> without the old socket header that the socket tables' headers replace, also
// where the build does not ask for that (the C++ library's threads include it early).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include "PortHolder.h"

#include <winsock2.h>  // before <windows.h>

#include <windows.h>

#include <iphlpapi.h>
#include <shellapi.h>
#include <winternl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "WideText.h"

namespace {

// Bounds on what a table or a command line may take here.
constexpr DWORD kMostTableBytes = 16u << 20;
constexpr ULONG kMostCommandLineBytes = 64u << 10;

// The process listening on `port` in the table of one address family, or 0.
DWORD ListenerOf(int port, ULONG family) {
    std::vector<unsigned char> table;
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        table.resize(size);
        const DWORD result = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size,
                                                 FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (result == NO_ERROR) break;
        if (result != ERROR_INSUFFICIENT_BUFFER || size > kMostTableBytes) return 0;
        if (attempt == 3) return 0;
    }
    if (table.empty()) return 0;
    const auto wanted = static_cast<u_short>(port);
    if (family == AF_INET) {
        const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
        for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = rows->table[i];
            if (ntohs(static_cast<u_short>(row.dwLocalPort)) == wanted) return row.dwOwningPid;
        }
        return 0;
    }
    const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCP6ROW_OWNER_PID& row = rows->table[i];
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) == wanted) return row.dwOwningPid;
    }
    return 0;
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The user a process runs as, as the bytes of its security identifier.
std::vector<unsigned char> UserOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    const OwnedHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0 || size > 4096) return {};
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const unsigned char*>(sid);
    return {bytes, bytes + GetLengthSid(sid)};
}

// The file part of the process's image, without ".exe", as a person calls the program.
std::string ProgramNameOf(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &length)) return {};
    path.resize(length);
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    if (name.size() > 4 &&
        CompareStringOrdinal(name.c_str() + name.size() - 4, 4, L".exe", 4, TRUE) == CSTR_EQUAL) {
        name.resize(name.size() - 4);
    }
    return NarrowText(name);
}

// Its command line split as the C runtime splits it; nothing before Windows 8.1.
std::vector<std::string> CommandLineOf(HANDLE process) {
    using QueryFunction = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<QueryFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    constexpr int kProcessCommandLineInformation = 60;
    if (query == nullptr) return {};
    ULONG size = 0;
    query(process, kProcessCommandLineInformation, nullptr, 0, &size);
    if (size < sizeof(UNICODE_STRING) || size > kMostCommandLineBytes) return {};
    std::vector<unsigned char> buffer(size);
    if (query(process, kProcessCommandLineInformation, buffer.data(), size, &size) < 0) return {};
    const auto* line = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    const std::wstring text(line->Buffer, line->Length / sizeof(wchar_t));
    int count = 0;
    wchar_t** words = CommandLineToArgvW(text.c_str(), &count);
    if (words == nullptr) return {};
    std::vector<std::string> argv;
    for (int i = 0; i < count; ++i) argv.push_back(NarrowText(words[i]));
    LocalFree(words);
    return argv;
}

}  // namespace

std::optional<PortHolder> FindOwnPortHolder(int port, const std::string& /*procRoot*/) {
    DWORD pid = ListenerOf(port, AF_INET);
    if (pid == 0) pid = ListenerOf(port, AF_INET6);
    if (pid == 0) return std::nullopt;
    const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;  // another user's, or a protected process
    const std::vector<unsigned char> user = UserOf(process.get());
    if (user.empty() || user != UserOf(GetCurrentProcess())) return std::nullopt;
    PortHolder holder;
    holder.pid = pid;
    holder.name = ProgramNameOf(process.get());
    holder.argv = CommandLineOf(process.get());
    return holder;
}
