// Dear ImGui helpers of the configurator: fonts at any size, a hover delay,
// named keys, and the recurring widgets (confirmation box, clamped integer
// field, tooltips, centred text, pin combo).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "records.h"

// Horizontal content scale of the window's monitor; the host installs the
// query, 1.0 without one.
float content_scale();
void set_content_scale_provider(std::function<float()> provider);

// Pushes the current font at the given pixel size (0 or less keeps the
// current size) until the scope ends.
class FontSizeScope {
public:
    explicit FontSizeScope(float size);
    ~FontSizeScope();
    FontSizeScope(const FontSizeScope&) = delete;
    FontSizeScope& operator=(const FontSizeScope&) = delete;

private:
    ImFont* font_;
    float oldScale_;
};

// Font at scale * base * content scale.
class ScopedFontScale : public FontSizeScope {
public:
    ScopedFontScale(float scale, float base) : FontSizeScope(scale * base * content_scale()) {}
};

// The layout's figures in pixels (editor label columns, the views' boxes,
// pins and leads against their text) were made for characters 7 pixels wide
// at the 16-pixel text size, those of the built-in font. How much wider the
// current font's characters are at equal size: 1 for such a font (and when
// no font can be measured).
float font_width_factor();
// A horizontal figure made in pixels for that layout, for the current font
// at its current size (the program's 16-pixel text at content scale s gives
// pixels * s * font_width_factor()).
float fitted_pixels(float pixels);
// The text size at which the current font's characters are as wide as the
// layout expects of text of the given size.
float layout_text_size(float size);

// The previous item has been hovered for a short while.
bool item_hovered_delayed(float seconds = 0.10f);

// Keys the program asks for by name; the host maps them to its key codes.
enum class NamedKey { LeftCtrl, S };
void set_named_key_code(NamedKey key, int code);
bool named_key_down(NamedKey key);

// The collapsing header of an editor section. Sections start closed; tests
// and the screenshot tools open them all at first with
// open_editor_sections(true).
bool section_header(const std::string& id);
void open_editor_sections(bool open);

// The next control shows its label (the text before any "##") after it:
// makes the control narrower by the label's room, so that the two end where
// the item width ends.
void leave_room_for_label(const char* label);

void confirm_popup(bool open, const char* popupId, const char* message, const std::function<void()>& onConfirm);
// Wide enough for every value of its range, its label (if any) after it
// within the item width.
bool input_int_clamped(const char* label, int* v, int min, int max);
// A checkbox bound to a byte: shown ticked for any value but 0, it writes 0
// or 1 when clicked; true when it changed.
bool byte_checkbox(const char* id, uint8_t* value);
void item_tooltip(const char* text);
void help_marker(const char* text);
void draw_text_centered(const std::string& text, float x1, float y1, float x2, float y2);
// Text from the cursor, its lines broken where they would pass the window's
// right edge, but only right after one of the break strings (so a list's
// names or a path's folder names stay whole; see wrap_text_lines).
void text_wrapped_at(const std::string& text, const std::vector<std::string>& breakAfter);
// That text with its line breaks, not drawn.
std::string wrapped_at(const std::string& text, const std::vector<std::string>& breakAfter);
// The break strings of prose (between words), of a list of names joined with
// ", " (between names) and of a path (after a folder's "/").
extern const std::vector<std::string> kBreakBetweenWords, kBreakBetweenNames, kBreakInPaths;
// draw_text_centered with the font made smaller where needed, so that every
// line of the text (lines end only at "\n") fits the rectangle's width.
void draw_text_fitted(const std::string& text, float x1, float y1, float x2, float y2);
// One row of a property editor: the label, then the cursor on the same line
// at the column (pixels from the window's left edge) for the row's control.
void editor_row(const char* label, float column);
// Receives every editor row as it is laid out: the label, its right edge and
// the x of the control after it, in screen pixels (for layout tests; none
// by default).
using EditorRowObserver = std::function<void(const char* label, float labelRight, float controlX)>;
void set_editor_row_observer(EditorRowObserver observer);
// Combo choosing a position among fixed labels; a value outside them shows
// an empty preview. True when the user picked another one. Wide enough for
// every label.
bool index_combo(const std::string& id, int* value, const char* const* labels, int count);
// Combo choosing an IO number among the IO pads of a list; -1 is "(None)".
// Empty entries of the list are skipped. Wide enough for every pad's name.
bool pin_combo(const char* id, int* io, const std::vector<PinDef*>& pins);
