// The command-line options record that every sub-command fills and checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace elfscope {

struct Options {
    std::string bundle_id;
    std::string series;
    std::string variant;
    std::string version;
    std::string app_path;
    std::string database_path = "database.db";
    std::string name_file;
    std::string function_name;
    std::vector<std::string> callback_names = {"setup_profile", "user_packet_handler", "att_read_callback",
                                               "att_write_callback"};
    std::vector<std::string> dump_files;
    int top = 1;
    uint32_t lr = 0;
    uint32_t pc = 0, msp = 0, psp = 0, control = 0;
    bool lr_automatic = true;
    bool interactive = false;
    bool call_stack_wanted = false;
    int ll_count_a = 0;
    int ll_count_b = 0;
    bool bundle_required = true;
    bool dump_required = false;
    bool app_required = false;
    bool memory_wanted = false;

    // Fills the record from the words after the command name, then validates it.
    // False after the error line of a refused register value or a failed check.
    bool Parse(int argc, const char* const* argv);
    // Derives the family counts and checks the required options.
    bool Validate();
};

}  // namespace elfscope
