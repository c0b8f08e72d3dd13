/*
 * Holds refused connections down to a few log lines and prints them. Note either gets a line to
 * print at once or only adds to a count; the thread in Run sleeps until NextDue and prints what
 * Due hands over; Close prints the rest and joins that thread. The threads share counts_ and
 * closed_, touched only under mutex_, and lines are printed under it too. Notes that come after
 * Close are dropped.
 */
#include "TurnedAwayReport.h"

#include <numeric>

#include "Ipv4.h"

namespace {

std::string Seconds(int ms) {
    const std::string whole = std::to_string(ms / 1000);
    if (ms % 1000 == 0) return whole;
    // Adding 1000 keeps the fraction's leading zeros: 1050 ms gives 1050, cut to "050" and trimmed
    // to "05", so "1.05". The trim always meets a nonzero digit, since a zero remainder has
    // already returned.
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    return whole + "." + fraction;
}

}  // namespace

bool TurnedAwayCounts::Counted::Pending() const {
    for (const std::size_t count : counts) {
        if (count != 0) return true;
    }
    return false;
}

std::string TurnedAwayCounts::Line(const std::string& who,
                                   const std::array<std::size_t, kKinds>& counts,
                                   bool batch) const {
    // Indexed by the numeric value of TurnedAway, so the order must match that enum.
    const std::string kinds[kKinds] = {
        "over its share of " + std::to_string(limits_.maxPerAddress),
        "over the cap of " + std::to_string(limits_.maxConnections),
        "evicted for newer ones before their name line",
        "without a name line within " + Seconds(limits_.lineTimeoutMs) + " s",
        "with no descriptor left",
    };
    const std::size_t total = std::accumulate(counts.begin(), counts.end(), std::size_t{0});
    std::string line = "lanfile-cli: turned away " + who + ": " + std::to_string(total) +
                       (total == 1 ? " connection" : " connections");
    if (batch) line += " in the last minute";
    std::vector<std::size_t> present;
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
        if (counts[kind] != 0) present.push_back(kind);
    }
    // A single kind needs no breakdown; with two, the total comes first and each kind's count
    // follows in brackets, as in 3 (2 of one, 1 of the other).
    if (present.size() == 1) return line + " " + kinds[present.front()];
    line += " (";
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (i > 0) line += ", ";
        line += std::to_string(counts[present[i]]) + " " + kinds[present[i]];
    }
    return line + ")";
}

std::optional<std::string> TurnedAwayCounts::Note(std::uint32_t address, TurnedAway why, Time now) {
    const auto kind = static_cast<std::size_t>(why);
    auto found = addresses_.find(address);
    // A full table takes no new address. The shared entry's minute starts at its first connection,
    // which is counted, not told at once.
    if (found == addresses_.end() && addresses_.size() >= kMostAddresses) {
        if (!others_) others_ = Counted{now, {}};
        ++others_->counts[kind];
        return std::nullopt;
    }
    if (found == addresses_.end()) {
        found = addresses_.emplace(address, Counted{now, {}}).first;
        // Before the server has said its limits (it is just starting), there are no words
        // for them yet: counted, and told with the minute's line.
        if (limits_.maxConnections == 0) {
            ++found->second.counts[kind];
            return std::nullopt;
        }
    } else if (found->second.Pending() || now - found->second.told < kPeriod) {
        // While counts are waiting, even a connection after the minute joins them, so that Due
        // tells them together.
        ++found->second.counts[kind];
        return std::nullopt;
    }
    found->second.told = now;
    std::array<std::size_t, kKinds> one{};
    one[kind] = 1;
    return Line(Ipv4Text(address), one, false);
}

std::vector<std::string> TurnedAwayCounts::Due(Time now, bool all) {
    std::vector<std::string> lines;
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        Counted& counted = it->second;
        const bool over = now - counted.told >= kPeriod;
        if (counted.Pending() && (over || all)) {
            lines.push_back(Line(Ipv4Text(it->first), counted.counts, true));
            // Telling a batch starts a new minute, so a steady flood gives one line a minute per
            // address.
            counted.counts = {};
            counted.told = now;
            ++it;
        } else if (over) {
            it = addresses_.erase(it);  // quiet for a minute: its next one is told at once
        } else {
            ++it;
        }
    }
    if (others_ && (all || now - others_->told >= kPeriod)) {
        lines.push_back(Line("other addresses", others_->counts, true));
        others_.reset();
    }
    return lines;
}

// Entries with nothing counted set a deadline too, since Due must run then to erase them and free
// their places.
std::optional<TurnedAwayCounts::Time> TurnedAwayCounts::NextDue() const {
    std::optional<Time> next;
    const auto consider = [&](const Counted& counted) {
        if (!next || counted.told + kPeriod < *next) next = counted.told + kPeriod;
    };
    for (const auto& [address, counted] : addresses_) consider(counted);
    if (others_) consider(*others_);
    return next;
}

TurnedAwayReport::TurnedAwayReport(Print print) : print_(std::move(print)) {
    // Started in the body, when the members Run uses are already built.
    thread_ = std::thread([this] { Run(); });
}

TurnedAwayReport::~TurnedAwayReport() { Close(); }

void TurnedAwayReport::SetLimits(const ServerLimits& limits) {
    const std::lock_guard lock(mutex_);
    counts_.SetLimits(limits);
}

void TurnedAwayReport::Note(std::uint32_t address, TurnedAway why) {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    const auto line = counts_.Note(address, why, std::chrono::steady_clock::now());
    if (line) print_(*line);
    // Run may be waiting without a deadline, which the first entry now gives it.
    changed_.notify_one();
}

void TurnedAwayReport::Close() {
    {
        const std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        for (const std::string& line : counts_.Due(std::chrono::steady_clock::now(), true)) {
            print_(line);
        }
        changed_.notify_one();
    }
    // Joined outside the lock, because Run must take it again to leave its wait and see closed_.
    if (thread_.joinable()) thread_.join();
}

void TurnedAwayReport::Run() {
    std::unique_lock lock(mutex_);
    while (!closed_) {
        for (const std::string& line : counts_.Due(std::chrono::steady_clock::now())) {
            print_(line);
        }
        const auto next = counts_.NextDue();
        if (next) {
            changed_.wait_until(lock, *next);
        } else {
            changed_.wait(lock);
        }
    }
}
