#pragma once

#include <exception>
#include <string>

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

// The text of a caught failure; empty for one that carries none.
inline std::string FailureMessage(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

// Failures of the network layer.
class NetworkError : public Exception {
  public:
    using Exception::Exception;
};

class SocketError : public NetworkError {
  public:
    // Carries a Windows Sockets error number; the text is built from the number.
    // systemText is the operating system's own words for the failure, for the command-line
    // program to show where the table has none; the window never shows it.
    explicit SocketError(int lastError, std::string systemText = {});
    int LastError() const noexcept { return lastError_; }
    const std::string& SystemText() const noexcept { return systemText_; }

  private:
    int lastError_;
    std::string systemText_;
};

// "Connection timed out." (10060): a wait that one of our own bounds ended (a connect, a
// stall, a quiet body, a name line that did not come in time).
class ConnectionTimedOut : public SocketError {
  public:
    static constexpr int kNumber = 10060;
    ConnectionTimedOut() : SocketError(kNumber) {}
};

class ConnectionClosedGracefully : public NetworkError {
  public:
    ConnectionClosedGracefully() : NetworkError("Connection Closed Gracefully.") {}
};

class NoDataToRead : public NetworkError {
  public:
    NoDataToRead() : NetworkError("No data to read.") {}
};

class AlreadyConnected : public NetworkError {
  public:
    AlreadyConnected() : NetworkError("Already connected.") {}
};

class InvalidSocket : public NetworkError {
  public:
    InvalidSocket() : NetworkError("Cannot allocate socket.") {}
};

class CouldNotBindSocket : public NetworkError {
  public:
    CouldNotBindSocket()
        : NetworkError("Could not bind socket. Address and port are already in use.") {}
};

class NoExecuteHandler : public NetworkError {
  public:
    NoExecuteHandler() : NetworkError("No execute handler found.") {}
};

// The peer acknowledged every byte of a transfer but did not close its end within the bound:
// nothing tells whether it kept the file.
class NoConfirmation : public NetworkError {
  public:
    explicit NoConfirmation(int timeoutMs)
        : NetworkError("No confirmation within " + SecondsText(timeoutMs) + " s"),
          timeoutMs_(timeoutMs) {}
    int TimeoutMs() const noexcept { return timeoutMs_; }
    // "60", "0.5": the bound as a user gives it.
    static std::string SecondsText(int ms) {
        std::string text = std::to_string(ms / 1000);
        if (ms % 1000 == 0) return text;
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        while (fraction.back() == '0') fraction.pop_back();
        return text + "." + fraction;
    }

  private:
    int timeoutMs_;
};

// A peer that never ends its line must not make us hold it without bound.
class LineTooLong : public NetworkError {
  public:
    LineTooLong() : NetworkError("Name line too long.") {}
};

// Failures of the file and memory streams.
class StreamError : public Exception {
  public:
    using Exception::Exception;
};

class FileOpenError : public StreamError {
  public:
    explicit FileOpenError(const std::string& path) : StreamError("Cannot open file " + path) {}
};

class FileCreateError : public StreamError {
  public:
    explicit FileCreateError(const std::string& path) : StreamError("Cannot create file " + path) {}
};

// A file is there under the incoming name, and is to be kept.
class FileExistsError : public StreamError {
  public:
    explicit FileExistsError(const std::string& path) : StreamError("File exists: " + path) {}
};

class StreamWriteError : public StreamError {
  public:
    StreamWriteError() : StreamError("Stream write error") {}
};

class OutOfMemory : public Exception {
  public:
    OutOfMemory() : Exception("Out of memory while expanding memory stream") {}
};
