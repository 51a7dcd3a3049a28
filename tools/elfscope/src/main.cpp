// elfscope: firmware analysis from disassembly text and memory dumps.
#include <cstdio>

#include "commands.h"
#include "settings.h"

int main(int argc, char** argv) {
    // The console already takes UTF-8 here; box-drawing text is written as UTF-8.
    elfscope::load_settings_file(elfscope::default_settings_path(), elfscope::settings());
    int rc = elfscope::run_main(argc, argv);
    std::fflush(stdout);
    return rc;
}
