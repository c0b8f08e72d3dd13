/*
 * Keeps a block of progress bars at the bottom of the terminal while result lines scroll above it.
 * Begin hands out an id, and Announce, Progress and End use it to find the transfer again. Each
 * change erases the whole block and draws it anew under one mutex, with drawn_ carrying the number
 * of rows from one draw to the next erase.
 */
#include "ReceiveScreen.h"

#include <algorithm>

#include "ConsoleText.h"
#include "ProgressDisplay.h"
#include "TerminalText.h"

ReceiveScreen::ReceiveScreen(std::FILE* bars, bool terminal, int columns, Clock clock)
    : bars_(bars), terminal_(terminal), columns_(std::max(columns, 20)), clock_(std::move(clock)) {}

int ReceiveScreen::Begin(const std::string& name) {
    const std::lock_guard lock(mutex_);
    const int id = next_++;
    running_[id].name = TerminalText(name);
    return id;
}

void ReceiveScreen::Announce(int transfer, std::int64_t size) {
    const std::lock_guard lock(mutex_);
    const auto bar = running_.find(transfer);
    // An id that has ended or was never given out, such as -1, is ignored.
    if (bar == running_.end()) return;
    bar->second.announced = true;
    bar->second.size = size;
    bar->second.start = clock_();
    if (!terminal_ || closed_) return;
    EraseLocked();
    DrawLocked();
}

void ReceiveScreen::Progress(int transfer, std::int64_t stored) {
    const std::lock_guard lock(mutex_);
    const auto bar = running_.find(transfer);
    if (bar == running_.end()) return;
    bar->second.stored = stored;
    if (!terminal_ || closed_) return;
    // The count is stored before this check, so a skipped redraw loses nothing; the next draw
    // picks it up.
    if (clock_() - lastDraw_ < std::chrono::milliseconds(1000 / kRedrawsPerSecond)) return;
    EraseLocked();
    DrawLocked();
}

void ReceiveScreen::End(int transfer) {
    const std::lock_guard lock(mutex_);
    // Erasing from the map comes first, so the entry goes even when nothing is drawn, and a second
    // End for the same id does nothing.
    if (running_.erase(transfer) == 0 || !terminal_ || closed_) return;
    EraseLocked();
    DrawLocked();
}

void ReceiveScreen::Line(std::FILE* to, const std::string& text) {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    // The bars must go before the line is written, or it would land below them and the next erase
    // would wipe it.
    if (terminal_) EraseLocked();
    WriteConsoleText(to, text + "\n");
    std::fflush(to);
    if (terminal_) DrawLocked();
}

void ReceiveScreen::Close() {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    if (terminal_) EraseLocked();
    closed_ = true;
}

void ReceiveScreen::EraseLocked() {
    if (drawn_ == 0) return;
    // Moves up drawn_ rows, to the first column, and clears to the end of the screen. This relies
    // on the cursor resting just below the block, as each bar ends in a newline.
    WriteConsoleText(bars_, "\033[" + std::to_string(drawn_) + "A\r\033[J");
    std::fflush(bars_);
    drawn_ = 0;
}

void ReceiveScreen::DrawLocked() {
    const auto now = clock_();
    lastDraw_ = now;
    // A line must never wrap, or the next erase would miss a row.
    const auto room = static_cast<std::size_t>(columns_ - 1);
    std::size_t shown = 0;
    std::size_t waiting = 0;
    for (const auto& [id, bar] : running_) {
        if (!bar.announced) continue;
        // The map is ordered by id, so the earliest transfers keep their bars. With 11 announced,
        // 8 are drawn, "and 3 more" follows, and drawn_ ends at 9.
        if (shown == kMostBars) {
            ++waiting;
            continue;
        }
        const double elapsed = std::chrono::duration<double>(now - bar.start).count();
        const double rate = elapsed > 0 ? static_cast<double>(bar.stored) / elapsed : 0;
        const std::string figures =
            "  " + FormatBytes(static_cast<double>(bar.stored)) + " / " +
            FormatBytes(static_cast<double>(std::max<std::int64_t>(bar.size, 0))) + "  " +
            FormatBytes(rate) + "/s";
        const std::size_t figureColumns = DisplayColumns(figures);
        const std::string name =
            figureColumns < room ? CutToColumns(bar.name, room - figureColumns) : std::string();
        WriteConsoleText(bars_, CutToColumns(name + figures, room) + "\n");
        ++shown;
        ++drawn_;
    }
    if (waiting > 0) {
        WriteConsoleText(bars_, "and " + std::to_string(waiting) + " more\n");
        ++drawn_;
    }
    std::fflush(bars_);
}
