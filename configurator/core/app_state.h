// Program-wide state of the configurator shell.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "chip.h"
#include "design_sections.h"

// A design section of a model outside the chosen family, kept as read so
// that writing the file back does not lose it.
struct ForeignSection {
    std::string type;
    std::string name;
    std::vector<std::string> lines;
};

// What a file held when the program last read or wrote it.
struct FileSeen {
    bool exists = false;
    std::string text;
    bool saved = false;  // written by the program (else read)
};

struct AppState {
    // The one chip that exists, null before the first is made.
    std::unique_ptr<CChip> current_chip;
    const std::vector<int>* family_models = nullptr;
    std::string family_key;  // as the command line gave it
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
    // Told as write errors are, but nothing was lost: files another program
    // saved, left as they are by a window with no change of its own.
    std::vector<std::string> save_notes;
    // The design file's sections that the program does not read, written
    // back at every save (design_sections.h).
    DesignSections design_sections;
    // What is told of the lines of the chip's section and the view state
    // (design_lines.h), and whether a line of them was kept and told (a
    // value not read, a key given again): generation then ends with exit
    // code 2.
    std::vector<std::string> line_notices;
    bool lines_told = false;
    // The design file held a design that no section the family key reads
    // gives: the default chip shown instead is not saved over it, nor its
    // code over the code file, until the user changes it or saves it.
    bool hold_default_design = false;
    std::string held_design_text;  // the default chip's design as it was made
    // What the design and code files held when this program last read or
    // wrote them; a window session watches for other programs' saves.
    FileSeen design_seen, code_seen;
    // The chip's design as this program read it (or made it, for a file
    // without one) or last saved it.
    std::string chip_design_seen;
    bool chip_design_noted = false;
    bool watch_other_saves = false;
};

AppState& app();
// Back to the state of a program that has not started (tests, benchmarks).
void reset_app_state();

// "Pinloom (v0.9.33)"
extern const char* const kAppTitle;
