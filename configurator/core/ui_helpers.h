// Dear ImGui helpers of the configurator: fonts at any size, a hover delay,
// named keys, and the recurring widgets (confirmation box, clamped integer
// field, tooltips, centred text, pin combo).
#pragma once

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

void confirm_popup(bool open, const char* popupId, const char* message, const std::function<void()>& onConfirm);
bool input_int_clamped(const char* label, int* v, int min, int max);
void item_tooltip(const char* text);
void help_marker(const char* text);
void draw_text_centered(const std::string& text, float x1, float y1, float x2, float y2);
// Combo choosing a position among fixed labels; a value outside them shows
// an empty preview. True when the user picked another one.
bool index_combo(const std::string& id, int* value, const char* const* labels, int count);
// Combo choosing an IO number among the IO pads of a list; -1 is "(None)".
// Empty entries of the list are skipped.
bool pin_combo(const char* id, int* io, const std::vector<PinDef*>& pins);
