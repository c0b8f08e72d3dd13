#pragma once

#include <exception>
#include <string>

#include "ByteCount.h"

// Failures are exceptions that carry the exact text the user sees. Each text lives here,
// next to its class, and nowhere else.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// Failures of the network layer.
class EIdException : public Exception {
  public:
    using Exception::Exception;
};

class EIdSocketError : public EIdException {
  public:
    // Carries a Windows Sockets error number; the text is built from the number.
    // systemText is the operating system's own words for the failure, for the command-line
    // program to show where the table has none; the window never shows it.
    explicit EIdSocketError(int lastError, std::string systemText = {});
    int LastError() const noexcept { return lastError_; }
    const std::string& SystemText() const noexcept { return systemText_; }

  private:
    int lastError_;
    std::string systemText_;
};

class EIdConnClosedGracefully : public EIdException {
  public:
    EIdConnClosedGracefully() : EIdException("Connection Closed Gracefully.") {}
};

class EIdNoDataToRead : public EIdException {
  public:
    EIdNoDataToRead() : EIdException("No data to read.") {}
};

class EIdAlreadyConnected : public EIdException {
  public:
    EIdAlreadyConnected() : EIdException("Already connected.") {}
};

class EIdInvalidSocket : public EIdException {
  public:
    EIdInvalidSocket() : EIdException("Cannot allocate socket.") {}
};

class EIdCouldNotBindSocket : public EIdException {
  public:
    EIdCouldNotBindSocket()
        : EIdException("Could not bind socket. Address and port are already in use.") {}
};

class EIdNoExecuteSpecified : public EIdException {
  public:
    EIdNoExecuteSpecified() : EIdException("No execute handler found.") {}
};

// The size field is a signed 32-bit count: a longer stream cannot be described.
class EIdStreamTooLarge : public EIdException {
  public:
    EIdStreamTooLarge()
        : EIdException("File too large to send: the limit is " + std::to_string(kMaxByteCount) +
                       " bytes") {}
};

// A peer that never ends its line must not make us hold it without bound.
class EIdLineTooLong : public EIdException {
  public:
    EIdLineTooLong() : EIdException("Name line too long.") {}
};

// Failures of the file and memory streams.
class EStreamError : public Exception {
  public:
    using Exception::Exception;
};

class EFOpenError : public EStreamError {
  public:
    explicit EFOpenError(const std::string& path) : EStreamError("Cannot open file " + path) {}
};

class EFCreateError : public EStreamError {
  public:
    explicit EFCreateError(const std::string& path) : EStreamError("Cannot create file " + path) {}
};

// A file is there under the incoming name, and is to be kept.
class EFileExists : public EStreamError {
  public:
    explicit EFileExists(const std::string& path) : EStreamError("File exists: " + path) {}
};

class EWriteError : public EStreamError {
  public:
    EWriteError() : EStreamError("Stream write error") {}
};

class EOutOfMemory : public Exception {
  public:
    EOutOfMemory() : Exception("Out of memory while expanding memory stream") {}
};
