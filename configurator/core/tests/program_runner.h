// Runs a program with an argument vector in a folder and collects its exit
// code and its standard output and error.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1;
    std::string output;
};

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd);
std::string read_file(const std::string& path);
