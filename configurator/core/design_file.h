// The design kept in Dear ImGui's settings file (sections "Pinloom" and
// "Pinloom state") and the generated file "setup_soc.cgen" beside it.
#pragma once

#include <string>

struct ImGuiContext;
struct ImGuiSettingsHandler;
struct ImGuiTextBuffer;

void register_settings_handlers();
// Loads the design file (design_file_path) into Dear ImGui's settings
// through the handlers, as its first frame would; a missing file loads
// nothing. Dear ImGui does not read the file itself afterwards. A design
// path that cannot be read as a file throws StartupError (read_design_text),
// and so does a file that holds something, but no design section
// (holds_design_section), since saving would replace it.
void load_design_file();
// The design text as Dear ImGui is to read it: a section header line with
// blanks (spaces, tabs) around it is read without them, and a UTF-8
// byte-order mark at the start is dropped. Other lines stay as they are.
void read_headers_as_written(std::string& text);
// Whether the text (as read_headers_as_written leaves it) holds a section
// that a settings handler reads: Pinloom's own or Dear ImGui's (windows,
// tables).
bool holds_design_section(const std::string& text);
// The whole design file at path: false when there is no such file in a
// folder that exists. A path that names a folder, a device or a pipe, a file
// in no folder, a file that cannot be opened or read, or one larger than
// 64 MiB throws StartupError, "cannot read design file PATH: REASON".
bool read_design_text(const std::string& path, std::string& text);
// Writer of the "Pinloom" sections (chip design, init lines, kept sections
// of other families); then writes the code file when there is a chip.
void write_settings(ImGuiContext* ctx, ImGuiSettingsHandler* handler, ImGuiTextBuffer* buf);
std::string build_code_file();
// 0 written, -1 when the file cannot be written (recorded in write_errors).
int write_code_file();
void check_design_dirty();
// Writes the whole settings file now (which also writes the code file);
// false when it could not be written. Both go through save_file; what could
// not be written is recorded in write_errors.
bool save_design_file();
