/*
 * Runs the send command from the given host name to the exit status. It resolves the peer, expands
 * the arguments into sources, plans the transfers and hands them to a pool of threads. The calling
 * thread then walks the transfers in plan order, showing and reporting one at a time, even when
 * later ones run or finish meanwhile. Before the display moves on, it also refreshes the texts to
 * be shown on an interrupt.
 */
#include "SendCommand.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>

#include "ConsoleText.h"
#include "PeerLookup.h"
#include "SendInterrupt.h"
#include "SendPlan.h"
#include "SendReport.h"
#include "SendSources.h"
#include "SendTransfer.h"
#include "SourceSender.h"
#include "TransferPool.h"

int RunSend(const SendOptions& given, ProgressDisplay& display, std::FILE* jsonOut,
            const FileOpener& openFile) {
    using Clock = std::chrono::steady_clock;
    // A name that is no address may be a peer's instance name.
    SendOptions options = given;
    SendTarget target;
    std::string why;
    if (!ResolvePeerName(given.host, given.port, given.portGiven, &target, &why)) {
        display.Note("lanfile-cli: " + why);
        return 1;
    }
    options.host = target.host;
    options.port = target.port;

    const std::vector<SendSource> sources =
        ExpandSendArguments(options.files, options.recursive, options.followLinks);
    std::vector<SendTransfer> transfers = PlanTransfers(sources, options);
    SendTotals totals;
    // Skipped sources stay out of reported, so they affect neither the thread count nor the exit
    // status.
    for (const SendSource& source : sources) {
        if (source.kind == SendSource::Kind::kSkipped) {
            ++totals.skipped;
        } else {
            ++totals.reported;
        }
    }
    // Checked before the pool exists, so a clash of names ends the command with nothing sent.
    const std::vector<std::string> collisions = SameNameRefusals(transfers);
    if (!collisions.empty()) {
        for (const std::string& refusal : collisions) display.Note("lanfile-cli: " + refusal);
        return 1;
    }
    ResolveOnce(given.host, options, display);

    const auto start = Clock::now();
    const std::string clearBar = display.Terminal() ? "\r\033[K" : "";
    // The pool gets this by reference, so it is declared first and destroyed after the pool.
    const SourceSender sender(options, openFile);
    // No more threads than files to send, but at least one: parallel 4 with 2 files gives 2, and
    // with no files 1.
    const auto threads = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(std::clamp(options.parallel, 1, SendOptions::kMaxParallel)),
        std::max<std::size_t>(totals.reported, 1)));
    TransferPool pool(transfers, threads, std::cref(sender));

    // Before the screen shows more, the texts cover every transfer begun by now.
    auto prepareInterrupt = [&](std::size_t from) {
        // Built afresh on each call from the files already counted as sent, then the started
        // transfers from index from onwards, so reported files are not added twice.
        InterruptTexts texts(options, clearBar, totals.sent, totals.reported);
        pool.Started(from, [&texts](const SendTransfer& transfer, bool finished) {
            texts.Add(transfer, finished);
        });
        texts.Prepare();
    };

    for (std::size_t i = 0; i < transfers.size(); ++i) {
        SendTransfer& transfer = transfers[i];
        const SendSource& source = *transfer.source;
        if (source.kind == SendSource::Kind::kSkipped) {
            if (!options.quiet) display.Note("skipped " + source.path + ": " + source.why);
            continue;
        }
        display.NextFile(source.path);
        bool begun = false;
        prepareInterrupt(i);
        for (;;) {
            // Waits at most 200 ms at a time, so the bar and the interrupt texts keep moving while
            // the transfer runs.
            const bool finished = pool.WaitFor(
                transfer, std::chrono::milliseconds(1000 / ProgressDisplay::kRedrawsPerSecond));
            prepareInterrupt(i);
            // A negative size means it is not known yet. The test comes before the finished check,
            // so a file that ends within the first wait still passes through Begin and Update.
            if (!begun && transfer.announced >= 0) {
                display.Begin(transfer.announced);
                begun = true;
            }
            if (begun) display.Update(transfer.done);
            if (finished) break;
        }
        // An empty failure text is what marks a transfer as sent; only these add to the byte
        // total.
        if (transfer.failure.empty()) {
            display.Sent(transfer.bytes, transfer.seconds, transfer.confirmed);
            ++totals.sent;
            totals.bytes += transfer.bytes;
            totals.allConfirmed = totals.allConfirmed && transfer.confirmed;
        } else {
            display.Failed(transfer.failure);
        }
        if (options.json) {
            WriteConsoleText(jsonOut, JsonResult(transfer, true, transfer.failure));
            std::fflush(jsonOut);
        }
    }
    // Replaces the texts of the last transfer, which has been reported by now.
    send_interrupt::Prepare(clearBar, "");

    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!options.quiet) display.Note(SummaryLine(totals, seconds));
    // With every source skipped both counts are 0, which gives status 0.
    return totals.sent == totals.reported ? 0 : 1;
}
