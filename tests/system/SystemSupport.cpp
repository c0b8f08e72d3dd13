#include "SystemSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kNamePrefix = "lfe2e-";

std::vector<char*> CArgv(const std::vector<std::string>& argv) {
    std::vector<char*> result;
    for (const std::string& arg : argv) result.push_back(const_cast<char*>(arg.c_str()));
    result.push_back(nullptr);
    return result;
}

int DecodeStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Namespaces of earlier runs whose process is gone (a run killed by its time-out).
void RemoveStaleNamespaces() {
    std::string list;
    if (RunCommand({"ip", "netns", "list"}, 10000, &list) != 0) return;
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string name = line.substr(0, line.find(' '));
        if (name.rfind(kNamePrefix, 0) != 0) continue;
        const std::string rest = name.substr(std::char_traits<char>::length(kNamePrefix));
        const std::string pid = rest.substr(0, rest.find('-'));
        if (pid.empty() || fs::exists("/proc/" + pid)) continue;
        RunCommand({"ip", "netns", "del", name}, 10000);
    }
}

std::string UniqueName(const std::string& tag) {
    static int counter = 0;
    return kNamePrefix + std::to_string(::getpid()) + "-" + std::to_string(++counter) + tag;
}

// Runs each command in turn; the first failure's output, or empty.
std::string RunAll(const std::vector<std::vector<std::string>>& commands) {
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

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    for (const char* dir2 : {"/usr/sbin", "/sbin"}) {
        const std::string candidate = std::string(dir2) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

int RunCommand(const std::vector<std::string>& argv, int timeoutMs, std::string* output) {
    char pattern[] = "/tmp/lanfile-system-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd >= 0) ::close(fd);
    const std::string capture = fd >= 0 ? pattern : "";
    int status = -1;
    {
        ChildProcess child;
        if (child.Start(argv, capture, capture) && !child.WaitExit(timeoutMs, &status)) {
            child.Stop(1000);
            status = -1;
        }
    }
    if (output != nullptr && !capture.empty()) *output = ReadAll(capture);
    if (!capture.empty()) ::unlink(capture.c_str());
    return status;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) Stop(2000);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& stdoutPath,
                         const std::string& stderrPath, const std::string& stdinPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(
        &actions, 0, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY, 0);
    const std::string out = stdoutPath.empty() ? "/dev/null" : stdoutPath;
    const std::string err = stderrPath.empty() ? "/dev/null" : stderrPath;
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err == out) {
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    // Its own process group, so that ending it also ends what it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // A child that would outlive a killed test is killed with it.
    static const std::string setpriv = FindProgram("setpriv");
    std::vector<std::string> full = argv;
    if (!setpriv.empty()) full.insert(full.begin(), {setpriv, "--pdeathsig", "KILL"});
    std::vector<char*> args = CArgv(full);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return false;
    pid_ = pid;
    status_ = -1;
    return true;
}

bool ChildProcess::Running() {
    if (pid_ <= 0) return false;
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == 0) return true;
    status_ = done == pid_ ? DecodeStatus(raw) : -1;
    pid_ = -1;
    return false;
}

bool ChildProcess::WaitExit(int timeoutMs, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (status != nullptr) *status = status_;
    return true;
}

int ChildProcess::Stop(int graceMs) {
    if (!Running()) return status_;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    if (!WaitExit(graceMs)) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        WaitExit(10000);
    }
    return status_;
}

NetnsPair::NetnsPair() {
    if (::geteuid() != 0) {
        error_ = "needs root to make network namespaces";
        return;
    }
    RemoveStaleNamespaces();
    nameA_ = UniqueName("a");
    nameB_ = UniqueName("b");
    const std::string vethA = "lfa" + std::to_string(::getpid() % 1000000);
    const std::string vethB = "lfb" + std::to_string(::getpid() % 1000000);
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
          "silent0", "nud", "permanent"}});
}

NetnsScope::NetnsScope(const std::string& name) {
    const std::string self = "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/ns/net";
    home_ = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    entered_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) ::close(target);
}

NetnsScope::~NetnsScope() {
    if (entered_) ::setns(home_, CLONE_NEWNET);
    if (home_ >= 0) ::close(home_);
}

bool WaitListening(const std::string& netns, int port, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> argv{"ss", "-Hltn", "sport = :" + std::to_string(port)};
    if (!netns.empty()) argv = NetnsPair::In(netns, argv);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string output;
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
