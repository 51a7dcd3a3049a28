// How a Wine program ends on an exception that nothing catches.
#pragma once

// From now on such an exception prints "PROGRAM: the program ends on an error
// it cannot handle: WHAT" on standard error and ends the process with exit
// code 3. Under Wine the run-time's own way out, abort(), is taken for a
// crash that waits for a debugger: the process would never end.
void winelib_exit_on_uncaught_exception(const char* program);
