// What every dump-based command does before its analysis: the bundle, the
// family's memory regions and the dump files; and the lookups of target
// variables and the printers of target memory they share.
#pragma once

#include <cstdint>
#include <string>

#include "dump_file.h"
#include "function_db.h"
#include "options.h"

namespace elfscope {

// The platform variant carries no operating system; the application brings its own.
bool is_noos(const Options& opts);

// Prints the progress line and loads the bundle; false after its error line.
bool load_command_bundle(FunctionDb& db, const Options& opts);

// The result of a dump-based command whose dump file could not be read, or
// whose results were not confirmed.
constexpr int kDumpUnreadable = -2;

// The result of a command whose application could not be read (the
// disassembler failed, or it has no function symbol).
constexpr int kAppUnreadable = -1;

// Adds the family's regions, then loads every dump file in the order given;
// false, after its error line, at the first file that cannot be read, or when
// the files together wrote nothing into the memory image.
bool load_command_dumps(const Options& opts, RegisterSet& regs);

// Which operating-system check runs; they load the application differently.
enum class OsCheck { Tasks, HostQueue, Timers };

// The set-up of the operating-system checks: bundle, dumps and, as the check
// needs it, the application with its variables. 0 to go on, else the
// command's result (-1: a NoOS variant without its application;
// kAppUnreadable; -3: no bundle; kDumpUnreadable).
int set_up_os_check(OsCheck check, const Options& opts, FunctionDb& db);

// A variable of the platform's hidden symbol data, under its hashed key.
const VarInfo* find_platform_variable(const FunctionDb& db, const std::string& name);

// An operating-system variable: under its plain name when the application
// carries the operating system (NoOS variants), else under its hashed key.
const VarInfo* find_os_variable(const FunctionDb& db, const Options& opts, const std::string& name);

// The result of a dump-based command that ran its checks: 0, or, after the
// closing error lines, kDumpUnreadable when results were not confirmed.
int dump_command_result();

// A function the dump names by its start (a handler, a runnable, a task's
// code): the function that starts at the word. None when no function starts
// there; when the application is loaded, the one that ran would have one:
// then after the ERR line "<prefix>not confirmed: <subject>; no function of
// <application> starts at <word>", which marks the run. (Without the
// application, the word may be one of its functions: nothing is said.)
const FuncInfo* function_named_by(const FunctionDb& db, uint32_t word, const char* prefix, const std::string& subject);

// Byte table or word table of target memory; an error line when the image
// does not hold the whole range, or when bytes of it are unknown.
void print_target_bytes(uint32_t address, int64_t length);
void print_target_words(uint32_t address, int64_t length, uint32_t header_base);

}  // namespace elfscope
