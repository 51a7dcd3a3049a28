// The configurator's start-up and per-frame steps, which every host drives:
// create the window and the Dear ImGui context with its backends (with
// io.IniFilename cleared), call init_app once, then each frame call
// draw_main_frame between ImGui::NewFrame and ImGui::Render; at the end call
// finish_app, destroy the Dear ImGui context, then release_app.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// A start-up error (unknown family key, design path too long, design file
// that cannot be read).
struct StartupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// False: no family key, end at once. Throws StartupError. Reads the design
// file, and removes what saves of it and of the code file left beside them
// when they were ended before their rename.
bool init_app(int argc, char** argv);

// init_app for a host: a start-up error is printed and sets exit_code to 2.
// It first makes writes past the file size limit fail instead of ending the
// program (SIGXFSZ ignored), so that a save reports it.
bool start_app(int argc, char** argv, int& exit_code);
// True: quit after this frame.
bool draw_main_frame();
void draw_menu();
void handle_view_input();
// Writes the design file and the code file; returns 0, or 1 after printing
// what could not be written to standard error; generation that wrote both
// returns 2 when a line of the design was kept and told (a value not read, a
// key given again).
int finish_app();
// Deletes the current chip; after the context is destroyed.
void release_app();

// Family key to its model list, null for an unknown key (case-insensitive).
const std::vector<int>* models_for_family_key(const std::string& key);
// Folder holding the "snippets" folder: the program folder or one of its
// two parents, else the program path itself.
std::string find_snippets_base(const std::string& programPath);
// File of the running program: the one set_program_file gave, else
// /proc/self/exe.
std::string program_path();
// For a host whose running executable is a loader (the Direct3D 12 build
// under Wine): the file that holds the program, set before start_app, so
// that the snippets beside it are found before the design file is read.
void set_program_file(const std::string& path);
// First of the file names found in the system font folders, or empty.
std::string find_system_font(const std::vector<std::string>& names);
