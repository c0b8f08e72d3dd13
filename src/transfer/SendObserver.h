#pragma once

#include <cstdint>
#include <string>

// What a send reports, step by step, on the thread that sends. Each front end words the
// steps its own way; every event has an empty default.
class SendObserver {
  public:
    virtual ~SendObserver() = default;
    // The connection to the peer is being opened.
    virtual void OnConnecting(const std::string& /*peerAddress*/) {}
    virtual void OnConnected() {}
    // The name line has gone; the body is opened next.
    virtual void OnNameLineSent() {}
    // The body is being opened and sized.
    virtual void OnReading(const std::string& /*path*/) {}
    // The body is open and its size fixed at this count, which the size field announces;
    // it streams next.
    virtual void OnRead(std::int64_t /*bytes*/) {}
    // Bytes of the body handed to the connection so far; after each piece.
    virtual void OnBytesSent(std::int64_t /*bytes*/) {}
    // Every byte of the body has been handed to the connection.
    virtual void OnBodySent(std::int64_t /*bytes*/) {}
    // The connection has been closed in order.
    virtual void OnDisconnected() {}
    // The send failed with this text; the failure goes on as an exception afterwards.
    virtual void OnFailed(const std::string& /*failureText*/) {}
};
