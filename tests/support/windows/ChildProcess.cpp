// ChildProcess on Windows: CreateProcessW with its standard handles on files or pipes, in a
// job that ends with the test process (and ends what the child started).
#include "ChildProcess.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

// A deadline that has passed gives 0, with which Pump looks once without waiting.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The first conversion just measures and the second fills. Empty text returns early because
// MultiByteToWideChar refuses a length of 0.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          size);
    return wide;
}

// One argument quoted so that CommandLineToArgvW and the C runtime read it back unchanged:
// backslashes double only before a quote.
std::wstring Quoted(const std::wstring& argument) {
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: one
        // backslash and a quote are written as three backslashes and the quote. Before other
        // characters they stay as they are, so C:\a b keeps its single one.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// The inherited environment with the extra entries replacing those of the same name, as one
// block of NUL-ended entries.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
    std::vector<std::wstring> mine;
    for (const std::string& entry : extra) mine.push_back(Wide(entry));
    std::wstring block;
    wchar_t* inherited = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = inherited; entry != nullptr && *entry != L'\0';
         entry += std::wcslen(entry) + 1) {
        const std::wstring text(entry);
        // Entries such as "=C:=C:\\" name a drive's folder; their name starts after the '='.
        const std::wstring name = text.substr(0, text.find(L'=', 1) + 1);
        bool replaced = false;
        // Windows ignores case in these names, so an extra PATH=x replaces an inherited Path=y.
        // For "=C:=C:\dir" the search from position 1 finds the '=' at 3, and the compared name is
        // "=C:=".
        for (const std::wstring& own : mine)
            replaced |= _wcsnicmp(own.c_str(), name.c_str(), name.size()) == 0;
        if (!replaced) block += text + L'\0';
    }
    if (inherited != nullptr) ::FreeEnvironmentStringsW(inherited);
    for (const std::wstring& own : mine) block += own + L'\0';
    // One more NUL after the last entry's own marks the end of the block.
    return block + L'\0';
}

// A handle the child inherits, on a file (or the null device for "/dev/null").
HANDLE InheritedFile(const std::string& path, bool write) {
    // TRUE makes the handle inheritable; without it the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::wstring name = path == "/dev/null" ? L"NUL" : Wide(path);
    // Writing starts with an emptied file, reading needs an existing one. The sharing flags let
    // the test open the file while the child has it. Failure gives INVALID_HANDLE_VALUE, which
    // Start checks for.
    return ::CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A pipe whose child end is inherited and whose parent end is not.
bool MakePipe(HANDLE& parent, HANDLE& child, bool childWrites) {
    // CreatePipe makes both ends inheritable, so the parent's end is taken back below. A child
    // holding a copy of its input's writing end would never see that input end.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 1 << 16)) return false;
    parent = childWrites ? read : write;
    child = childWrites ? write : read;
    ::SetHandleInformation(parent, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Both forms of "no handle" occur here: nullptr for an unused stream, INVALID_HANDLE_VALUE from a
// failed CreateFileW.
void CloseIfOpen(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
}

// The handles are kept in the class's int fields as the values Windows gives them, which fit.
HANDLE AsHandle(int fd) {
    // The fields use -1 for a closed stream; it becomes nullptr, which CloseIfOpen ignores.
    return fd < 0 ? nullptr : reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd));
}
int AsInt(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

}  // namespace

// In each folder the plain name is tried before the one with .exe: for "tool", C:\bin\tool and
// then C:\bin\tool.exe. Folders of that name are passed over.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ';');) {
        for (const std::string& candidate : {dir + "\\" + name, dir + "\\" + name + ".exe"}) {
            const DWORD attributes = ::GetFileAttributesW(Wide(candidate).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                return candidate;
            }
        }
    }
    return {};
}

