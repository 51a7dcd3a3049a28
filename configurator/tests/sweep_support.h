// What the design sweeps share: the program under test, their settings from
// the environment, running -gen in a folder and running work on several
// threads.
//
//   PINLOOM_PROGRAM         the program under test (another build)
//   PINLOOM_SWEEP           unset: CI's sample; "all" or N: the sweep
//   PINLOOM_SWEEP_JOBS      programs run at once (default 4)
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "line_edits.h"

namespace sweep {

// The program under test: PINLOOM_PROGRAM, else the one built here.
const char* program();

// The number in the environment variable `name`, or `otherwise`.
size_t env_number(const char* name, size_t otherwise);

// Every how many cases the sweep runs; 0 for CI's sample.
size_t every();

// The program's -gen on design.ini in `dir`: its exit code and output, and
// the design and code files after it.
edits::Run gen(const std::string& key, const std::filesystem::path& dir);

// A fresh `dir` holding design.ini, and setup_soc.cgen when `code` is not
// empty.
void lay(const std::filesystem::path& dir, const std::string& design, const std::string& code);

// Runs `work(i, folder)` for i below n on PINLOOM_SWEEP_JOBS threads, each
// with its own folder below `dir`.
void in_parallel(size_t n, const std::filesystem::path& dir,
                 const std::function<void(size_t, const std::filesystem::path&)>& work);

}  // namespace sweep
