// The engine as a caller binds it: a shared library opened by its path and
// used through its aox_ interface alone, so that one program reads captures
// with any build of the library (the one under test, or an older version).
#ifndef ANGLELIB_TESTS_ENGINE_BINDING_H
#define ANGLELIB_TESTS_ENGINE_BINDING_H

#include <string>
#include <vector>

#include "aox.h"
#include "capture_model.h"

namespace EngineBinding {

// What the engine made of one capture; the angles only on result 0.
struct Reading {
    int rc = -1;  // -1: not read
    double azimuth = 0, elevation = 0;
};

class Library {
public:
    // Throws std::runtime_error when the library or one of its exports is missing.
    explicit Library(const std::string& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    aox_ctx_init_fn ctx_init = nullptr;
    aox_ctx_finalize_fn ctx_finalize = nullptr;
    aox_ctx_process_base64_fn ctx_process_base64 = nullptr;
    aox_ctx_process_fn ctx_process = nullptr;

private:
    void* handle_ = nullptr;
};

// One context parsed from option words.
class Engine {
public:
    Engine(const Library& library, const std::vector<std::string>& words);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool Ready() const { return ctx_ != nullptr; }
    Reading Read(const CaptureModel::Capture& capture);

private:
    const Library& library_;
    std::vector<std::string> words_;
    Context* ctx_ = nullptr;
};

}  // namespace EngineBinding

#endif
