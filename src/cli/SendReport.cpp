/*
 * Words the results of a send as JSON lines, a closing summary and the texts for an interrupt.
 * InterruptTexts gathers one set of texts: Add appends the lines and objects of each transfer,
 * then Prepare adds the count and hands both strings to send_interrupt. The JSON objects of
 * finished and interrupted transfers come from the same function, so their fields agree.
 */
#include "SendReport.h"

#include <utility>

#include "JsonLine.h"
#include "ProgressDisplay.h"
#include "SendInterrupt.h"

namespace {

std::string Files(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

}  // namespace

std::string JsonResult(const SendTransfer& transfer, bool finished, const std::string& failure) {
    // An unfinished transfer's plain result fields still belong to its sending thread, so for it
    // only the atomic `done` is read and the seconds are given as 0.
    const bool sent = finished && failure.empty();
    JsonLine line;
    line.Add("path", transfer.source->path)
        .Add("name", transfer.nameLine)
        .Add("bytes", sent ? transfer.bytes : transfer.done.load())
        .Add("seconds", finished ? transfer.seconds : 0.0)
        .Add("ok", sent)
        .Add("confirmed", sent && transfer.confirmed);
    if (sent) {
        line.AddNull("error");
    } else {
        line.AddFailure("error", failure);
    }
    return line.Text() + "\n";
}

std::string SummaryLine(const SendTotals& totals, double seconds) {
    const std::size_t sent = totals.sent;
    const std::size_t reported = totals.reported;
    // With 3 sent of 5 reported this gives "3 of 5 files sent, 2 not sent"; skipped sources are in
    // neither number and are added below.
    std::string summary = sent == reported
                              ? Files(sent) + " sent"
                              : std::to_string(sent) + " of " + Files(reported) + " sent, " +
                                    std::to_string(reported - sent) + " not sent";
    if (sent > 0 && !totals.allConfirmed) summary += ", not confirmed";
    if (totals.skipped > 0) summary += ", " + std::to_string(totals.skipped) + " skipped";
    summary += ": " + std::to_string(totals.bytes) + " bytes in " + FormatSeconds(seconds);
    return summary;
}

void InterruptTexts::Add(const SendTransfer& transfer, bool finished) {
    if (transfer.source->kind == SendSource::Kind::kSkipped) return;
    // The transfer's own failure text may be read only once it has finished.
    const std::string failure = finished ? transfer.failure : "interrupted";
    if (!failure.empty()) {
        error_ += FailedLine(transfer.source->path, failure) + "\n";
    } else {
        ++sent_;
        if (!options_.quiet) {
            error_ += SentLine(transfer.source->path, transfer.bytes, transfer.seconds,
                               transfer.confirmed) +
                      "\n";
        }
    }
    if (options_.json) output_ += JsonResult(transfer, finished, failure);
}

void InterruptTexts::Prepare() {
    // For a single file its own line already says everything, so the count needs two or more.
    if (!options_.quiet && reported_ >= 2) {
        error_ += "interrupted: " + std::to_string(sent_) + " of " + Files(reported_) + " sent\n";
    }
    // The moves use up both strings, so each set of texts is built in a new object.
    send_interrupt::Prepare(std::move(error_), std::move(output_));
}
