#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// What the receiver shows while it runs, from any connection thread: result lines, and on
// a terminal one bar per running transfer (its name, the bytes stored of the announced
// size, the rate), kept below the lines and redrawn at most kRedrawsPerSecond times a
// second. Each line is written whole under the lock. A closed screen shows nothing more: a
// connection thread may outlive the server's stop wait, so the handlers share the screen.
class ReceiveScreen {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int kRedrawsPerSecond = 5;
    static constexpr std::size_t kMostBars = 8;

    // `bars` is where the bars go (standard error) when `terminal`; `columns` its width.
    ReceiveScreen(std::FILE* bars, bool terminal, int columns,
                  Clock clock = &std::chrono::steady_clock::now);

    // A transfer whose name line has come; its bar shows once its size is known.
    int Begin(const std::string& name);
    void Announce(int transfer, std::int64_t size);
    void Progress(int transfer, std::int64_t stored);
    void End(int transfer);
    // A line of its own on `to`, above the bars.
    void Line(std::FILE* to, const std::string& text);
    void Close();

  private:
    struct Bar {
        std::string name;
        bool announced = false;
        std::int64_t size = 0;
        std::int64_t stored = 0;
        std::chrono::steady_clock::time_point start{};
    };

    void EraseLocked();
    void DrawLocked();

    std::mutex mutex_;
    std::FILE* bars_;
    const bool terminal_;
    const int columns_;
    Clock clock_;
    std::map<int, Bar> running_;
    int next_ = 0;
    int drawn_ = 0;  // bar lines on the screen below the cursor's row
    std::chrono::steady_clock::time_point lastDraw_{};
    bool closed_ = false;
};
