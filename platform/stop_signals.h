#pragma once
// SIGTERM and SIGINT as an ordinary event. The two signals are blocked, and
// the program's event loop reads them from a signalfd and closes down the
// normal way, so its state files are written. No handler is involved: a
// library that installs its own for these signals, or resets them to the
// default (SANE's backends do when a scan starts), changes nothing, because a
// blocked signal never reaches a handler; it waits for the fd.
//
// A blocked mask is inherited by every thread started afterwards, so the
// signals must be blocked while the program has only its main thread: before
// Qt, SANE or DCMTK have started one. A thread that was already running would
// keep them unblocked and take them the old way.

namespace orvexa {

// Blocks the signals in the calling thread and makes the fd, the first time;
// later calls change nothing but are harmless. A stop sent before this point
// while a starter had the signals blocked (a service manager, a test harness)
// is read from the fd at once. False (with errno set) when the fd cannot be
// made; the signals are then left unblocked, so a stop still ends the
// program, if without its close path.
bool install_stop_signals();

// The fd's read end, non-blocking and closed on exec; -1 until an install
// succeeded.
int stop_signal_fd();

// Empties the fd, so a watcher on it is not woken again for the same stop.
// True when at least one stop had arrived.
bool drain_stop_signals();

// For a child between fork and exec, and async-signal-safe: the program it
// becomes starts with the stop signals unblocked, as any program expects to
// be, rather than with the station's mask.
void unblock_stop_signals_in_child();

}  // namespace orvexa
