// The console of a run: standard output and standard error in one order,
// from every thread, written without ever waiting for their readers while
// the run goes on (console_writer.h): a console that takes nothing holds
// neither a stop nor the log. At the end, console_finish() waits for what
// is kept as long as the log's writes wait after a stop, and says how much
// was left out.
//
// A line may be left open: the rate line ends in a carriage return so that
// the next one overwrites it, and "Shuting down ..." waits for "stopped".
// An ERROR line, or the closing line, ends such a line first, so that it
// never starts in the middle of one, in a combined log (`>out 2>&1`) or at
// a terminal.
#pragma once

#include <string>

// Standard output; a text that does not end in a line feed leaves the line
// open.
void console_out(const std::string &text);

// The rate line (ending in a carriage return), unless the closing line has
// been printed: nothing overwrites that one.
void console_rate_line(const std::string &line);

// Ends the open line, if there is one, with a line feed.
void console_end_line();

// The closing line: ends the open line, then prints `text` (it stays open).
// The closing is a stop: from it, what the console keeps is waited for
// kStopGrace at most.
void console_closing(const std::string &text);

// One line on standard error, after the open line has been ended.
void console_error(const std::string &line);

// Text on standard error that goes on the open line of standard output as
// it stands ("Searching for RTT Control Block ... not found.").
void console_error_inline(const std::string &text);

// The end of the run, once nothing else writes: waits until the console has
// taken what it keeps, or until kStopGrace after the first stop (an armed
// stop signal, or the closing), whichever comes first; a run that ends on
// its own waits for a stop as long as the console takes nothing. What it
// has not taken then is left out. When any text was left out, one line per
// stream on standard error tells how many bytes (when standard error itself
// takes nothing, that is left out too).
void console_finish();
