// How a Wine program ends: on an exception that nothing catches, and at the
// end of its run.
#pragma once

// From now on such an exception prints "PROGRAM: the program ends on an error
// it cannot handle: WHAT" on standard error and ends the process with exit
// code 3. Under Wine the run-time's own way out, abort(), is taken for a
// crash that waits for a debugger: the process would never end.
void winelib_exit_on_uncaught_exception(const char* program);

// Ends the process with `code` at once, standard streams flushed: call it
// when everything is written and released. Wine's server kills a process
// (exit status 137) whose Linux side still runs half a second after its last
// thread ended, and the exit handlers of the libraries it loaded (the Vulkan
// driver's among them) can take that long on a loaded machine: they are not
// run.
[[noreturn]] void winelib_end_process(int code);
