#pragma once

#include <string>

// Ctrl+C during a send: what the sender leaves is made ready before each step, since a
// signal handler may only write what is ready. On SIGINT the handler writes the prepared
// texts (the bar's line ended, the file at hand reported as not sent, its --json object),
// resets the connection so that the peer cannot take a part for the whole, and ends the
// process with exit status 130. It acts at once in every step: connecting, spooling
// standard input, sending.
//
// Threads: the sender's one thread calls these; the handler runs on it too.
namespace send_interrupt {

void Install();
// The texts for standard error and standard output should SIGINT come now.
void Prepare(std::string standardError, std::string standardOutput);
// The connection's descriptor to reset on SIGINT; -1 for none. Set to -1 before the
// descriptor is closed, so that the handler never touches a number in other use.
void SetConnection(int fd);

}  // namespace send_interrupt
