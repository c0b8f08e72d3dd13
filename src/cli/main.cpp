/*
 * Turns the command line into one run of send, receive or peers. main ties the options to option
 * structs and a few locals of its own, parses, then settles what the parser leaves open: flags
 * given before the subcommand, a port inside HOST, seconds to milliseconds, words to enum values.
 * Only after that does it hand over to RunSend, RunPeers or RunReceive, whose result is the exit
 * status. The parser writes into main's variables by reference, so they must outlive the parse and
 * hold only defaults before it. Mistakes in the arguments leave through UsageError before any
 * command starts.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "AddressFilter.h"
#include "CommandLine.h"
#include "Console.h"
#include "ConsoleText.h"
#include "FolderWalk.h"
#include "HostPort.h"
#include "NetworkVersion.h"
#include "PeersCommand.h"
#include "ProgressDisplay.h"
#include "ReceiveCommand.h"
#include "SendCommand.h"
#include "SendInterrupt.h"
#include "SystemLimits.h"

namespace {

constexpr int kUsageStatus = 2;

// Usage errors as other command-line tools report them: the parser's message, where to
// look, and exit status 2.
int UsageError(const std::string& message) {
    // Parser errors and the checks main makes itself both come through here, so they look the same
    // to the user.
    WriteConsoleText(
        stderr, "lanfile-cli: " + message + "\nRun 'lanfile-cli --help' for more information.\n");
    return kUsageStatus;
}

// The parser's own check reads the path in the machine's code page on Windows, which loses
// every character outside it: this one reads it as the program does, in the parser's words.
CLI::Validator ExistingFolder() {
    // An empty string means the path passed; any other text is the error the parser reports. A
    // path of unknown kind counts as missing, and whatever else is not a folder is called a file.
    return CLI::Validator(
        [](std::string& path) -> std::string {
            const PathFacts::Kind kind = ExaminePath(path, true).kind;
            if (kind == PathFacts::Kind::kFolder) return {};
            if (kind == PathFacts::Kind::kUnknown) return "Directory does not exist: " + path;
            return "Directory is actually a file: " + path;
        },
        "DIR");
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is written, so that a pipe or a file gets the bytes as on every system.
    WriteStandardStreamsAsBytes();
    CLI::App app{"Sends files to lanfile peers and receives files from them.", "lanfile-cli"};
    app.set_version_flag("-V,--version",
                         std::string("lanfile-cli ") + LANFILE_VERSION + " (network layer " +
                             std::string(kNetworkVersion) + ")",
                         "Print the program's and the network layer's versions and exit");
    // At most one; none is reported below, after unknown arguments have had their say.
    app.require_subcommand(0, 1);
    // Before the subcommand too, as in "lanfile-cli -q send ...".
    bool quiet = false;
    bool json = false;
    app.add_flag("-q,--quiet", quiet, "Show only failures");
    app.add_flag("--json", json, "One JSON object per file on standard output");

    SendOptions send;
    // The timeouts are typed in seconds but kept in milliseconds. These locals start from the
    // struct's defaults, so that the help shows the real ones, and are converted back after the
    // parse.
    double connectTimeout = send.connectTimeoutMs / 1000.0;
    double confirmTimeout = send.confirmTimeoutMs / 1000.0;
    double stallTimeout = send.stallTimeoutMs / 1000.0;
    CLI::App* sendCommand =
        app.add_subcommand("send", "Send each FILE to HOST over a connection of its own");
    sendCommand->footer(
        "FILE '-' is standard input: read to its end first, then sent under --name.\n"
        "\"sent\" means the receiver read the file to its end and then closed its side in\n"
        "order, which a receiver does once the file is stored; a receiver that drops it\n"
        "resets instead, and the file is reported as not kept. Nothing else comes back: a\n"
        "receiver that fails to store what it read and still closes in order is not caught.\n"
        "A file that cannot be sent is reported on standard error and the others still go.\n"
        "Exit status: 0 when every file was sent, 1 when one was not, 130 after Ctrl+C.");
    // Positional arguments are filled in the order they are added: HOST takes the first and FILE
    // all that follow, so these two must not change places.
    sendCommand
        ->add_option("HOST", send.host,
                     "The receiving peer: an IPv4 address or a name, with :PORT if wanted "
                     "([ADDRESS]:PORT too)")
        ->required();
    sendCommand
        ->add_option("FILE", send.files, "The files to send, in this order; - for standard input")
        ->required();
    // Port 0 is refused here because a peer has to be reached on a definite port; receive accepts
    // it and listens on any.
    sendCommand->add_option("--port", send.port, "The peer's transfer port; wins over HOST's")
        ->capture_default_str()
        ->check(CLI::Range(1, 65535));
    sendCommand
        ->add_option("--name", send.name,
                     "The name the file is sent under (standard input's default: stdin)")
        ->capture_default_str();
    sendCommand->add_flag("-r,--recursive", send.recursive,
                          "Send every file under a FILE that is a folder, in path order");
    sendCommand->add_flag("-L,--dereference", send.followLinks,
                          "With -r, send what symbolic links inside a folder point at instead "
                          "of skipping them");
    // The same upper bound is given to send_interrupt::Install below, so the two must stay
    // together.
    sendCommand
        ->add_option("--parallel", send.parallel,
                     "How many files are on their way at once, each over its own connection")
        ->capture_default_str()
        ->check(CLI::Range(1, SendOptions::kMaxParallel));
    sendCommand
        ->add_option("--connect-timeout", connectTimeout,
                     "Seconds to wait for the connection to be made")
        ->capture_default_str()
        ->check(CLI::Range(0.001, 86400.0));
    // Zero is allowed here, unlike for the other two send timeouts, because it has a meaning of
    // its own: do not wait for the receiver to close.
    sendCommand
        ->add_option("--confirm-timeout", confirmTimeout,
                     "Seconds the receiver may take to close after it has every byte; 0: do "
                     "not wait (\"sent, not confirmed\")")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 86400.0));
    sendCommand
        ->add_option("--stall-timeout", stallTimeout,
                     "Seconds the receiver may take no byte (or the route stay dead) before "
                     "the file fails")
        ->capture_default_str()
        ->check(CLI::Range(0.001, 86400.0));
    // Declared again on the subcommand, so that -q and --json work after "send" as well as before
    // it. Each place sets its own variable, and the two are joined after the parse.
    sendCommand->add_flag("-q,--quiet", send.quiet, "Show only failures");
    sendCommand->add_flag("--json", send.json, "One JSON object per file on standard output");

    ReceiveOptions receive;
    CLI::App* receiveCommand = app.add_subcommand(
        "receive", "Store incoming files in FOLDER until interrupted (Ctrl+C, SIGTERM or SIGHUP)");
    receiveCommand->footer(
        "One line per received or failed file on standard output (on standard error with\n"
        "--json). A file is put in place only once it has arrived whole. Exit status: 0 after\n"
        "a stop signal; with --once or --count, 0 when every transfer was stored, 1 when one\n"
        "failed, 128+N when signal N came first; 3 when another program listens on the port,\n"
        "1 when it cannot be listened on otherwise.\n"
        "Connections turned away (over a limit, or without a name line in time) are told on\n"
        "standard error, one line per address per minute.");
    receiveCommand->add_option("FOLDER", receive.folder, "Where received files are stored")
        ->capture_default_str()
        ->check(ExistingFolder());
    receiveCommand->add_option("--port", receive.port, "The transfer port to listen on; 0: any")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    // A separate flag, turned into a count of 1 after the parse. Because --count excludes it,
    // giving both is a usage error and neither has to win.
    bool onlyOnce = false;
    CLI::Option* once = receiveCommand->add_flag(
        "--once", onlyOnce,
        "Store one transfer, then exit: 0 when it was stored, 1 when it failed");
    receiveCommand->add_option("--count", receive.count, "Store N transfers, then exit")
        ->check(CLI::Range(1, 1000000000))
        ->excludes(once);
    // One value per --allow. Without allow_extra_args(false) the list would also swallow the words
    // after it, and in "--allow A inbox" the folder inbox would be taken for a second address.
    receiveCommand
        ->add_option("--allow", receive.allow,
                     "Take connections only from ADDRESS[/PREFIX]; repeatable")
        ->allow_extra_args(false)
        ->check(CLI::Validator(
            [](std::string& text) {
                // The filter made here is thrown away: it only tests whether the text can be read,
                // and the text itself is what goes into receive.allow.
                return AddressFilter().Add(text) ? std::string()
                                                 : "not an IPv4 address[/PREFIX]: " + text;
            },
            "ADDRESS[/PREFIX]"));
    // Kept as a word for the parser to check against the list, and mapped to ExistingFile further
    // down.
    std::string existing = "replace";
    receiveCommand
        ->add_option("--existing", existing,
                     "A file of the incoming name is there: replace it, keep it (refuse the "
                     "incoming one) or rename the incoming one to \"name (1).ext\", ...")
        ->capture_default_str()
        ->check(CLI::IsMember({"replace", "keep", "rename"}));
    receiveCommand->add_flag("-q,--quiet", receive.quiet, "Show only failures");
    receiveCommand->add_flag("--json", receive.json,
                             "One JSON object per transfer on standard output");
    receiveCommand->add_flag("--fsync", receive.fsync,
                             "Flush each file to disk before it gets its name, and its folder "
                             "after: slower, but a power loss cannot leave a partial file");
    // The default depends on the machine, so the help describes it in words and does not show the
    // field's starting value. The range runs from 1 to 1048576, so 0 cannot be asked for.
    receiveCommand
        ->add_option("--max-connections", receive.limits.maxConnections,
                     "The most transfers served at once; more are closed unread (default: "
                     "a quarter of the threads left to this user, no more than its descriptors "
                     "can serve, at most " +
                         std::to_string(kMaxConnectionCap) + ")")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
    receiveCommand
        ->add_option("--max-per-address", receive.limits.maxPerAddress,
                     "The most transfers one peer address holds at once; more are closed "
                     "unread (default: a quarter of the connection cap, at least " +
                         std::to_string(kLeastAddressShare) + ")")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
    // Handled like the send timeouts: seconds here, milliseconds after the parse. Zero is let
    // through for this one and the idle timeout, where it means no limit.
    double lineTimeout = receive.limits.lineTimeoutMs / 1000.0;
    receiveCommand
        ->add_option("--line-timeout", lineTimeout,
                     "Seconds a connection may take to send its name line before it is "
                     "closed; 0: no limit")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 86400.0));
    double idleTimeout = receive.limits.idleTimeoutMs / 1000.0;
    receiveCommand
        ->add_option("--idle-timeout", idleTimeout,
                     "Seconds a body may bring no byte before its receive fails as cut off; "
                     "0: no limit")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 86400.0));

    // Lives in main like the other option structs, since a --json given before the subcommand is
    // added to it after the parse.
    PeersOptions peers;
    CLI::App* peersCommand = AddPeersCommand(app, &peers);

    try {
        // In UTF-8 whatever the system's own form, so that a name outside the machine's code
        // page is found. The parser takes the arguments last to first.
        std::vector<std::string> arguments = CommandLineArguments(argc, argv);
        // This form of parse expects no program name, so the first element goes. What is left is
        // then turned round: "send", "box", "a.txt" becomes "a.txt", "box", "send".
        arguments.erase(arguments.begin());
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    } catch (const CLI::Success& done) {
        // Help and version requests arrive as exceptions too. Success derives from ParseError, so
        // it must be caught first, or --help would end as a usage error with status 2.
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        return UsageError(error.what());
    }
    // An App converts to true when it was named on the command line. The parser was told that none
    // is acceptable, so this is where a missing subcommand is caught.
    if (!*sendCommand && !*receiveCommand && !*peersCommand) {
        return UsageError("A subcommand is required");
    }
    // Records whether the option was typed, which its value cannot show, since a user may type the
    // default. It can be counted only after the parse.
    send.portGiven = sendCommand->count("--port") > 0;
    send.nameGiven = sendCommand->count("--name") > 0;
    if (*sendCommand) {
        std::string host;
        int port = 0;
        std::string why;
        // port stays 0 when HOST names none. With "box:9000", host becomes "box" and the port
        // 9000, unless --port 9100 was typed, in which case 9100 stays. Either way send.host loses
        // its port part.
        if (!SplitHostPort(send.host, &host, &port, &why)) return UsageError(why);
        send.host = host;
        // --port, when given, wins over the port in HOST.
        if (port != 0 && !send.portGiven) {
            send.port = port;
            send.portGiven = true;
        }
    }
    // A flag counts wherever it was given; neither place can switch off what the other switched
    // on.
    send.quiet = send.quiet || quiet;
    send.json = send.json || json;
    receive.quiet = receive.quiet || quiet;
    receive.json = receive.json || json;
    peers.json = peers.json || json;
    // Standard input is read to its end for the first "-", so a second one would find nothing left
    // to send.
    if (*sendCommand && std::count(send.files.begin(), send.files.end(), "-") > 1) {
        return UsageError("FILE: '-' (standard input) can be given once");
    }
    if (onlyOnce) receive.count = 1;
    // At least a millisecond when not 0, so that a tiny value is no "no limit".
    const auto milliseconds = [](double seconds) {
        // Rounds to the nearest millisecond: 0.25 gives 250, while 0.0004 would round to 0 and is
        // lifted to 1. The largest value the options allow, 86400, gives 86400000, which fits an
        // int.
        return seconds <= 0 ? 0 : std::max(1, static_cast<int>(seconds * 1000 + 0.5));
    };
    send.connectTimeoutMs = milliseconds(connectTimeout);
    send.confirmTimeoutMs = milliseconds(confirmTimeout);
    send.stallTimeoutMs = milliseconds(stallTimeout);
    receive.limits.lineTimeoutMs = milliseconds(lineTimeout);
    receive.limits.idleTimeoutMs = milliseconds(idleTimeout);
    // The parser has let through only the three words, so what is neither keep nor rename is
    // replace, the default as well.
    receive.existing = existing == "keep"     ? ExistingFile::kKeep
                       : existing == "rename" ? ExistingFile::kRename
                                              : ExistingFile::kReplace;

    // A reader of our output that goes away must not kill the receiver mid-file (its
    // temporary file would stay behind): writes then just fail. Past a file size limit a
    // write fails too, rather than ending the process.
    MakeWriteFailuresNonFatal();

    if (*sendCommand) {
        // Progress is drawn on standard error, which leaves the standard output passed to RunSend
        // to the results. That is why the terminal check and the width are those of standard
        // error.
        ProgressDisplay display(stderr, StandardErrorIsTerminal(), StandardErrorColumns());
        display.SetQuiet(send.quiet);
        // Installed before the first file goes, with the highest --parallel allowed and not the
        // number this run uses.
        send_interrupt::Install(SendOptions::kMaxParallel);
        return RunSend(send, display, stdout);
    }
    if (*peersCommand) return RunPeers(peers);
    // These two also describe standard error, not standard output, and must be set before
    // RunReceive gets the options.
    receive.terminal = StandardErrorIsTerminal();
    receive.columns = StandardErrorColumns();
    return RunReceive(receive);
}
