#pragma once

#include <cstdint>
#include <exception>
#include <string>

// A receive that failed: its failure text and the failure itself, for a front end that
// tells failures apart.
struct ReceiveFailure {
    std::string text;
    std::exception_ptr error;
};

// What a receive reports, step by step, on its connection's thread. Each front end words
// the steps its own way; every event has an empty default.
class ReceiveObserver {
  public:
    virtual ~ReceiveObserver() = default;
    // The receive starts; nothing of the peer's has been read yet.
    virtual void OnStarted() {}
    // The name line: the file name kept from it and the path it is to be stored at.
    virtual void OnNameLineRead(const std::string& /*fileName*/,
                                const std::string& /*targetPath*/) {}
    // The (still unnamed) file for the body exists.
    virtual void OnTargetCreated() {}
    // The size field, as the peer announced it.
    virtual void OnSizeRead(std::int32_t /*size*/) {}
    // Bytes of the body stored so far; called after each write.
    virtual void OnBytesStored(std::int64_t /*bytes*/) {}
    // The file is whole and has its name: where it is (with a renaming policy, maybe not the
    // target path) and how long.
    virtual void OnStored(const std::string& /*path*/, std::int64_t /*bytes*/) {}
    // The receive failed and left the folder as it was; the failure goes on afterwards.
    virtual void OnFailed(const ReceiveFailure& /*failure*/) {}
};
