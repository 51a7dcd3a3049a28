/*
 * Glues the engine to the window. viewer_bind_engine loads the library. viewer_start initialises
 * the engine, registers its data callbacks, checks the port and starts the detached line-server
 * thread. viewer_frame then runs once per frame: it passes the line the server left in line_slot
 * to the engine, prints failing result codes and draws the windows. EngineResults and ReportWatch
 * are function-local statics, so one instance of each serves every caller.
 */
#include "viewer_app.h"

#include "direction_view.h"
#include "engine_binding.h"
#include "engine_results.h"
#include "line_server.h"
#include "notice_overlay.h"
#include "plot_panels.h"
#include "viewer_layout.h"
#include "viewer_notices.h"
#include "viewer_state.h"
#include "window_places.h"

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

EngineResults& engine_results() {
    static EngineResults results;
    return results;
}

ReportWatch& report_watch() {
    static ReportWatch watch;
    return watch;
}

// Seconds since the steady clock's epoch; only differences between readings carry meaning.
double viewer_clock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

// Tells the engine's failing result codes on the console, counted.
void tell_engine_results(double now) {
    const std::vector<std::string> lines = engine_results().due(now, engine().get_error_info);
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    if (!lines.empty()) std::fflush(stdout);
}

}  // namespace

bool viewer_bind_engine(const char* program_file) {
    std::string errors;
    // Candidates are tried in order and the first that binds wins. Each failure's reason is kept,
    // indented on its own line, for the message printed when none binds.
    for (const std::string& path : engine_library_candidates(program_file)) {
        std::string error;
        if (bind_engine(path.c_str(), error)) return true;
        errors += "\n  " + error;
    }
    std::fprintf(stderr, "cannot load %s:%s\n", kEngineLibrary, errors.c_str());
    return false;
}

int viewer_start_engine(int argc, char** argv) {
    EngineApi& api = engine();
    // Skips argv[0]: the engine sees only the options.
    const int rc = api.init(argc - 1, argv + 1);
    if (rc != 0) return rc;
    api.set_on_data_cb(AOX_CB_ANTENNA_VALUES, reinterpret_cast<void*>(&on_antenna_values));
    api.set_on_data_cb(AOX_CB_IQ, reinterpret_cast<void*>(&on_iq_samples));
    // A null port leaves port_text at its default, since set_port_text ignores null.
    set_port_text(api.get_port());
    return 0;
}

void viewer_start(int argc, char** argv) {
    const int rc = viewer_start_engine(argc, argv);
    if (rc != 0) {
        // The colon is the full-width one of the GBK code page.
        std::printf("aox_init failed\xA3\xBA%s\n", engine().get_error_info(rc));
        std::fflush(stdout);
        std::exit(rc);
    }
    // The option's value, and the port text the server uses (at most 9
    // characters of it), must name a port.
    const char* option = engine().get_port();
    // port_text is checked too, since it keeps at most 9 characters of the option and holds the
    // default when there is none.
    if ((option && !is_port_number(option)) || !is_port_number(port_text)) {
        std::fprintf(stderr, "azimuthview: -p %s: the value must be a port number from 1 to 65535\n",
                     option ? option : port_text);
        std::exit(kRefusedPortExit);
    }
    std::thread(server_thread, nullptr).detach();  // ends with the process
}

void viewer_frame(const ViewerLook& look) {
    EngineApi& api = engine();
    const double now = viewer_clock();
    if (const char* line = line_slot.peek()) {
        float azimuth = 0.0f, elevation = 0.0f;
        // CMD: lines still reach the engine but do not count as reports, so they do not end a
        // silence.
        if (std::strncmp(line, "CMD:", 4) != 0) report_watch().arrived(now);
        engine_results().record(api.process_base64(line, nullptr, &azimuth, &elevation));
        // The slot is released only after process_base64 is done with the line.
        line_slot.release();
    }
    tell_engine_results(now);
    const bool plot = api.get_show_plot();
    const bool iq = api.get_show_iq();
    // Windows that a small main window pushed aside go back when it grows.
    keep_windows_in_reach();
    // Computed every frame, but ImGuiCond_FirstUseEver applies it only to windows Dear ImGui has
    // no saved place for.
    const FirstStartLayout layout =
        first_start_layout(ImGui::GetIO().DisplaySize, plot, iq, look.plot_extra_width, current_layout_metrics());
    if (plot) {
        ImGui::SetNextWindowPos(layout.plot.pos, ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(layout.plot.size, ImGuiCond_FirstUseEver);
        ImGui::Begin("Plot");
        if (iq) {
            // The two panels share the height: the first takes half, and the second takes whatever
            // is left below it.
            iq_panel.draw(look.plot_extra_width, 2);
            iq_pp_panel.draw(look.plot_extra_width, 1);
        } else {
            snr_panel.draw(look.plot_extra_width);
        }
        ImGui::End();
    }
    if (!iq) show_result(layout.direction);
    draw_notices(notice_lines(server_notice.text(), report_watch().silent_seconds(now)));
}
