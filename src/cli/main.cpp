#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "PeersCommand.h"
#include "ProgressDisplay.h"
#include "ReceiveCommand.h"
#include "SendCommand.h"
#include "TIdComponent.h"

namespace {

int TerminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Sends files to lanfile peers and receives files from them.", "lanfile-cli"};
    app.set_version_flag("--version",
                         std::string("lanfile-cli ") + LANFILE_VERSION + " (network layer " +
                             TIdComponent::VersionText() + ")",
                         "Print the program's and the network layer's versions and exit");
    app.require_subcommand(1);

    SendOptions send;
    CLI::App* sendCommand =
        app.add_subcommand("send", "Send each FILE to HOST over a connection of its own");
    sendCommand->footer(
        "A file that cannot be sent is reported on standard error and the others still go.\n"
        "Exit status: 0 when every file was sent, 1 when one was not.");
    sendCommand->add_option("HOST", send.host, "The receiving peer: an IPv4 address or a name")
        ->required();
    sendCommand->add_option("FILE", send.files, "The files to send, in this order")->required();
    sendCommand->add_option("--port", send.port, "The peer's transfer port")
        ->capture_default_str()
        ->check(CLI::Range(1, 65535));

    ReceiveOptions receive;
    CLI::App* receiveCommand = app.add_subcommand(
        "receive", "Store incoming files in FOLDER until interrupted (Ctrl+C or SIGTERM)");
    receiveCommand->footer(
        "One line per received or failed file on standard output. A file is put in place\n"
        "only once it has arrived whole. Exit status: 0 after a stop signal, 1 when the port\n"
        "cannot be listened on.");
    receiveCommand->add_option("FOLDER", receive.folder, "Where received files are stored")
        ->capture_default_str()
        ->check(CLI::ExistingDirectory);
    receiveCommand->add_option("--port", receive.port, "The transfer port to listen on; 0: any")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    receiveCommand->add_flag("--fsync", receive.fsync,
                             "Flush each file to disk before it gets its name, and its folder "
                             "after: slower, but a power loss cannot leave a partial file");
    receiveCommand
        ->add_option("--max-connections", receive.maxConnections,
                     "The most transfers served at once; more are closed unread "
                     "(default: a quarter of the threads left to this user, at most 4096)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));

    PeersOptions peers;
    CLI::App* peersCommand = AddPeersCommand(app, &peers);

    CLI11_PARSE(app, argc, argv);
    send.portGiven = sendCommand->count("--port") > 0;

    // A reader of our output that goes away must not kill the receiver mid-file (its
    // temporary file would stay behind): writes then just fail.
    std::signal(SIGPIPE, SIG_IGN);

    if (*sendCommand) {
        const bool terminal = ::isatty(STDERR_FILENO) == 1;
        ProgressDisplay display(stderr, terminal, TerminalColumns(STDERR_FILENO));
        return RunSend(send, display);
    }
    if (*peersCommand) return RunPeers(peers);
    return RunReceive(receive);
}
