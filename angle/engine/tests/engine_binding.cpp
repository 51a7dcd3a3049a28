// The engine bound by its path (see engine_binding.h).
#include "engine_binding.h"

#include <dlfcn.h>

#include <stdexcept>

namespace EngineBinding {

namespace {

// Looks the export up by name and casts it to the member's function-pointer type; throwing on a
// missing name means a build lacking any of the four exports fails while the Library is
// constructed, not at its first call.
template <typename F>
void Bind(void* handle, const char* name, F& out)
{
    out = reinterpret_cast<F>(dlsym(handle, name));
    if (!out)
        throw std::runtime_error(std::string("no export ") + name);
}

}  // namespace

Library::Library(const std::string& path)
{
    // RTLD_NOW resolves every symbol at open, so an unresolved dependency fails here; RTLD_LOCAL
    // keeps this build's symbols out of later lookups by other loaded libraries.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        throw std::runtime_error("cannot open " + path + ": " + (why ? why : "?"));
    }
    Bind(handle_, "aox_ctx_init", ctx_init);
    Bind(handle_, "aox_ctx_finalize", ctx_finalize);
    Bind(handle_, "aox_ctx_process_base64", ctx_process_base64);
    Bind(handle_, "aox_ctx_process", ctx_process);
}

Library::~Library()
{
    if (handle_)
        dlclose(handle_);
}

Engine::Engine(const Library& library, const std::vector<std::string>& words)
    : library_(library), words_(words)
{
    // The pointers point into words_, the Engine's own copy, so they stay valid for the Engine's
    // whole life.
    std::vector<char*> argv;
    for (auto& w : words_)
        argv.push_back(w.data());
    // A null context means the words did not parse; Ready reports it.
    ctx_ = library_.ctx_init((unsigned)argv.size(), argv.data());
}

Engine::~Engine() { library_.ctx_finalize(ctx_); }

Reading Engine::Read(const CaptureModel::Capture& capture)
{
    Reading r;
    float az = 0, el = 0;
    if (capture.layout == CaptureModel::Layout::Raw) {
        // Raw captures hold two entries per sample, so half of raw's size is the sample count.
        r.rc =
            library_.ctx_process(ctx_, nullptr, capture.pattern_index, capture.channel, capture.slot_duration,
                                 capture.rssi, (int)(capture.raw.size() / 2), capture.raw.data(), &az, &el);
    } else {
        // The call fills this buffer with the sender's address, which the reading discards.
        char address[AOX_ADDRESS_SIZE] = {};
        r.rc = library_.ctx_process_base64(ctx_, capture.line.c_str(), address, &az, &el);
    }
    // On any other result the angles stay 0 and only rc tells the failure.
    if (r.rc == AOX_OK) {
        r.azimuth = az;
        r.elevation = el;
    }
    return r;
}

}  // namespace EngineBinding
