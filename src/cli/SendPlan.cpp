#include "SendPlan.h"

#include <optional>

#include "ArrivingName.h"
#include "Exception.h"
#include "Ipv4.h"
#include "Path.h"
#include "TcpClient.h"

namespace {

// The name the receiver gets: the file's own name, not where it lies here (a full path
// tells the receiver nothing it needs, and every receiver keeps the last part only), or its
// path below the folder it was found under (with '/' on every system: the wire's bytes do
// not depend on the sender's system).
std::string NameLineFor(const SendSource& source, const SendOptions& options) {
    if (options.nameGiven || source.kind == SendSource::Kind::kStandardInput) return options.name;
    if (!source.below.empty()) return source.below;
    return SplitPath(source.path).second;
}

}  // namespace

std::vector<SendTransfer> PlanTransfers(const std::vector<SendSource>& sources,
                                        const SendOptions& options) {
    std::vector<SendTransfer> transfers(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        transfers[i].source = &sources[i];
        transfers[i].nameLine = NameLineFor(sources[i], options);
    }
    return transfers;
}

std::vector<std::string> SameNameRefusals(const std::vector<SendTransfer>& transfers) {
    std::vector<const SendTransfer*> sendable;
    std::vector<std::string> nameLines;
    for (const SendTransfer& transfer : transfers) {
        if (!Sendable(*transfer.source)) continue;
        sendable.push_back(&transfer);
        nameLines.push_back(transfer.nameLine);
    }
    std::vector<std::string> refusals;
    for (const SameArrival& group : FindSameArrivals(nameLines)) {
        std::string paths;
        for (const std::size_t line : group.lines) {
            paths += (paths.empty() ? "" : ", ") + sendable[line]->source->path;
        }
        refusals.push_back(paths +
                           (group.lines.size() == 2 ? ": both arrive as " : ": all arrive as ") +
                           group.name + "; send them separately or rename one");
    }
    return refusals;
}

void ResolveOnce(const std::string& name, SendOptions& options, ProgressDisplay& display) {
    if (ParseIpv4(name)) return;
    std::optional<std::uint32_t> address = ParseIpv4(options.host);
    if (!address) {
        try {
            address = ResolveHost(options.host);
        } catch (const SocketError&) {
            return;
        }
    }
    options.host = Ipv4Text(*address);
    if (!options.quiet) display.Note("sending to " + options.host + " (" + name + ")");
}
