#pragma once
// SIGTERM and SIGINT as an ordinary event: the handler only writes a byte to
// a pipe, and the program's event loop watches the pipe's read end and closes
// down the normal way, so its state files are written. Nothing but the write
// runs in signal context.

namespace orvexa {

// Installs the handlers and the pipe the first time; later calls change
// nothing but are harmless. Also unblocks the two signals, so a stop sent
// while a starter had them blocked arrives now, on the pipe. False (with
// errno set) when the pipe or the handlers could not be set up.
bool install_stop_signals();

// The pipe's read end, non-blocking; -1 until an install succeeded.
int stop_signal_fd();

// Empties the pipe, so a watcher on the fd is not woken again for the same
// stop. True when at least one stop had arrived.
bool drain_stop_signals();

}  // namespace orvexa
