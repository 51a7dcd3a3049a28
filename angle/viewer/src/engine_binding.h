// The Anglelib exports the viewer calls, bound by name when the program
// starts (dlopen + dlsym), so the viewer builds without the library.
#pragma once

#include <aox.h>

#include <string>
#include <vector>

struct EngineApi {
    aox_init_fn init = nullptr;
    aox_get_error_info_fn get_error_info = nullptr;
    aox_set_on_data_cb_fn set_on_data_cb = nullptr;
    aox_get_port_fn get_port = nullptr;
    aox_process_base64_fn process_base64 = nullptr;
    aox_get_flag_fn get_show_plot = nullptr;
    aox_get_flag_fn get_show_iq = nullptr;
    aox_now_fn now = nullptr;
    aox_forget_outdated_tags_fn forget_outdated_tags = nullptr;
    aox_foreach_known_tag_c_fn foreach_known_tag_c = nullptr;
};

// The bound exports used by the viewer code.
EngineApi& engine();

// File name of the library.
extern const char* const kEngineLibrary;

// Where the library is looked for, in order: the usual library search path
// (LD_LIBRARY_PATH first), then the folder of the program file (null: the
// running executable's).
std::vector<std::string> engine_library_candidates(const char* program_file = nullptr);

// Loads the library and binds every export above into engine(). On failure
// returns false with the loader's message in `error`; engine() is unchanged.
bool bind_engine(const char* library, std::string& error);
