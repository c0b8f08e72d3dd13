/*
 * Writes a bus configuration, a responder configuration and a start script into the caller's
 * folder, then runs the script as one child process inside the given network namespace. Both
 * daemons write to a single log there, and the constructor polls that log to learn whether startup
 * succeeded. Failure is kept as text in error_ rather than thrown, so a caller checks Error()
 * before using In().
 */
#include "MdnsResponder.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

void WriteText(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is out of its buffer
    // before a daemon opens the file.
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as empty text, so polling a log that does not exist yet is
// harmless.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string BusConfig(const std::string& folder) {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <listen>unix:path=)" +
           folder + R"(/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
}

std::string ResponderConfig(const std::string& hostName) {
    return "[server]\nhost-name=" + hostName +
           "\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\n"
           "ratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
           "[wide-area]\nenable-wide-area=no\n"
           "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
}

// Runs in the private mount namespace: the bus first, then the responder in its place, on
// that bus whatever bus address the test's environment names.
std::string StartScript(const std::string& folder) {
    // The mounts come before the bus, which would otherwise create its socket in the machine's own
    // /run/dbus. The loop waits up to 200 * 0.05 s = 10 s for the second socket. Because of exec
    // the responder keeps the shell's process, which is the bus's parent, so --pdeathsig kills the
    // bus when the responder ends.
    return "set -e\n"
           "export DBUS_SYSTEM_BUS_ADDRESS=unix:path=" +
           folder +
           "/bus\n"
           "mkdir -p /run/dbus /run/avahi-daemon\n"
           "mount -t tmpfs tmpfs /run/dbus\n"
           "mount -t tmpfs tmpfs /run/avahi-daemon\n"
           "setpriv --pdeathsig KILL dbus-daemon --config-file=" +
           folder + "/bus.conf --nofork --nopidfile &\n" + "for i in $(seq 200); do [ -S " +
           folder + "/bus ] && break; sleep 0.05; done\n" +
           "exec avahi-daemon --no-chroot --no-drop-root --no-rlimits --no-proc-title -f " +
           folder + "/avahi-daemon.conf\n";
}

}  // namespace

std::string MissingForResponder() {
    if (::geteuid() != 0) return "needs root (network and mount namespaces)";
    for (const char* program : {"ip", "unshare", "setpriv", "dbus-daemon", "avahi-daemon"}) {
        if (FindProgram(program).empty()) return std::string(program) + " is missing";
    }
    return {};
}

MdnsResponder::MdnsResponder(const std::string& netns, const std::string& hostName,
                             const std::string& folder)
    : netns_(netns), folder_(folder) {
    WriteText(folder_ + "/bus.conf", BusConfig(folder_));
    WriteText(folder_ + "/avahi-daemon.conf", ResponderConfig(hostName));
    WriteText(folder_ + "/start.sh", StartScript(folder_));
    const std::string log = folder_ + "/daemons.log";
    if (!daemons_.Start(NetnsPair::In(netns_, {"unshare", "--mount", "--propagation", "private",
                                               "sh", folder_ + "/start.sh"}),
                        OutputTo(log, log))) {
        error_ = "cannot start the bus and the responder";
        return;
    }
    // Ready once the responder has claimed its host name on the link.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // The log is searched before the process check; an early exit then ends the wait at once
        // instead of using up the 20 seconds.
        if (Log().find("Server startup complete") != std::string::npos) return;
        if (!daemons_.Running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "the responder did not start: " + Log();
}

MdnsResponder::~MdnsResponder() { daemons_.Stop(); }

std::vector<std::string> MdnsResponder::In(std::vector<std::string> argv) const {
    // {"avahi-browse", "-rtp"} becomes env, the bus assignment, avahi-browse, -rtp.
    argv.insert(argv.begin(), {"env", "DBUS_SYSTEM_BUS_ADDRESS=" + BusAddress()});
    return NetnsPair::In(netns_, argv);
}

std::string MdnsResponder::Log() const { return ReadText(folder_ + "/daemons.log"); }
