#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The full path of a program on PATH (on POSIX also in /usr/sbin or /sbin; on Windows with
// ".exe" after the name); empty when there is none.
std::string FindProgram(const std::string& name);

// How a child process starts. (Outside the class, so that it can be a default argument.)
struct ChildOptions {
    std::string stdinPath;   // empty: /dev/null
    bool stdinPipe = false;  // standard input from a pipe that WriteStdin feeds
    // Where standard output and error go: a file (one file for both when the paths are
    // equal), "/dev/null", or, when empty, into memory (Out(), Err()).
    std::string stdoutPath;
    std::string stderrPath;
    bool stderrIsTerminal = false;         // standard error into memory from a terminal, 80 wide
    std::string workingFolder;             // empty: the test's own
    std::vector<std::string> environment;  // replace inherited entries of the same name
    int keepFd = -1;  // a descriptor the child keeps under its number (POSIX only)
};

// Standard output and error into the given files (or "/dev/null").
ChildOptions OutputTo(std::string stdoutPath, std::string stderrPath);

// One child program with bounded waits, for the tests that run our programs and the tools
// beside them. It runs in a process group of its own (on Windows: a job) and is killed
// should the test process die; the destructor ends it (SIGTERM, then SIGKILL; on Windows it
// is terminated) and reaps it, so that a failed assertion leaves nothing behind. It starts
// with no signals blocked, whatever the test's threads have blocked. Each system's own in
// posix/ and windows/.
class ChildProcess {
  public:
    using Options = ChildOptions;

    ChildProcess() = default;
    // Starts at once; a child that cannot start is a test failure.
    explicit ChildProcess(const std::vector<std::string>& argv, const Options& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when it cannot start.
    bool Start(const std::vector<std::string>& argv, const Options& options = {});
    bool Running();
    // Waits at most timeoutMs for the end, reading its output meanwhile; true, with the exit
    // status (128 + N for signal N), once it has ended.
    bool WaitExit(int timeoutMs, int* status = nullptr);
    // Waits for the end: the exit status, 128 + N for signal N, or -1 when the child did not
    // end in time (a test failure; it is killed then).
    int Wait(int timeoutMs = 60000);
    // Ends it: SIGTERM, at most graceMs, then SIGKILL (on Windows: terminated at once, with
    // status 1). Returns the exit status.
    int Stop(int graceMs = 3000);
    // POSIX: sends the signal. Windows has no signals: a console program's Ctrl+Break goes
    // to the child's own console group instead, whatever the number.
    void Signal(int signal);
    int Pid() const { return pid_; }
    // Writes into the standard input pipe (Options::stdinPipe); false when the child is gone.
    bool WriteStdin(const std::string& bytes);
    void CloseStdin();

    // Reads output until standard output (or error) holds `text` at `from` or later; the
    // offset just after it, or npos on time-out or when the child closed its output first.
    std::size_t WaitForStdout(const std::string& text, std::size_t from = 0, int timeoutMs = 20000);
    std::size_t WaitForStderr(const std::string& text, std::size_t from = 0, int timeoutMs = 20000);
    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

  private:
    // Reads what is there within timeoutMs; false once both captured streams are closed.
    bool Pump(int timeoutMs);
    std::size_t WaitFor(const std::string& stream, const std::string& text, std::size_t from,
                        int timeoutMs);

    int pid_ = -1;
    int status_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int inFd_ = -1;
    // Windows: the process's handle, and the job that ends what it started with it.
    void* process_ = nullptr;
    void* job_ = nullptr;
    std::string out_;
    std::string err_;
};