// With the same non-empty path twice, Start duplicates one handle, so both streams share a write
// position and do not overwrite each other.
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
    // Stop still pumps the output handles, so they are closed after it. Closing the job comes last
    // and ends whatever the child has left running.
    if (process_ != nullptr) Stop(2000);
    CloseIfOpen(AsHandle(outFd_));
    CloseIfOpen(AsHandle(errFd_));
    CloseStdin();
    CloseIfOpen(process_);
    CloseIfOpen(job_);
}

bool ChildProcess::WriteStdin(const std::string& bytes) {
    std::size_t done = 0;
    while (inFd_ >= 0 && done < bytes.size()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so the bytes go in pieces of at most 1 MiB: 2.5 MiB
        // needs at least three writes.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!::WriteFile(AsHandle(inFd_), bytes.data() + done, chunk, &written, nullptr) ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return inFd_ >= 0;
}

// This is how the child learns that its input has ended. The field becomes -1, so a second call
// does nothing.
void ChildProcess::CloseStdin() {
    CloseIfOpen(AsHandle(inFd_));
    inFd_ = -1;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const Options& options) {
    HANDLE parentOut = nullptr, childOut = nullptr;
    HANDLE parentErr = nullptr, childErr = nullptr;
    HANDLE parentIn = nullptr, childIn = nullptr;
    // Failures are gathered here rather than returned at once, so that the handles opened so far
    // all reach the closing further down.
    bool ok = true;
    if (options.stdoutPath.empty()) {
        ok &= MakePipe(parentOut, childOut, true);
    } else {
        childOut = InheritedFile(options.stdoutPath, true);
    }
    // No pseudo-terminal here: a "terminal" standard error is a pipe as well.
    if (options.stderrPath.empty()) {
        // Tested before the paths are compared: with both empty, each stream gets a pipe of its
        // own.
        ok &= MakePipe(parentErr, childErr, true);
    } else if (options.stderrPath == options.stdoutPath) {
        ::DuplicateHandle(::GetCurrentProcess(), childOut, ::GetCurrentProcess(), &childErr, 0,
                          TRUE, DUPLICATE_SAME_ACCESS);
    } else {
        childErr = InheritedFile(options.stderrPath, true);
    }
    if (options.stdinPipe) {
        ok &= MakePipe(parentIn, childIn, false);
    } else {
        childIn = InheritedFile(options.stdinPath.empty() ? "/dev/null" : options.stdinPath, false);
    }

    // Not const, because CreateProcessW may write into the command line it is given.
    std::wstring commandLine;
    for (const std::string& argument : argv) {
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(argument));
    }
    std::wstring environment = EnvironmentBlock(options.environment);
    const std::wstring folder = Wide(options.workingFolder);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childErr;
    PROCESS_INFORMATION started{};
    // The environment block is wide text, hence the Unicode flag. The new process group lets
    // Signal address this child alone. Suspended, the child cannot start anything before it is in
    // the job, which would otherwise miss such a process.
    ok = ok && childIn != INVALID_HANDLE_VALUE && childOut != INVALID_HANDLE_VALUE &&
         childErr != INVALID_HANDLE_VALUE &&
         ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED,
                          environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup,
                          &started);
    // The child has its own copies now. With these left open, Pump would never find the pipes
    // closed.
    for (HANDLE handle : {childOut, childErr, childIn}) CloseIfOpen(handle);
    CloseStdin();
    // Stored even when the start failed, so that the destructor closes them.
    outFd_ = parentOut != nullptr ? AsInt(parentOut) : -1;
    errFd_ = parentErr != nullptr ? AsInt(parentErr) : -1;
    inFd_ = parentIn != nullptr ? AsInt(parentIn) : -1;
    if (!ok) return false;

    // The job ends the child, and what it starts, once the test process's handle on it goes.
    job_ = ::CreateJobObjectW(nullptr, nullptr);
    // KILL_ON_JOB_CLOSE ties the job's processes to job_: they end when its last handle is closed,
    // even if the test process dies without running destructors.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    ::AssignProcessToJobObject(job_, started.hProcess);
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    process_ = started.hProcess;
    pid_ = static_cast<int>(started.dwProcessId);
    status_ = -1;
    return true;
}

