/*
 * Turns byte counts and times into text and keeps one progress line up to date for the file being
 * sent. NextFile sets the name, Begin starts the clock the rate is measured from, and Update
 * stores the count and redraws when enough time has passed. Result lines and notes go through
 * WriteLine, which first erases a bar that is on screen. The bar is written without a newline, so
 * the cursor stays on its row for the next redraw or erase.
 */
#include "ProgressDisplay.h"

#include <algorithm>
#include <cmath>

#include "ConsoleText.h"
#include "TerminalText.h"

namespace {

constexpr int kBarWidth = 20;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

std::string FormatBytes(double bytes) {
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return Fixed(bytes, 0) + " B";
    int unit = -1;
    // The unit starts at -1 so that the first division lands on KiB: 1536 becomes 1.5 with index
    // 0. Stopping at index 3 keeps the array access in range, so larger values stay in TiB.
    while (bytes >= 1024 && unit < 3) {
        bytes /= 1024;
        ++unit;
    }
    return Fixed(bytes, 1) + " " + kUnits[unit];
}

std::string FormatSeconds(double seconds) { return Fixed(seconds, 1) + " s"; }

std::string FormatDuration(double seconds) {
    // Checked before rounding, since llround has no defined result for infinity or NaN. Draw
    // passes -1 when it has no rate; anything above 100 hours is shown as unknown too.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 360000) return "--:--";
    const auto total = static_cast<long long>(std::llround(seconds));
    const long long h = total / 3600;
    // 3723 seconds give h = 1, m = 62 % 60 = 2 and s = 3, printed as 1:02:03.
    const long long m = total / 60 % 60;
    const long long s = total % 60;
    char text[64];
    if (h > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", h, m, s);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", m, s);
    }
    return text;
}

// The floor of 20 columns keeps columns_ - 1 positive, which Draw needs before it casts to an
// unsigned size.
ProgressDisplay::ProgressDisplay(std::FILE* out, bool terminal, int columns, Clock clock)
    : out_(out), terminal_(terminal), columns_(std::max(columns, 20)), clock_(std::move(clock)) {}

void ProgressDisplay::NextFile(const std::string& name) {
    name_ = name;
    total_ = 0;
    done_ = 0;
    start_ = clock_();
}

void ProgressDisplay::Begin(std::int64_t total) {
    total_ = total;
    done_ = 0;
    start_ = clock_();
    if (terminal_ && !quiet_) Draw();
}

void ProgressDisplay::Update(std::int64_t done) {
    done_ = done;
    if (!terminal_ || quiet_) return;
    // At five redraws a second this skips a draw within 200 ms of the last one. done_ is already
    // stored, so the next draw shows the newest count.
    if (clock_() - lastDraw_ < std::chrono::milliseconds(1000 / kRedrawsPerSecond)) return;
    Draw();
}

void ProgressDisplay::Draw() {
    const auto now = clock_();
    lastDraw_ = now;
    const double elapsed = Seconds(now - start_);
    const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0;
    // An empty file counts as complete, which also avoids dividing by zero. The clamp keeps filled
    // between 0 and kBarWidth, so neither string length below can go negative.
    const double fraction =
        total_ > 0 ? std::clamp(static_cast<double>(done_) / static_cast<double>(total_), 0.0, 1.0)
                   : 1.0;
    const auto filled = static_cast<int>(fraction * kBarWidth);
    const double left = rate > 0 ? static_cast<double>(total_ - done_) / rate : -1;

    std::string bar = " [" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
                      Fixed(fraction * 100, 0) + "% " + FormatBytes(static_cast<double>(done_)) +
                      " / " + FormatBytes(static_cast<double>(total_)) + "  " + FormatBytes(rate) +
                      "/s  " + FormatDuration(left) + " left";
    // The line must never wrap, or the next redraw would start on the wrong row.
    const auto room = static_cast<std::size_t>(columns_ - 1);
    // The name gets only the columns the figures leave over; if they leave none, it is dropped and
    // the second cut shortens the figures themselves.
    const std::size_t barColumns = DisplayColumns(bar);
    const std::string name =
        barColumns < room ? CutToColumns(TerminalText(name_), room - barColumns) : std::string();
    const std::string line = CutToColumns(name + bar, room);
    // Return to the row's start and erase it, so a shorter line leaves no tail of the longer one
    // before.
    WriteConsoleText(out_, "\r\033[K" + line);
    std::fflush(out_);
    barShown_ = true;
}

void ProgressDisplay::ClearBar() {
    // Without a terminal no bar is ever drawn, so this return also keeps escape sequences out of
    // pipes and log files.
    if (!barShown_) return;
    WriteConsoleText(out_, "\r\033[K");
    barShown_ = false;
}

void ProgressDisplay::WriteLine(const std::string& line) {
    ClearBar();
    WriteConsoleText(out_, line + "\n");
    std::fflush(out_);
}

std::string SentLine(const std::string& name, std::int64_t bytes, double seconds, bool confirmed) {
    std::string line = (confirmed ? "sent " : "sent, not confirmed ") + TerminalText(name) + ": " +
                       std::to_string(bytes) + " bytes in " + FormatSeconds(seconds);
    if (seconds > 0) line += " (" + FormatBytes(static_cast<double>(bytes) / seconds) + "/s)";
    return line;
}

std::string FailedLine(const std::string& name, const std::string& text) {
    return "failed " + TerminalText(name) + ": " + TerminalText(text);
}

void ProgressDisplay::Sent(std::int64_t bytes, double seconds, bool confirmed) {
    if (quiet_) return;
    WriteLine(SentLine(name_, bytes, seconds, confirmed));
}

void ProgressDisplay::Failed(const std::string& text) { WriteLine(FailedLine(name_, text)); }

void ProgressDisplay::Note(const std::string& text) { WriteLine(TerminalText(text)); }
