// The viewer's text font: a TrueType file read whole and added at 18 pixels.
#pragma once

#include <imgui.h>

// The sans-serif font every Debian desktop has (fonts-dejavu-core).
extern const char* const kViewerFontFile;

// Adds the font with the given glyph ranges; when the file cannot be opened,
// sized or read completely, adds nothing (Dear ImGui's built-in font stays)
// and says nothing. Returns whether the font was added.
bool load_viewer_font(const char* path, const ImWchar* glyph_ranges);
