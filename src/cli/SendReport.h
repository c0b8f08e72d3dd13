#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "SendCommand.h"
#include "SendTransfer.h"

// How a send words its results beyond the display's lines: the --json objects, the summary
// line, and what Ctrl+C leaves.

// A transfer's JSON object with its line end: a finished one's result, or, for one still on
// its way, `failure` with what it has sent so far, which is all that another thread may read
// of it then.
std::string JsonResult(const SendTransfer& transfer, bool finished, const std::string& failure);

// What the send has done when it ends.
struct SendTotals {
    std::size_t sent = 0;
    std::size_t reported = 0;  // the sources that end in a result line: all but the skipped
    std::size_t skipped = 0;
    std::int64_t bytes = 0;
    bool allConfirmed = true;
};
// "3 files sent: 12 bytes in 0.1 s", "1 of 2 files sent, 1 not sent, not confirmed, ...".
std::string SummaryLine(const SendTotals& totals, double seconds);

// The texts that Ctrl+C would leave now: the bar's line ended, the lines of every transfer
// begun and not yet shown (those in flight as not sent, "interrupted"), with --json their
// objects, and the count of what went.
class InterruptTexts {
  public:
    // `clearBar` ends the bar's line; `sentSoFar` of `reported` files are shown as sent.
    InterruptTexts(const SendOptions& options, const std::string& clearBar, std::size_t sentSoFar,
                   std::size_t reported)
        : options_(options), error_(clearBar), sent_(sentSoFar), reported_(reported) {}

    void Add(const SendTransfer& transfer, bool finished);
    // Hands the texts to the interrupt.
    void Prepare();

  private:
    const SendOptions& options_;
    std::string error_;
    std::string output_;
    std::size_t sent_;
    std::size_t reported_;
};
