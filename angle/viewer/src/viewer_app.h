// Per-frame viewer code shared by every host (window, renderer and frame
// loop live in the host).
//
// A host: binds the engine (viewer_bind_engine), creates its window,
// renderer, Dear ImGui and chart contexts and font, calls viewer_start once,
// and then, inside each Dear ImGui frame, viewer_frame.
#pragma once

class EngineResults;

struct ViewerLook {
    float plot_extra_width = 0.0f;  // added to the width of every plot panel
};

// Loads Anglelib and binds its exports; on failure prints why to standard
// error and returns false (the program must not go on). `program_file` is
// the program whose folder is searched after the library search path (null:
// the running executable).
bool viewer_bind_engine(const char* program_file = nullptr);

// Engine start with the command line less the program name, the two data
// callbacks and the port text. Returns the engine's result code.
int viewer_start_engine(int argc, char** argv);

// viewer_start_engine, then the server thread. When the engine refuses its options, prints
// "aox_init failed" with the engine's text and ends the process with the
// engine's code.
void viewer_start(int argc, char** argv);

// One frame: hands a waiting report line to the engine, tells failing
// result codes on standard output (counted, see EngineResults), draws the
// "Plot" window when the engine asks for plots and the direction view unless
// the engine is in IQ mode.
void viewer_frame(const ViewerLook& look);

// The result codes counted by viewer_frame.
EngineResults& engine_results();
