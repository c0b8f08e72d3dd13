#pragma once

namespace CLI {
class App;
}

struct PeersOptions {
    double wait = 2.0;
    bool json = false;
};

// The peers subcommand: lists the lanfile peers that announce themselves on the local
// network. Adds it to app, with its options landing in *options.
CLI::App* AddPeersCommand(CLI::App& app, PeersOptions* options);

// Browses for options.wait seconds, then prints one line per peer on standard output: name,
// address and port separated by tabs, or one JSON object with --json. Returns the exit
// status: 0 when the browse ran (peers found or not), 1 when no responder runs.
int RunPeers(const PeersOptions& options);
