// Per-frame viewer code shared by every host (window, renderer and frame
// loop live in the host).
//
// A host: binds the engine (viewer_bind_engine), creates its window,
// renderer, Dear ImGui and chart contexts and font, calls viewer_start once,
// and then, inside each Dear ImGui frame, viewer_frame.
#pragma once

class EngineResults;
class ReportWatch;

// Exit code of a start whose "-p" value names no port.
constexpr int kRefusedPortExit = 2;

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

// viewer_start_engine, then the server thread. When the engine refuses its
// options, prints "aox_init failed" with the engine's text and ends the
// process with the engine's code; when the port text is no port number from
// 1 to 65535, says so naming "-p" and ends it with kRefusedPortExit.
void viewer_start(int argc, char** argv);

// One frame: hands a waiting report line to the engine, tells failing
// result codes on standard output (counted, see EngineResults), draws the
// "Plot" window when the engine asks for plots and the direction view unless
// the engine is in IQ mode, and over them the server's notice and, when
// reports have stopped, for how long (viewer_notices.h). A window moved only
// to keep a corner of it on a small main window goes back when the main
// window grows again, and is saved where it goes back to (window_places.h).
void viewer_frame(const ViewerLook& look);

// The result codes counted by viewer_frame.
EngineResults& engine_results();
// When viewer_frame last handed a report line (not a "CMD:" line) to the
// engine, on viewer_clock().
ReportWatch& report_watch();
// The steady clock viewer_frame reads, in seconds.
double viewer_clock();
