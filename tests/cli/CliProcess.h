#pragma once

#include <string>
#include <vector>

// A child program with its standard output and standard error read into memory, for the
// tests of the command-line program and of netcat beside it. Every wait is bounded; the
// destructor kills and reaps a child that is still running, so a failed assertion leaves
// nothing behind.
class CliProcess {
  public:
    struct Options {
        std::string stdinPath;          // empty: /dev/null
        std::string workingFolder;      // empty: the test's own
        bool stderrIsTerminal = false;  // standard error on a pseudo-terminal of 80 columns
    };

    explicit CliProcess(const std::vector<std::string>& args) : CliProcess(args, Options{}) {}
    CliProcess(const std::vector<std::string>& args, const Options& options);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Reads output until standard output (or error) holds `text` at `from` or later; the
    // offset just after it, or npos on time-out or when the child closed its output first.
    std::size_t WaitForStdout(const std::string& text, std::size_t from = 0, int timeoutMs = 20000);
    std::size_t WaitForStderr(const std::string& text, std::size_t from = 0, int timeoutMs = 20000);
    void Signal(int signal);
    // Waits for the end, reading all output: the exit status, 128 + N for signal N, or -1
    // when the child did not end in time (it is killed then).
    int Wait(int timeoutMs = 60000);

    int Pid() const { return pid_; }
    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

  private:
    // Reads what is there within timeoutMs; false once both streams are closed.
    bool Pump(int timeoutMs);
    std::size_t WaitFor(const std::string& stream, const std::string& text, std::size_t from,
                        int timeoutMs);

    int pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
};

// The full path of a program found on PATH; empty when it is missing.
std::string FindProgram(const std::string& name);

// The path of the lanfile-cli executable under test.
std::string CliPath();
