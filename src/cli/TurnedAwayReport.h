#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ServerLimits.h"
#include "TurnedAway.h"

// The counting behind TurnedAwayReport, without a clock or a thread of its own: an
// address's first connection turned away is told at once; those that follow within a minute
// of the last line are counted and told in one line when that minute is over. Addresses
// beyond kMostAddresses at once are counted together, so a flood from many addresses costs
// bounded memory too. Not synchronised.
class TurnedAwayCounts {
  public:
    using Time = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds kPeriod{60};
    static constexpr std::size_t kMostAddresses = 1024;

    // The server's limits in force, for the words of the lines.
    void SetLimits(const ServerLimits& limits) { limits_ = limits; }
    // The line to tell now, if this one is not to wait.
    std::optional<std::string> Note(std::uint32_t address, TurnedAway why, Time now);
    // The lines whose minute is over by now (all that are counted, with `all`).
    std::vector<std::string> Due(Time now, bool all = false);
    // When the next counted line falls due; nullopt when nothing is counted.
    std::optional<Time> NextDue() const;

  private:
    static constexpr std::size_t kKinds = 5;
    struct Counted {
        Time told{};
        std::array<std::size_t, kKinds> counts{};
        bool Pending() const;
    };

    std::string Line(const std::string& who, const std::array<std::size_t, kKinds>& counts,
                     bool batch) const;

    ServerLimits limits_;  // a cap of 0: not said yet
    std::map<std::uint32_t, Counted> addresses_;
    std::optional<Counted> others_;  // those beyond kMostAddresses
};

// The connections that the receiving server turned away, or closed before their name line,
// told on one line per address per minute with their counts ("lanfile-cli: turned away
// ADDRESS: ..."), so that a flood cannot fill a log.
//
// Threads: Note from any thread (the listener's); a thread of the report's own tells the
// counted lines when their minute is over; Close, from the controlling thread, tells what is
// still counted and ends that thread. The print function is called under the report's lock.
class TurnedAwayReport {
  public:
    using Print = std::function<void(const std::string& line)>;

    explicit TurnedAwayReport(Print print);
    ~TurnedAwayReport();
    TurnedAwayReport(const TurnedAwayReport&) = delete;
    TurnedAwayReport& operator=(const TurnedAwayReport&) = delete;

    void SetLimits(const ServerLimits& limits);
    void Note(std::uint32_t address, TurnedAway why);
    void Close();

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    TurnedAwayCounts counts_;
    Print print_;
    bool closed_ = false;
    std::thread thread_;
};
