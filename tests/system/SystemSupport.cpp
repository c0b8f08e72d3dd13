/*
 * Runs outside commands with a time limit and uses them to build and remove the network namespaces
 * that stand for hosts in the tests. Setup and teardown go through RunCommand and the ip tool,
 * while NetnsScope makes the setns calls itself, since it has to move the calling thread and not a
 * child. A failed setup is kept as text in error_ and not thrown, so a caller reads Error() before
 * using the hosts. Namespace names carry the process id, which is how a later run recognises
 * leftovers.
 */
#include "SystemSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kNamePrefix = "lfe2e-";

// Namespaces of earlier runs whose process is gone (a run killed by its time-out).
void RemoveStaleNamespaces() {
    std::string list;
    if (RunCommand({"ip", "netns", "list"}, 10000, &list) != 0) return;
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        // A listed line may go on after the name, as in "NAME (id: 0)", so the name ends at the
        // first space; without one, find gives npos and substr keeps the whole line.
        const std::string name = line.substr(0, line.find(' '));
        if (name.rfind(kNamePrefix, 0) != 0) continue;
        const std::string rest = name.substr(std::char_traits<char>::length(kNamePrefix));
        const std::string pid = rest.substr(0, rest.find('-'));
        // "lfe2e-4242-1a" leaves "4242-1a" and then "4242". While /proc/4242 exists the namespace
        // stays, which spares this process's own hosts and those of test programs running beside
        // it.
        if (pid.empty() || fs::exists("/proc/" + pid)) continue;
        RunCommand({"ip", "netns", "del", name}, 10000);
    }
}

// In process 4242 the first pair gets "lfe2e-4242-1a" and "lfe2e-4242-2b". RemoveStaleNamespaces
// parses this form, so the process id must stay between the prefix and the next dash.
std::string UniqueName(const std::string& tag) {
    static int counter = 0;
    return kNamePrefix + std::to_string(::getpid()) + "-" + std::to_string(++counter) + tag;
}

// Runs each command in turn; the first failure's output, or empty.
std::string RunAll(const std::vector<std::vector<std::string>>& commands) {
    // Stops at the first failure because later commands build on earlier ones; what was already
    // made is left for the owner's destructor.
    for (const auto& argv : commands) {
        std::string output;
        if (RunCommand(argv, 10000, &output) != 0) {
            std::string text;
            for (const auto& arg : argv) text += arg + " ";
            return text + "failed: " + output;
        }
    }
    return {};
}

}  // namespace

int RunCommand(const std::vector<std::string>& argv, int timeoutMs, std::string* output) {
    ChildProcess child;
    // The output: what it wrote to standard output, then to standard error.
    const std::string into = output != nullptr ? "" : "/dev/null";  // "": into memory
    int status = -1;
    if (child.Start(argv, OutputTo(into, into)) && !child.WaitExit(timeoutMs, &status)) {
        child.Stop(1000);
        // WaitExit was handed this variable, so it is set again to keep -1 as the result of a
        // time-out.
        status = -1;
    }
    // Filled after a time-out or failed start too, so RunAll can quote whatever there is.
    if (output != nullptr) *output = child.Out() + child.Err();
    return status;
}

NetnsPair::NetnsPair() {
    if (::geteuid() != 0) {
        error_ = "needs root to make network namespaces";
        return;
    }
    RemoveStaleNamespaces();
    nameA_ = UniqueName("a");
    nameB_ = UniqueName("b");
    // The remainder keeps the name within Linux's 15 characters for an interface: process 4194303
    // gives "lfa194303". Pairs living at once in one process share these names without a clash, as
    // each end is created directly inside its own namespace.
    const std::string vethA = "lfa" + std::to_string(::getpid() % 1000000);
    const std::string vethB = "lfb" + std::to_string(::getpid() % 1000000);
    linkA_ = vethA;
    linkB_ = vethB;
    error_ = RunAll({
        {"ip", "netns", "add", nameA_},
        {"ip", "netns", "add", nameB_},
        {"ip", "link", "add", vethA, "netns", nameA_, "type", "veth", "peer", "name", vethB,
         "netns", nameB_},
        {"ip", "-n", nameA_, "addr", "add", std::string(kAddressA) + "/24", "dev", vethA},
        {"ip", "-n", nameB_, "addr", "add", std::string(kAddressB) + "/24", "dev", vethB},
        {"ip", "-n", nameA_, "link", "set", "lo", "up"},
        {"ip", "-n", nameB_, "link", "set", "lo", "up"},
        {"ip", "-n", nameA_, "link", "set", vethA, "up"},
        {"ip", "-n", nameB_, "link", "set", vethB, "up"},
    });
    if (!error_.empty()) return;
    // The link carries traffic once both ends report their carrier (bounded).
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string a;
        std::string b;
        RunCommand({"ip", "-n", nameA_, "link", "show", "dev", vethA}, 5000, &a);
        RunCommand({"ip", "-n", nameB_, "link", "show", "dev", vethB}, 5000, &b);
        // A failed query leaves its text without LOWER_UP and so counts as not up yet. The pauses
        // add up to 5 s at most, plus the time the commands take.
        if (a.find("LOWER_UP") != std::string::npos && b.find("LOWER_UP") != std::string::npos) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "the link between host A and host B does not come up";
}

