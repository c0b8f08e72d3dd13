/*
 * Runs a program with posix_spawnp in a process group of its own and collects what it writes.
 * Start keeps the parent's ends of the streams in outFd_, errFd_ and inFd_. Pump reads the output
 * ends into out_ and err_, and both WaitExit and WaitFor call it, so the child is not stuck on a
 * full pipe while a test waits. Running reaps the child, after which pid_ is -1 and status_ holds
 * the result.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Cut off at 0, since poll takes a negative timeout as a wait without end.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Death by a signal is told as a shell tells it: SIGKILL, number 9, gives 128 + 9 = 137.
int DecodeStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// The parent's end of a pseudo-terminal sized 80 columns by 24 rows; `child` gets the other.
int OpenTerminal(int& child) {
    const int parent = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (parent < 0 || ::grantpt(parent) != 0 || ::unlockpt(parent) != 0) return -1;
    child = ::open(::ptsname(parent), O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    ::ioctl(parent, TIOCSWINSZ, &size);
    return parent;
}

// The inherited environment with the extra entries replacing those of the same name: with
// both, the first would win (QT_QPA_PLATFORM=offscreen from a GUI test's environment, say).
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string inherited(*entry);
        // The '=' stays part of the name, so an extra PATH=/x replaces PATH=/bin but leaves
        // PATH_INFO=y alone.
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;
        for (const std::string& mine : extra) replaced |= mine.rfind(name, 0) == 0;
        if (!replaced) env.push_back(inherited);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers lead into the given strings, which must stay alive and unchanged until the spawn.
// The null pointer marks the end of the list.
std::vector<char*> CStrings(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (const std::string& s : strings) result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(std::string(path != nullptr ? path : "/usr/bin:/bin") +
                            ":/usr/sbin:/sbin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The same non-empty path given twice puts both streams on one open file: Start then copies
// descriptor 1 onto 2.
ChildOptions OutputTo(std::string stdoutPath, std::string stderrPath) {
    ChildOptions options;
    options.stdoutPath = std::move(stdoutPath);
    options.stderrPath = std::move(stderrPath);
    return options;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    if (!Start(argv, options)) ADD_FAILURE() << "cannot start " << argv.at(0);
}

ChildProcess::~ChildProcess() {
    // Stop comes before the closing because it still pumps the output ends.
    if (pid_ > 0) Stop(2000);
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
    CloseStdin();
}

// A write may take just a part of the bytes, so the rest is offered again. False also for empty
// `bytes` once the input is closed.
bool ChildProcess::WriteStdin(const std::string& bytes) {
    std::size_t done = 0;
    while (inFd_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(inFd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return inFd_ >= 0;
}

void ChildProcess::CloseStdin() {
    if (inFd_ >= 0) ::close(inFd_);
    inFd_ = -1;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const Options& options) {
    // The parent's ends of captured streams; the child's ends are closed after the spawn.
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (options.stdoutPath.empty() && ::pipe2(outPipe, O_CLOEXEC) != 0) return false;
    if (options.stderrIsTerminal) {
        errPipe[0] = OpenTerminal(errPipe[1]);
    } else if (options.stderrPath.empty() && ::pipe2(errPipe, O_CLOEXEC) != 0) {
        errPipe[0] = errPipe[1] = -1;
    }

    int inPipe[2] = {-1, -1};
    if (options.stdinPipe) {
        // A child that ends before it has read everything must fail WriteStdin, not the test.
        ::signal(SIGPIPE, SIG_IGN);
        if (::pipe2(inPipe, O_CLOEXEC) != 0) return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdinPipe) {
        // dup2 gives the child a copy without close-on-exec, while the pipe ends themselves vanish
        // at the exec. A child that kept the writing end of its own input would never see that
        // input end.
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    } else {
        const std::string input = options.stdinPath.empty() ? "/dev/null" : options.stdinPath;
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    }
    if (outPipe[1] >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (errPipe[1] >= 0) {
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    } else if (options.stderrPath == options.stdoutPath) {
        // The actions run in the order they were added, so 1 is already in place here. Opening the
        // file a second time would give two write positions, and the streams would overwrite each
        // other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, options.stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (options.keepFd >= 0) {
        // dup2 onto itself clears close-on-exec.
        posix_spawn_file_actions_adddup2(&actions, options.keepFd, options.keepFd);
    }
    // Added after the files are opened, so relative paths in the options are still resolved in the
    // test's folder.
    if (!options.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    }

    // Its own process group, so that ending it also ends what it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // A signal mask is inherited; with SIGTERM blocked in the test, the child would not react to
    // Stop's first signal.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);

    // A child that would outlive a killed test is killed with it.
    static const std::string setpriv = FindProgram("setpriv");
    std::vector<std::string> full = argv;
    // setpriv replaces itself with the program, so the process id stays the same: {"prog", "x"}
    // runs as {setpriv, "--pdeathsig", "KILL", "prog", "x"}. A program that cannot be found then
    // shows as an exit status of setpriv, not as a failed Start.
    if (!setpriv.empty()) full.insert(full.begin(), {setpriv, "--pdeathsig", "KILL"});
    const std::vector<std::string> env = Environment(options.environment);
    std::vector<char*> args = CStrings(full);
    std::vector<char*> envp = CStrings(env);
    pid_t pid = -1;
    const int failed =
        ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // With a copy of the child's output end left open here, Pump would not see the end of the
    // stream after the child is gone.
    for (const int fd : {outPipe[1], errPipe[1], inPipe[0]}) {
        if (fd >= 0) ::close(fd);
    }
    // Stored before the result is checked, so that the destructor closes them after a failed spawn
    // too.
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    CloseStdin();
    inFd_ = inPipe[1];
    if (failed != 0) return false;
    pid_ = pid;
    status_ = -1;
    return true;
}

bool ChildProcess::Running() {
    if (pid_ <= 0) return false;
    int raw = 0;
    // With WNOHANG, 0 means still running. Any other result clears pid_, so that no later signal
    // can reach a stranger that got the same number; a failed waitpid leaves the status at -1.
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == 0) return true;
    status_ = done == pid_ ? DecodeStatus(raw) : -1;
    pid_ = -1;
    return false;
}

// False leaves the child running. The time for the last output comes out of the same timeout, so
// with timeoutMs 0 what is left in the pipes stays unread.
bool ChildProcess::WaitExit(int timeoutMs, int* status) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (Clock::now() > deadline) return false;
        // Read while waiting: a child whose pipe is full would never end.
        if (!Pump(5)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // What it wrote last, unless something it started keeps the streams open.
    while (Clock::now() < deadline && Pump(MillisecondsLeft(deadline))) {
    }
    if (status != nullptr) *status = status_;
    return true;
}

int ChildProcess::Wait(int timeoutMs) {
    int status = -1;
    if (WaitExit(timeoutMs, &status)) return status;
    ADD_FAILURE() << "the child did not end within " << timeoutMs << " ms; killed";
    Stop(0);
    return -1;
}

// Both signals go to the group and also to the child itself, in case it has left that group. A
// child that has already ended is not signalled, and its status is returned.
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

void ChildProcess::Signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

// Waits for either stream and reads at most one buffer from each. True means that a stream is
// still open, even if nothing came, so callers must watch their own deadline.
bool ChildProcess::Pump(int timeoutMs) {
    if (outFd_ < 0 && errFd_ < 0) return false;
    // poll skips negative descriptors and leaves their revents at 0, so a closed stream can stay
    // in the table.
    pollfd entries[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    const int ready = ::poll(entries, 2, timeoutMs);
    // After EINTR the revents are still the zeros set above: nothing is read, and the caller may
    // try again.
    if (ready < 0 && errno != EINTR) return false;
    char buffer[65536];
    int* fds[2] = {&outFd_, &errFd_};
    std::string* into[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        // A hang-up without data counts as well: the read then returns 0 and the stream is closed.
        if (*fds[i] < 0 || entries[i].revents == 0) continue;
        const ssize_t n = ::read(*fds[i], buffer, sizeof buffer);
        if (n > 0) {
            into[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // A pseudo-terminal reports EIO once the child has closed its end.
            ::close(*fds[i]);
            *fds[i] = -1;
        }
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

// `stream` is out_ or err_ and grows with each Pump; searching from `from` again finds text that
// arrived in two pieces. The result is the position after the text, fit to be the next `from`:
// "port" in "ready\nport 5\n" starts at 6 and gives 10. It is npos when the time or the streams
// end first.
std::size_t ChildProcess::WaitFor(const std::string& stream, const std::string& text,
                                  std::size_t from, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::size_t at = stream.find(text, from);
        if (at != std::string::npos) return at + text.size();
        if (Clock::now() >= deadline || !Pump(MillisecondsLeft(deadline))) {
            const std::size_t last = stream.find(text, from);
            return last == std::string::npos ? last : last + text.size();
        }
    }
}

std::size_t ChildProcess::WaitForStdout(const std::string& text, std::size_t from, int timeoutMs) {
    return WaitFor(out_, text, from, timeoutMs);
}

std::size_t ChildProcess::WaitForStderr(const std::string& text, std::size_t from, int timeoutMs) {
    return WaitFor(err_, text, from, timeoutMs);
}
