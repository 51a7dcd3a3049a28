// Program-wide state of the configurator shell.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "chip.h"

// A design section of a model outside the chosen family, kept as read so
// that writing the file back does not lose it.
struct ForeignSection {
    std::string type;
    std::string name;
    std::vector<std::string> lines;
};

struct AppState {
    // The one chip that exists, null before the first is made.
    std::unique_ptr<CChip> current_chip;
    const std::vector<int>* family_models = nullptr;
    int selected_model = 0;
    std::string snippets_base;
    std::string design_file_path = "imgui.ini";
    std::string code_file_path;
    bool gen_mode = false;
    bool design_dirty = false;
    bool change_package_requested = false;
    bool show_validation = true;
    bool show_help = false;
    bool show_about = false;
    uint16_t frame_counter = 0;
    std::string main_font_path;
    std::string cjk_font_path;
    std::vector<std::string> init_lines;
    std::string saved_design_text;
    std::deque<ForeignSection> foreign_sections;
    // Menu state.
    bool menu_started = false;
    int pending_model = 0;
    // View input state.
    bool panning = false;
    float pan_x = 0, pan_y = 0;
    // The design file was read at start-up (or is a new one): a save that
    // Dear ImGui asks for while the program runs writes it.
    bool design_file_loaded = false;
    // Files that could not be written, newest last.
    std::vector<std::string> write_errors;
};

AppState& app();
// Back to the state of a program that has not started (tests, benchmarks).
void reset_app_state();

// "Pinloom (v0.9.33)"
extern const char* const kAppTitle;
