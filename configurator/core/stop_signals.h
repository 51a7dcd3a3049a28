// A stop signal (SIGINT: Ctrl+C in the terminal that started the program,
// SIGTERM, SIGHUP: a logout or a system shutdown) ends a window session as
// the window's close button does: the host's frame loop asks
// stop_requested() and then ends as for a close, so the design is saved.
#pragma once

// From now on the three signals are noted, not obeyed; a signal that comes
// while the files are saved, after the loop has ended, is noted as well and
// does not cut the save short. Generation (-gen) does not call it: its saves
// already survive a stop.
void catch_stop_signals();
// Whether one of them has come since catch_stop_signals().
bool stop_requested();
