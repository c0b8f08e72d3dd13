#pragma once

#include <string>

// The window's display and field operations: the only way in which transfer work reaches
// the window. The send calls these on the UI thread; receives call them on connection
// threads, where the Set operations must return without waiting for the UI thread and the
// Get operations must answer without it. Texts are UTF-8. None of them raises.
class DisplayOperations {
  public:
    virtual ~DisplayOperations() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetSizeText(const std::string& text) = 0;
    virtual void SetTargetPathText(const std::string& text) = 0;
    virtual std::string GetPeerAddress() = 0;
    virtual std::string GetReceiveFolder() = 0;
};