NetnsPair::~NetnsPair() {
    // Deleting a namespace takes its end of the veth pair, and with it the other end.
    if (!nameA_.empty()) RunCommand({"ip", "netns", "del", nameA_}, 10000);
    // The names are set before anything is created, so a half-built pair is removed as well;
    // deleting one that was never made just fails, and the result is ignored.
    if (!nameB_.empty()) RunCommand({"ip", "netns", "del", nameB_}, 10000);
}

std::vector<std::string> NetnsPair::In(const std::string& name, std::vector<std::string> argv) {
    std::vector<std::string> result{"ip", "netns", "exec", name};
    result.insert(result.end(), argv.begin(), argv.end());
    return result;
}

NetnsHost::NetnsHost() {
    if (::geteuid() != 0) {
        error_ = "needs root to make a network namespace";
        return;
    }
    RemoveStaleNamespaces();
    name_ = UniqueName("h");
    error_ =
        RunAll({{"ip", "netns", "add", name_}, {"ip", "-n", name_, "link", "set", "lo", "up"}});
}

NetnsHost::~NetnsHost() {
    if (!name_.empty()) RunCommand({"ip", "netns", "del", name_}, 10000);
}

std::string AddSilentPeer(const std::string& netns) {
    // A veth pair inside the namespace: frames for the peer's made-up hardware address reach
    // the other end, which is no host and drops them. (No dummy links: kernels in
    // containers often lack them.)
    return RunAll(
        {{"ip", "-n", netns, "link", "add", "silent0", "type", "veth", "peer", "name", "silent1"},
         {"ip", "-n", netns, "addr", "add", "10.78.0.1/24", "dev", "silent0"},
         {"ip", "-n", netns, "link", "set", "silent1", "up"},
         {"ip", "-n", netns, "link", "set", "silent0", "up"},
         {"ip", "-n", netns, "neigh", "add", kSilentPeer, "lladdr", "02:00:00:00:00:02", "dev",
          "silent0", "nud", "permanent"},
         {"ip", "-n", netns, "ntable", "change", "name", "arp_cache", "dev", "silent0",
          "mcast_probes", std::to_string(kAbsentPeerProbes), "retrans", "1000"}});
}

NetnsScope::NetnsScope(const std::string& name) {
    // A network namespace belongs to a thread, and /proc/self/ns/net would show the main thread's,
    // hence the path through the thread id.
    const std::string self = "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/ns/net";
    home_ = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    // The move is tried only once the way back is open, so a thread is not left stranded in the
    // other namespace.
    entered_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) ::close(target);
}

NetnsScope::~NetnsScope() {
    // setns acts on the calling thread, so the guard must be destroyed on the thread that made it.
    if (entered_) ::setns(home_, CLONE_NEWNET);
    if (home_ >= 0) ::close(home_);
}

bool WaitListening(const std::string& netns, int port, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> argv{"ss", "-Hltn", "sport = :" + std::to_string(port)};
    if (!netns.empty()) argv = NetnsPair::In(netns, argv);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string output;
        // The exit status tells only that ss ran; the LISTEN text shows that a socket matched the
        // port.
        if (RunCommand(argv, 5000, &output) == 0 && output.find("LISTEN") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool HasSanitizerReport(const std::string& text) {
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                             "WARNING: ThreadSanitizer", "runtime error:"}) {
        if (text.find(mark) != std::string::npos) return true;
    }
    return false;
}
