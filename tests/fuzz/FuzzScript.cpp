/*
 * Turns a raw fuzz input into the settings of one run and applies them to a connection. Decode
 * takes input of any length, reading a missing byte as 0; Configure then sets the line cap and
 * idle bound only where the script asks.
 */
#include "FuzzScript.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t kMostReceives = 64;
constexpr int kRecvBufferSizes[16] = {1,    2,    3,    4,    5,     7,     13,    64,
                                      1000, 4095, 4096, 8191, 16384, 32767, 32768, 65536};

}  // namespace

void Broken(const char* what) {
    std::fprintf(stderr, "receiving side: %s\n", what);
    std::abort();
}

FuzzScript FuzzScript::Decode(const std::uint8_t* data, std::size_t size) {
    FuzzScript script;
    const std::uint8_t mode = size > 0 ? data[0] : 0;
    switch (mode & 3) {
        case 1:
            script.end = End::Reset;
            break;
        case 2:
            script.end = End::LocalClose;
            break;
        default:
            script.end = End::Fin;
            script.trickle = (mode & 3) == 3;
            break;
    }
    script.bareOperations = (mode & 4) != 0;
    // Stays within 1 to 32, since a cap of 0 means the default: byte 1 = 34 gives 1 + 2 = 3.
    if ((mode & 8) != 0) script.lineCap = 1 + (size > 1 ? data[1] % 32 : 0);
    script.operations = size > 1 ? data[1] : 0;
    // A view, not a copy: data must outlive every use of the script.
    if (size > 2) script.bytes = {reinterpret_cast<const char*>(data + 2), size - 2};
    // At most about kMostReceives receives per input: a long input read a byte at a time
    // would cost a thousand short ones and find nothing they do not.
    script.recvBufferSize = std::max(kRecvBufferSizes[mode >> 4],
                                     static_cast<int>(script.bytes.size() / kMostReceives));
    return script;
}

void FuzzScript::Configure(TcpConnection& connection) const {
    connection.SetRecvBufferSize(recvBufferSize);
    if (lineCap != 0) connection.SetMaxLineLength(lineCap);
    // In bare runs this bit belongs to an operation code, so it sets no bound there.
    if (!bareOperations && (operations & 2) != 0) connection.SetIdleTimeout(1000);
}
