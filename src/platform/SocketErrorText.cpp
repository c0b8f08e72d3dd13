/*
 * Turns errno values and getaddrinfo errors into Windows Sockets numbers, and those numbers into
 * the text that a SocketError carries. A failed call's errno goes through one table to a number,
 * and the SocketError constructor finds the wording for it in a second table. The system's own
 * words travel beside that text, separately. Several functions read errno directly, so they must
 * be called before anything else can change it.
 */
#include "SocketErrorText.h"

#include <netdb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "Exception.h"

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

struct Description {
    int number;
    const char* text;
};

// Keyed by the Windows Sockets number, not by errno. 10107 and the lookup numbers 11001 to 11004
// have no row here, so their description is empty.
constexpr Description kDescriptions[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block. "},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty"},
};

}  // namespace

// The mapping cannot be reversed, because several errno values share a number: EPIPE and
// ECONNRESET both give 10054. A value without a row, 0 included, gives 10107.
int WinsockErrorFromErrno(int err) {
    for (const auto& mapping : kErrnoToWinsock) {
        if (mapping.err == err) return mapping.number;
    }
    return kUnmappedError;
}

// Takes the return value of getaddrinfo, which has its own set of codes and must not be passed to
// WinsockErrorFromErrno.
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
            // Here the real cause is in errno, which must still be as the lookup left it.
            return WinsockErrorFromErrno(errno);
        default:
            return 11003;  // non-recoverable
    }
}

// Returns a string literal, never null, so the result needs no freeing and stays valid. An unknown
// number gives the empty string.
const char* SocketErrorDescription(int number) {
    for (const auto& description : kDescriptions) {
        if (description.number == number) return description.text;
    }
    return "";
}

// For 10061 this gives "Socket Error # 10061", a line break and "Connection refused."; for 11001
// the text ends right after the line break.
std::string SocketErrorText(int number) {
    return "Socket Error # " + std::to_string(number) + "\r\n" + SocketErrorDescription(number);
}

void RaiseLastSocketError() {
    // Copied first, so that the number and the system's words describe the same failure even if a
    // call in between changes errno.
    const int err = errno;
    throw SocketError(WinsockErrorFromErrno(err), std::strerror(err));
}

// Like WinsockErrorFromLookup, this relies on errno for EAI_SYSTEM, so a caller using both must
// keep errno unchanged between them.
std::string LookupSystemText(int gaiError) {
    if (gaiError == EAI_SYSTEM) return std::strerror(errno);
    return ::gai_strerror(gaiError);
}

// The message is built once, from the number alone; systemText is stored apart and never becomes
// part of what().
SocketError::SocketError(int lastError, std::string systemText)
    : NetworkError(SocketErrorText(lastError)),
      lastError_(lastError),
      systemText_(std::move(systemText)) {}
