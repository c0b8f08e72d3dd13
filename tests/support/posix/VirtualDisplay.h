#pragma once

#include <string>
#include <vector>

#include "ChildProcess.h"

// An X server of a test's own (Xvfb), on a display number that no other test of this machine
// holds meanwhile, whatever network namespace each runs in.
//
// Xvfb's own search for a free number (-displayfd alone) looks only at this network
// namespace's sockets, so servers in two namespaces both take :0; they then share the
// compiled keymap's file, and one that rebuilds it while the other does (as each does when
// its last client leaves) dies of the broken file. So each number is claimed first with a
// lock on a file of its own in /tmp, held while the server runs and dropped by the system
// should the test die; the server never rebuilds its keymap (-noreset); and a number that
// Xvfb still cannot take (an X server outside the tests holds it) is passed over.
class VirtualDisplay {
  public:
    // `runner`: what the server runs under (e.g. a command that enters a network namespace).
    explicit VirtualDisplay(std::vector<std::string> runner = {},
                            const std::string& screen = "1024x768x24");
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N" once the server accepts clients; empty when none could start.
    const std::string& Name() const { return name_; }
    bool Running() { return server_.Running(); }
    void Stop();

  private:
    bool TryNumber(int number, const std::vector<std::string>& runner, const std::string& screen);

    int claim_ = -1;
    ChildProcess server_;
    std::string name_;
};
