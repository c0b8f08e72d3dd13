#pragma once

#include <string>

// The only way in which the transfer work reaches the window. The file sender calls these on
// the UI thread; file receivers call them on connection threads, where the Set operations
// must return without waiting for the UI thread and the Get operations must answer without
// it. Texts are UTF-8. None of them raises.
class DisplayOperations {
  public:
    virtual ~DisplayOperations() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetSizeText(const std::string& text) = 0;
    virtual void SetTargetPathText(const std::string& text) = 0;
    virtual std::string GetPeerAddress() = 0;
    virtual std::string GetReceiveFolder() = 0;
};
