/*
 * Starts a program with its standard streams tied to the test and gathers what it prints. The
 * constructor builds the pipes, or a pseudo-terminal for standard error, describes the child's
 * side as spawn actions and keeps the parent's ends. Both kinds of wait read through Pump, which
 * appends to out_ and err_, so output grows only while a wait runs. A descriptor of -1 is a closed
 * stream and a pid_ of -1 means there is no child left to signal or reap.
 */
#include "CliProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait without end". Less than a whole
// millisecond left counts as 0.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The parent's end of a pseudo-terminal sized 80 columns by 24 rows; `slave` gets the other.
int OpenTerminal(int& slave) {
    // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal. The other end
    // can be opened only after grantpt and unlockpt.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    ::ioctl(master, TIOCSWINSZ, &size);
    return master;
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, const Options& options) {
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int terminalSlave = -1;
    // O_CLOEXEC keeps these descriptors out of other children started meanwhile. A write end
    // inherited by one of them would hold back the end of file here. The dup2 actions below give
    // this child copies without the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    if (options.stderrIsTerminal) {
        errPipe[0] = OpenTerminal(terminalSlave);
        errPipe[1] = terminalSlave;
        if (errPipe[0] < 0 || terminalSlave < 0) ADD_FAILURE() << "no pseudo-terminal";
    } else if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
    }

    int inPipe[2] = {-1, -1};
    // A child that ends before it has read everything must fail WriteStdin, not the test.
    if (options.stdinPipe) ::signal(SIGPIPE, SIG_IGN);
    if (options.stdinPipe && ::pipe2(inPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdinPipe) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    } else {
        // The add function copies the path, so this string may go out of scope before the spawn.
        const std::string input = options.stdinPath.empty() ? "/dev/null" : options.stdinPath;
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // Actions run in the order they were added. The folder changes last, so a relative stdinPath
    // is still resolved against the test's own folder.
    if (!options.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    }

    // The child starts with no blocked signals, whatever the test's threads have blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    // Both arrays must end with a null pointer. They point into strings owned by `args` and
    // `environment`, which outlive the spawn call.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    // Pointers are taken only once `environment` is complete, since adding an entry could move the
    // strings and leave earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The error number is the return value, not errno. A name without a slash is looked up on
    // PATH.
    const int result =
        ::posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent drops the child's ends once the spawn is done. A write end kept open would hide
    // the end of output from Pump, and this read end would let WriteStdin go on succeeding after
    // the child is gone.
    if (inPipe[0] >= 0) ::close(inPipe[0]);
    inFd_ = inPipe[1];
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    if (result != 0) {
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << args[0] << ": " << std::strerror(result);
    }
}

CliProcess::~CliProcess() {
    // Wait sets pid_ to -1 after reaping, so a process id that may since belong to another program
    // is not killed here.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
    CloseStdin();
}

// Loops because a write may take only part of the bytes. False when the child no longer reads, or
// when standard input is not a pipe or was already closed, even for empty `bytes`.
bool CliProcess::WriteStdin(const std::string& bytes) {
    std::size_t done = 0;
    while (inFd_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(inFd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return inFd_ >= 0;
}

// Closing gives the child end of file on its input. The -1 makes a second call, such as the
// destructor's, do nothing.
void CliProcess::CloseStdin() {
    if (inFd_ >= 0) ::close(inFd_);
    inFd_ = -1;
}

bool CliProcess::Pump(int timeoutMs) {
    // poll skips negative descriptors and leaves their revents at 0, so a stream that is already
    // closed needs no special case.
    pollfd entries[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) return false;
    const int ready = ::poll(entries, 2, timeoutMs);
    // An interrupted poll leaves revents at 0, so nothing is read and the caller simply tries
    // again. A timeout also returns true while a stream is open.
    if (ready < 0 && errno != EINTR) return false;
    char buffer[65536];
    int* fds[2] = {&outFd_, &errFd_};
    std::string* into[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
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

// `stream` is out_ or err_ itself and grows with each Pump. The search restarts at `from` every
// time, so a text split between two reads is still found. A match of "port " at offset 13 gives
// 18, which can serve as the next `from`.
std::size_t CliProcess::WaitFor(const std::string& stream, const std::string& text,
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

std::size_t CliProcess::WaitForStdout(const std::string& text, std::size_t from, int timeoutMs) {
    return WaitFor(out_, text, from, timeoutMs);
}

std::size_t CliProcess::WaitForStderr(const std::string& text, std::size_t from, int timeoutMs) {
    return WaitFor(err_, text, from, timeoutMs);
}

void CliProcess::Signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

int CliProcess::Wait(int timeoutMs) {
    if (pid_ <= 0) return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Output is drained before the exit is awaited, since a child blocked on a full pipe could not
    // end.
    while (Clock::now() < deadline && Pump(MillisecondsLeft(deadline))) {
    }
    for (;;) {
        int status = 0;
        // Asked at least once even when the deadline has passed, so a child that has already ended
        // still gives its status. Death by SIGTERM, signal 15, gives 143.
        const int done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return 128 + WTERMSIG(status);
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the child did not end within " << timeoutMs << " ms; killed";
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // The id is free for reuse once reaped, so Signal and the destructor must not use it again.
    pid_ = -1;
    return -1;
}

std::string CliPath() { return LANFILE_CLI_PATH; }