// The first call after the end takes the exit code and closes the handle; later calls return false
// and leave status_ alone. The job stays open, so processes the child started may run on until the
// destructor.
bool ChildProcess::Running() {
    if (process_ == nullptr) return false;
    if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) return true;
    DWORD code = 0;
    status_ = ::GetExitCodeProcess(process_, &code) ? static_cast<int>(code) : -1;
    ::CloseHandle(process_);
    process_ = nullptr;
    pid_ = -1;
    return false;
}

// False leaves the child running. Reading the last output uses what remains of the same timeout,
// so with timeoutMs 0 it is skipped.
bool ChildProcess::WaitExit(int timeoutMs, int* status) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (Clock::now() > deadline) return false;
        // Read while waiting: a child whose pipe is full would never end.
        Pump(5);
    }
    // What it wrote last, unless something it started keeps the streams open.
    while (Clock::now() < deadline && Pump(MillisecondsLeft(deadline))) {
    }
    if (status != nullptr) *status = status_;
    return true;
}

// A child that is too slow is a test failure, is killed, and gives -1 whatever its status then is.
int ChildProcess::Wait(int timeoutMs) {
    int status = -1;
    if (WaitExit(timeoutMs, &status)) return status;
    ADD_FAILURE() << "the child did not end within " << timeoutMs << " ms; killed";
    Stop(0);
    return -1;
}

// There is no gentle step here, so the grace time goes unused: the whole job is ended at once with
// exit code 1. The wait afterwards lets the end take effect and collects the status and the last
// output.
int ChildProcess::Stop(int /*graceMs*/) {
    if (!Running()) return status_;
    ::TerminateJobObject(job_, 1);
    WaitExit(10000);
    return status_;
}

// Whatever the signal, the child gets CTRL_BREAK. Its process id also names its group, since Start
// created it with a new one.
void ChildProcess::Signal(int /*signal*/) {
    if (pid_ > 0) ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_));
}

// Returns as soon as a round has read something or found a closed stream, otherwise at the
// timeout. True means that a stream is still open, not that data came.
bool ChildProcess::Pump(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int* fds[2] = {&outFd_, &errFd_};
    std::string* into[2] = {&out_, &err_};
    for (;;) {
        if (outFd_ < 0 && errFd_ < 0) return false;
        bool read = false;
        for (int i = 0; i < 2; ++i) {
            if (*fds[i] < 0) continue;
            DWORD available = 0;
            // Peeking comes first because ReadFile on an empty pipe would block, and the other
            // stream would then go unread.
            if (!::PeekNamedPipe(AsHandle(*fds[i]), nullptr, 0, nullptr, &available, nullptr)) {
                // The child's end has closed.
                ::CloseHandle(AsHandle(*fds[i]));
                *fds[i] = -1;
                // A close counts as news, so the call returns at once, with false if the other
                // stream is closed too.
                read = true;
                continue;
            }
            if (available == 0) continue;
            char buffer[65536];
            DWORD n = 0;
            // Asks for no more than is there, so it does not wait; anything beyond 65536 bytes is
            // left for the next call.
            if (::ReadFile(AsHandle(*fds[i]), buffer, std::min<DWORD>(available, sizeof buffer), &n,
                           nullptr)) {
                into[i]->append(buffer, n);
                read = true;
            }
        }
        if (read) return outFd_ >= 0 || errFd_ >= 0;
        if (Clock::now() >= deadline) return true;
        // Anonymous pipes have no wait of their own: look again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// `stream` is out_ or err_, which Pump extends between searches. Text already there is found even
// with timeoutMs 0. The result is the position after the text, so passing it as the next `from`
// finds the following occurrence; npos means that the time or the streams ended first.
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
