/*
 * Defines the peers subcommand and runs it. Parsing writes the flags into the caller's
 * PeersOptions, so that object must outlive the parse; RunPeers then browses once and prints the
 * peers it got back. The exit status depends on whether the browse was answered, not on how many
 * peers it found.
 */
#include "PeersCommand.h"

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "ConsoleText.h"
#include "PeerLookup.h"

namespace {

// A JSON string: names are plain already, but quotes and backslashes still need escaping.
std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        // Tested before the control range, so a name such as a"b becomes a\"b.
        if (c == '"' || c == '\\') {
            json.append(1, '\\').append(1, c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

}  // namespace

CLI::App* AddPeersCommand(CLI::App& app, PeersOptions* options) {
    CLI::App* command =
        app.add_subcommand("peers", "List the lanfile peers that announce themselves nearby");
    command->footer(
        "Peers announce themselves while they receive (the window, lanfile-cli receive);\n"
        "send takes a peer's name in place of HOST. An announcement is only a hint: anyone\n"
        "on the network can make one. Exit status: 0 when the network could be asked, 1\n"
        "when no mDNS responder runs here.");
    command->add_option("--wait", options->wait, "How long to listen for answers, in seconds")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 600.0));
    command->add_flag("--json", options->json, "One JSON object per peer: name, address, port");
    return command;
}

int RunPeers(const PeersOptions& options) {
    bool answered = false;
    // Fractions of a second survive down to whole milliseconds: 0.25 gives 250.
    const auto wait = std::chrono::milliseconds(static_cast<long long>(options.wait * 1000));
    for (const Peer& peer : BrowsePeers(wait, false, &answered)) {
        if (options.json) {
            WriteConsoleText(stdout, "{\"name\":" + JsonString(peer.name) +
                                         ",\"address\":" + JsonString(peer.address) +
                                         ",\"port\":" + std::to_string(peer.port) + "}\n");
        } else {
            WriteConsoleText(
                stdout, peer.name + "\t" + peer.address + "\t" + std::to_string(peer.port) + "\n");
        }
    }
    std::fflush(stdout);
    // An empty list with answered set still exits 0.
    return answered ? 0 : 1;
}
