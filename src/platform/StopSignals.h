#pragma once

// The system's requests that a program which runs until told to stop should stop: on Linux
// SIGINT, SIGTERM and SIGHUP (the terminal or the session has gone); on Windows Ctrl+C,
// Ctrl+Break, the console's close, log-off and shutdown. Once held, they no longer end the
// process: the main thread waits for them and stops in its own time, so that no file is cut
// off mid-write.
//
// Threads: Hold and WaitForStop on the main thread only; Wake from any thread.
namespace stop_signals {

// Before any other thread starts, so that none of them is ended by a request either.
void Hold();
// Ends a WaitForStop as a wake without a request: the work has reached its end by itself.
void Wake();
// Waits for a request or a wake. Returns the request's signal number (the exit status after
// it is 128 plus that number; Windows' requests take the numbers of their Linux
// counterparts), 0 for a wake.
int WaitForStop();

}  // namespace stop_signals
