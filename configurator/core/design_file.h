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
// nothing. Dear ImGui does not read the file itself afterwards. Every line
// that no handler takes, and every section no handler reads, is kept for
// the saves (design_sections.h). A design path that cannot be read as a
// file throws StartupError (read_design_text), and so does a UTF-16 or
// UTF-32 file, and one that holds something but no section that looks like
// a design's, since saving would replace it.
void load_design_file();
// The whole design file at path: false when there is no such file in a
// folder that exists. A path that names a folder, a device or a pipe, a file
// in no folder, a file that cannot be opened or read, or one larger than
// 64 MiB throws StartupError, "cannot read design file PATH: REASON".
bool read_design_text(const std::string& path, std::string& text);
// Writer of the "Pinloom" sections (chip design, init lines, kept sections
// of other families).
void write_settings(ImGuiContext* ctx, ImGuiSettingsHandler* handler, ImGuiTextBuffer* buf);
std::string build_code_file();
// 0 written, -1 when the file cannot be written (recorded in write_errors).
// Saved by the user, the default chip shown in place of a design that no
// section gave is the user's design from then on.
int write_code_file();
void check_design_dirty();
// Writes the whole settings file now, with the sections the program does
// not read in their places, and the code file; false when they could not be
// written where they belong (pair_save.h). Both go through save_file; what
// could not be written is recorded in write_errors. The default chip shown
// in place of a design that no section gave is not saved while it is as it
// was made.
bool save_design_file();
