/*
 * Turns command-line words into an Options record. Parse walks the words, fills the matching
 * fields, clamps top, lower-cases the bundle id and series, and then calls Validate. Validate
 * derives the two counts from the series and variant and enforces the *_required flags. Callers
 * must set those flags before calling Parse, because Parse ends by validating.
 */
#include "options.h"

#include <cstring>
#include <sys/stat.h>

#include "help_texts.h"
#include "log.h"
#include "text_util.h"

namespace elfscope {

bool Options::Parse(int argc, const char* const* argv) {
    // A register value: 32 bits in hex, or the option is refused with its usage.
    auto hex = [](const std::string& option, const char* word, uint32_t& into) {
        if (parse_hex_u32(word, into)) return true;
        LOG_ERR("%s `%s`: not a 32-bit value in hex format", option.c_str(), word);
        help_hex_option(option);
        return false;
    };
    // Counting starts at zero because argv holds only the words after the command name. An unknown
    // word is logged, but parsing goes on.
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        bool has_value = i + 1 < argc;
        if (word == "-bundle") {
            if (i + 3 >= argc) break;
            series = argv[i + 1];
            variant = argv[i + 2];
            version = argv[i + 3];
            bundle_id = version + "_" + variant + "_" + series;
            i += 3;
        } else if (word == "-app") {
            // A value-taking option given as the last word stops the loop, and its field keeps the
            // default.
            if (!has_value) break;
            app_path = argv[++i];
        } else if (word == "-top") {
            if (!has_value) break;
            top = read_dec_int32(argv[++i]);
        } else if (word == "-pc") {
            if (!has_value) break;
            if (!hex(word, argv[++i], pc)) return false;
        } else if (word == "-msp") {
            if (!has_value) break;
            if (!hex(word, argv[++i], msp)) return false;
        } else if (word == "-psp") {
            if (!has_value) break;
            if (!hex(word, argv[++i], psp)) return false;
        } else if (word == "-control") {
            if (!has_value) break;
            if (!hex(word, argv[++i], control)) return false;
        } else if (word == "-lr") {
            if (!has_value) break;
            if (!hex(word, argv[++i], lr)) return false;
            // An explicit -lr value switches off automatic lr handling.
            lr_automatic = false;
        } else if (word == "-db") {
            if (!has_value) break;
            database_path = argv[++i];
        } else if (word == "-decrypt") {
            if (!has_value) break;
            name_file = argv[++i];
        } else if (word == "+call_stack") {
            call_stack_wanted = true;
        } else if (word == "+mem") {
            memory_wanted = true;
        } else if (word == "-bt_cb") {
            callback_names.clear();
            // -bt_cb replaces the four default callback names with every remaining word. Nothing
            // after it is read as an option; -dump behaves the same way.
            for (++i; i < argc; ++i) callback_names.emplace_back(argv[i]);
            break;
        } else if (word == "-dump") {
            for (++i; i < argc; ++i) dump_files.emplace_back(argv[i]);
            break;
        } else if (word == "-i") {
            interactive = true;
        } else if (word == "-log-level") {
            if (!has_value) break;
            // The log level is read as hex, not decimal.
            set_log_level(read_hex_long32(argv[++i]));
        } else if (word == "-fun") {
            if (!has_value) break;
            function_name = argv[++i];
        } else {
            LOG_ERR("unknown param %s", word.c_str());
        }
    }
    // A missing, zero or negative -top becomes 1.
    if (top < 1) top = 1;
    bundle_id = to_lower(bundle_id);
    series = to_lower(series);
    return Validate();
}

bool Options::Validate() {
    bool mass_conn = ends_with(variant, "mass_conn");
    bool mini = ends_with(variant, "mini");
    // rfind at position 0 is a prefix test. Example: series "alder2" with variant "x_mass_conn"
    // gives counts 8 and 26, and a "mini" variant gives 1 and 1. A series matching neither prefix
    // keeps both counts at 0.
    if (series.rfind("birch", 0) == 0) {
        ll_count_a = mass_conn ? 5 : mini ? 1 : 5;
        ll_count_b = mass_conn ? 10 : mini ? 1 : 5;
    } else if (series.rfind("alder", 0) == 0) {
        ll_count_a = mass_conn ? 8 : mini ? 1 : 8;
        ll_count_b = mass_conn ? 26 : mini ? 1 : 8;
    }
    if (app_required && app_path.empty()) {
        LOG_ERR("-app param is missing");
        return false;
    }
    if (!app_path.empty()) {
        struct stat st;
        // stat is used only to check that the path exists.
        if (stat(app_path.c_str(), &st) != 0) {
            LOG_ERR("specified app executable cannot be found: %s", app_path.c_str());
            return false;
        }
    }
    if (bundle_required && bundle_id.empty()) {
        LOG_ERR("-bundle param is missing or incorrect");
        return false;
    }
    if (dump_required && dump_files.empty()) {
        LOG_ERR("-dump must provide at least 1 file");
        return false;
    }
    return true;
}

}  // namespace elfscope
