#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// What the sender shows of each file on standard error. On a terminal: a bar with the bytes
// sent, the rate and the time left, redrawn in place at most kRedrawsPerSecond times a
// second, then replaced by the file's result line. Elsewhere (a pipe, a log file): only the
// result line, one per file. Names are shown through TerminalText. One thread uses it.
class ProgressDisplay {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int kRedrawsPerSecond = 5;

    // `columns` is the terminal's width; the bar's line is cut to fit it.
    ProgressDisplay(std::FILE* out, bool terminal, int columns,
                    Clock clock = &std::chrono::steady_clock::now);

    // Quiet: no bar and no "sent" lines; failures and notes still show.
    void SetQuiet(bool quiet) { quiet_ = quiet; }
    bool Terminal() const { return terminal_; }

    // The file that the next lines are about; nothing is shown yet.
    void NextFile(const std::string& name);
    // Its body of `total` bytes starts to leave: the clock starts and the bar appears.
    void Begin(std::int64_t total);
    void Update(std::int64_t done);
    // SentLine for this file.
    void Sent(std::int64_t bytes, double seconds, bool confirmed = true);
    // FailedLine for this file.
    void Failed(const std::string& text);
    // A line of its own, after clearing the bar.
    void Note(const std::string& text);

  private:
    void Draw();
    void ClearBar();
    void WriteLine(const std::string& line);

    std::FILE* out_;
    bool terminal_;
    int columns_;
    Clock clock_;
    std::string name_;
    std::int64_t total_ = 0;
    std::int64_t done_ = 0;
    std::chrono::steady_clock::time_point start_{};
    std::chrono::steady_clock::time_point lastDraw_{};
    bool barShown_ = false;
    bool quiet_ = false;
};

// "sent NAME: N bytes in T s (R/s)"; "sent, not confirmed NAME: ..." for a transfer whose
// receiver was not asked to confirm it. The name is shown through TerminalText.
std::string SentLine(const std::string& name, std::int64_t bytes, double seconds, bool confirmed);
// "failed NAME: TEXT", both shown through TerminalText.
std::string FailedLine(const std::string& name, const std::string& text);

// "512 B", "1.5 KiB", "12.0 MiB", "1.0 GiB".
std::string FormatBytes(double bytes);
// "0.4 s", "12.0 s".
std::string FormatSeconds(double seconds);
// "0:07", "12:34", "1:02:03"; "--:--" when unknown.
std::string FormatDuration(double seconds);
