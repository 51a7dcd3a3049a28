/*
 * Finds and loads the engine's shared library and fills the process-wide table of its function
 * pointers. engine_library_candidates yields the bare file name, which the dynamic loader resolves
 * through its own search path, and then the same name beside the program file. bind_engine opens
 * one candidate and binds each export in turn. It installs the table into engine() only when every
 * export resolved, so a failed try leaves the earlier table as it was.
 */
#include "engine_binding.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

const char* const kEngineLibrary = "libanglelib.so";

std::vector<std::string> engine_library_candidates(const char* program_file) {
    std::vector<std::string> paths = {kEngineLibrary};
    std::error_code ec;
    // With no program file given, the path is read from the /proc/self/exe link; if that read
    // fails, ec is set and only the bare name is returned.
    const std::filesystem::path self =
        program_file ? std::filesystem::path(program_file) : std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty()) paths.push_back((self.parent_path() / kEngineLibrary).string());
    return paths;
}

EngineApi& engine() {
    // Function-local static: built on the first call, with every pointer null until a bind_engine
    // call succeeds.
    static EngineApi api;
    return api;
}

namespace {

template <typename Fn>
bool bind(void* handle, const char* name, Fn& out, std::string& error) {
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        error = std::string("missing export ") + name;
        return false;
    }
    // Fn is deduced from the EngineApi field, so each symbol is cast to that field's own function
    // pointer type.
    out = reinterpret_cast<Fn>(symbol);
    return true;
}

}  // namespace

bool bind_engine(const char* library, std::string& error) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : library;
        return false;
    }
    EngineApi api;
    // The && chain stops at the first missing export, so `error` names only that one.
    const bool ok = bind(handle, "aox_init", api.init, error) &&
                    bind(handle, "aox_get_error_info", api.get_error_info, error) &&
                    bind(handle, "aox_set_on_data_cb", api.set_on_data_cb, error) &&
                    bind(handle, "aox_get_port", api.get_port, error) &&
                    bind(handle, "aox_process_base64", api.process_base64, error) &&
                    bind(handle, "aox_get_show_plot", api.get_show_plot, error) &&
                    bind(handle, "aox_get_show_iq", api.get_show_iq, error) &&
                    bind(handle, "aox_now", api.now, error) &&
                    bind(handle, "aox_forget_outdated_tags", api.forget_outdated_tags, error) &&
                    bind(handle, "aox_foreach_known_tag_c", api.foreach_known_tag_c, error);
    if (!ok) {
        error += std::string(" in ") + library;
        dlclose(handle);
        return false;
    }
    // Copied only after every bind succeeded; the handle is never closed.
    engine() = api;  // the library stays loaded for the life of the process
    return true;
}
