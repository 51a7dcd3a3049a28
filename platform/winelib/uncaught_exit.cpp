/*
 * Installs a terminate handler that prints the exception's message under the program's name and
 * leaves by _exit(3); winelib_end_process flushes every output stream and leaves by _exit, so no
 * exit handlers run.
 */
#include "uncaught_exit.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

const char* program_name = "program";

[[noreturn]] void end_on_uncaught_exception()
{
    std::string what = "unknown exception";
    try {
        // Rethrowing the active exception is the only way to read its what(); with none active,
        // the text stays "unknown exception".
        if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    fprintf(stderr, "%s: the program ends on an error it cannot handle: %s\n", program_name, what.c_str());
    fflush(stderr);
    _exit(3);
}

}  // namespace

void winelib_exit_on_uncaught_exception(const char* program)
{
    program_name = program;
    std::set_terminate(end_on_uncaught_exception);
}

void winelib_end_process(int code)
{
    fflush(nullptr);
    _exit(code);
}
