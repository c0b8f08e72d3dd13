#include "FailureText.h"

#include <cstring>

#include "Exception.h"
#include "SocketErrorText.h"

std::string FailureText(const std::exception& failure) {
    const auto* socketError = dynamic_cast<const SocketError*>(&failure);
    if (socketError != nullptr &&
        std::strlen(SocketErrorDescription(socketError->LastError())) == 0) {
        // "Socket Error # 11002\r\n" and then nothing: the system's text takes the empty place.
        return socketError->Message() + socketError->SystemText();
    }
    if (const auto* own = dynamic_cast<const Exception*>(&failure)) return own->Message();
    return failure.what();
}
