// The Windows Sockets numbers of POSIX's socket failures.
#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "Exception.h"
#include "SocketErrorText.h"

namespace {

struct ErrnoMapping {
    int err;
    int number;
};

// Each POSIX errno that a socket call reports, and its Windows Sockets counterpart.
constexpr ErrnoMapping kErrnoToWinsock[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},
    {EPERM, 10013},        {EFAULT, 10014},          {EINVAL, 10022},
    {EMFILE, 10024},       {ENFILE, 10024},          {EAGAIN, 10035},
    {EINPROGRESS, 10036},  {EALREADY, 10037},        {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
    {ENETUNREACH, 10051},  {ENETRESET, 10052},       {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {EPIPE, 10054},           {ENOBUFS, 10055},
    {ENOMEM, 10055},       {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},    {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062},           {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
};

// Windows Sockets' "system call failure": for an errno that has no counterpart.
constexpr int kUnmappedError = 10107;

}  // namespace

int WinsockErrorFromErrno(int err) {
    for (const auto& mapping : kErrnoToWinsock) {
        if (mapping.err == err) return mapping.number;
    }
    return kUnmappedError;
}

int WinsockErrorFromLookup(int gaiError) {
    switch (gaiError) {
        case EAI_NONAME:
            return 11001;  // host not found
        case EAI_AGAIN:
            return 11002;  // try again
        case EAI_NODATA:
        case EAI_ADDRFAMILY:
            return 11004;  // the name exists but has no IPv4 address
        case EAI_MEMORY:
            return 10055;
        case EAI_SYSTEM:
            return WinsockErrorFromErrno(errno);
        default:
            return 11003;  // non-recoverable
    }
}

void RaiseLastSocketError() {
    const int err = errno;
    throw SocketError(WinsockErrorFromErrno(err), std::strerror(err));
}

std::string LookupSystemText(int gaiError) {
    if (gaiError == EAI_SYSTEM) return std::strerror(errno);
    return ::gai_strerror(gaiError);
}
