// Waiting for the key that ends the logging.
#pragma once

// On a terminal: one key press, read in raw mode without echo; the terminal
// settings are restored on return and when a signal ends the program during
// the wait. Otherwise: one byte, or the end of input, on standard input.
void wait_for_key();
