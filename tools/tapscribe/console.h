// The console of a run: standard output and standard error in one order,
// from every thread. A line may be left open: the rate line ends in a
// carriage return so that the next one overwrites it, and "Shuting down ..."
// waits for "stopped". An ERROR line, or the closing line, ends such a line
// first, so that it never starts in the middle of one, in a combined log
// (`>out 2>&1`) or at a terminal.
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
void console_closing(const std::string &text);

// One line on standard error, after the open line has been ended.
void console_error(const std::string &line);
