/*
 * Dear ImGui helpers shared by the editors and views: font sizing, hover timing, named keys,
 * editor layout and the recurring widgets. The host can install two hooks, the content-scale query
 * and the editor-row observer, which are held in function-local statics and fall back to defaults
 * when empty. FontSizeScope resizes the current font for a scope by changing its Scale and
 * restores it afterwards. fit_next_control sizes a control from the widest text it can show, and
 * index_combo, pin_combo and input_int_clamped all rely on it. The hover timer, key codes and
 * section flag are file statics shared by every caller.
 */
#include "ui_helpers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui_internal.h>

#include "text_layout.h"

// A function-local static is built on first use, so a provider can be installed regardless of
// static initialisation order.
static std::function<float()>& scale_provider()
{
    static std::function<float()> provider;
    return provider;
}

float content_scale()
{
    // With no provider, or a provider returning 0 or a negative value, the scale is 1.
    float s = scale_provider() ? scale_provider()() : 1.0f;
    return s > 0 ? s : 1.0f;
}

void set_content_scale_provider(std::function<float()> provider) { scale_provider() = std::move(provider); }

// Scale is chosen so that FontSize * Scale * FontGlobalScale equals the requested size. For
// example, FontSize 13, global scale 1.5 and size 24 give a Scale of 24 / 19.5 ≈ 1.23. The shared
// font object itself is changed, and the destructor restores the old Scale before popping.
FontSizeScope::FontSizeScope(float size) : font_(ImGui::GetFont()), oldScale_(font_->Scale)
{
    float global = ImGui::GetIO().FontGlobalScale;
    if (size > 0 && font_->FontSize > 0 && global > 0) font_->Scale = size / (font_->FontSize * global);
    ImGui::PushFont(font_);
}

FontSizeScope::~FontSizeScope()
{
    font_->Scale = oldScale_;
    ImGui::PopFont();
}

// Letters and digits: the characters whose average width the layout is
// measured by.
static const char kWidthSample[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The average width of the sample characters per pixel of font size is divided by 7/16, the
// 7-pixel width at 16 pixels that the layout assumes. A font averaging 8 pixels at size 16 gives
// 0.5 / 0.4375 ≈ 1.14. No context, a font of no size, or a zero or non-finite result gives 1.
float font_width_factor()
{
    ImFont* font = ImGui::GetCurrentContext() ? ImGui::GetFont() : nullptr;
    if (!font || font->FontSize <= 0) return 1.0f;
    // Subtracting 1 from sizeof drops the terminating NUL, leaving the 62 sample characters.
    float perSize =
        font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, kWidthSample).x / ((sizeof(kWidthSample) - 1) * font->FontSize);
    float factor = perSize / (7.0f / 16.0f);
    return factor > 0 && std::isfinite(factor) ? factor : 1.0f;
}

// For example, 100 layout pixels at font size 24 with a factor of 1.14 give 100 * 1.5 * 1.14 ≈ 171
// pixels.
float fitted_pixels(float pixels) { return pixels * ImGui::GetFontSize() / 16 * font_width_factor(); }

// For example, size 16 with a factor of 1.14 gives about 14, the size at which this font's
// characters are as wide as the layout expects.
float layout_text_size(float size) { return size / font_width_factor(); }

// One remembered item and its start time are shared by all callers. The timer restarts when
// another item is hovered, or when a frame passed without a check (the item stopped being hovered
// and came back). An item with no ID gets one hashed from its rectangle and window.
bool item_hovered_delayed(float seconds)
{
    static ImGuiID hoveredId = 0;
    static int lastFrame = -1;
    static double since = 0;
    if (!ImGui::IsItemHovered()) return false;
    ImGuiContext& g = *GImGui;
    ImGuiID id = g.LastItemData.ID;
    if (id == 0) id = ImHashData(&g.LastItemData.Rect, sizeof(ImRect), g.CurrentWindow->ID);
    if (id != hoveredId || g.FrameCount > lastFrame + 1) {
        hoveredId = id;
        since = ImGui::GetTime();
    }
    lastFrame = g.FrameCount;
    return ImGui::GetTime() - since >= seconds;
}

// Positions follow NamedKey: LeftCtrl first, then S. The host may replace these codes through
// set_named_key_code.
static int key_codes[] = {341, 83};  // GLFW left control, S

void set_named_key_code(NamedKey key, int code) { key_codes[(int)key] = code; }

bool named_key_down(NamedKey key)
{
    int code = key_codes[(int)key];
    // A code outside KeysDown, such as -1, reads as not pressed rather than indexing out of
    // bounds.
    if (code < 0 || code >= IM_ARRAYSIZE(ImGui::GetIO().KeysDown)) return false;
    return ImGui::GetIO().KeysDown[code];
}

static bool sections_open_at_first = false;

void open_editor_sections(bool open) { sections_open_at_first = open; }

bool section_header(const std::string& id)
{
    // ImGuiCond_Once opens a header only the first time it is drawn, so the user can still close
    // it afterwards.
    if (sections_open_at_first) ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    return ImGui::CollapsingHeader(id.c_str());
}

// Must be called every frame, with open true only on the frame that should show the box. onConfirm
// runs after EndPopup, outside the modal's window, and only on the frame OK was pressed.
void confirm_popup(bool open, const char* popupId, const char* message, const std::function<void()>& onConfirm)
{
    if (open) ImGui::OpenPopup(popupId);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal(popupId, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(message);
        ImGui::Separator();
        bool confirmed = false;
        if (ImGui::Button("OK", ImVec2(120, 0))) {
            ImGui::CloseCurrentPopup();
            confirmed = true;
        }
        ImGui::SetItemDefaultFocus();
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(120, 0))) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        if (confirmed) onConfirm();
    }
}

// What a control shows beside its text inside its frame.
enum class ControlKind {
    StepField,  // a number field with its - and + buttons
    Combo,      // a combo box's arrow
};

// Makes the next control at least as wide as it must be to show `text`
// whole (wider when the item width gives it more room); an editor window
// widens to such a control (editor_window.h).
static void fit_next_control(const char* text, ControlKind kind)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    // The starting width is the text plus the frame padding. A step field adds one more digit's
    // width plus its two square buttons (a frame height each) with their inner spacing; a combo
    // adds its arrow, which is one frame height wide.
    float width = ImGui::CalcTextSize(text).x + 2 * style.FramePadding.x;
    // A field keeps the room of one more character for the text cursor.
    if (kind == ControlKind::StepField)
        width += ImGui::CalcTextSize("0").x + 2 * (ImGui::GetFrameHeight() + style.ItemInnerSpacing.x);
    else
        width += ImGui::GetFrameHeight();
    // The result is rounded up to whole pixels, and the control is never made narrower than the
    // current item width.
    ImGui::SetNextItemWidth(std::max(ImGui::CalcItemWidth(), std::ceil(width)));
}

void leave_room_for_label(const char* label)
{
    // Passing true hides text after "##", so a label of only "##id" measures 0 and the width is
    // left alone.
    float w = ImGui::CalcTextSize(label, nullptr, true).x;
    // The width never drops below 1 pixel, even when the label fills the item width.
    if (w > 0)
        ImGui::SetNextItemWidth(std::max(1.0f, ImGui::CalcItemWidth() - w - ImGui::GetStyle().ItemInnerSpacing.x));
}

// The widest of some texts.
static const char* widest_text(const std::vector<const char*>& texts)
{
    // An empty list gives "", and among texts of equal width the first is kept.
    const char* widest = "";
    float w = 0;
    for (const char* t : texts) {
        float tw = ImGui::CalcTextSize(t).x;
        if (tw > w) {
            w = tw;
            widest = t;
        }
    }
    return widest;
}

bool input_int_clamped(const char* label, int* v, int min, int max)
{
    // A value already out of range is clamped and reported as changed without drawing the field
    // this frame; with min 0 and max 255, a value of 300 becomes 255.
    if (*v < min || *v > max) {
        *v = *v < min ? min : max;
        return true;
    }
    std::string lo = std::to_string(min), hi = std::to_string(max);
    leave_room_for_label(label);
    // The field is sized for the wider of the two bounds as text; for -100 and 255, "-100" is the
    // wider.
    fit_next_control(widest_text({lo.c_str(), hi.c_str()}), ControlKind::StepField);
    if (!ImGui::InputInt(label, v, 1, 100)) return false;
    if (*v < min) *v = min;
    if (*v > max) *v = max;
    return true;
}

bool byte_checkbox(const char* id, uint8_t* value)
{
    // Any nonzero byte shows ticked, and it is only rewritten (to 0 or 1) when clicked, so a
    // stored 2 stays 2 until then.
    bool b = *value != 0;
    if (!ImGui::Checkbox(id, &b)) return false;
    *value = b ? 1 : 0;
    return true;
}

void item_tooltip(const char* text)
{
    if (!item_hovered_delayed()) return;
    // The tooltip copies the hovered window's font scale so its text matches that window. It wraps
    // at 35 font sizes.
    float windowScale = ImGui::GetCurrentWindow()->FontWindowScale;
    ImGui::BeginTooltip();
    ImGui::SetWindowFontScale(windowScale);
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void help_marker(const char* text)
{
    ImGui::TextDisabled("(?)");
    if (!item_hovered_delayed()) return;
    ImGui::BeginTooltip();
    {
        // The scope's braces pop the font before EndTooltip, so the pop happens inside the
        // tooltip. The help text is always 16 pixels times the content scale, whatever the window
        // uses.
        FontSizeScope font(16.0f * content_scale());
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
    }
    ImGui::EndTooltip();
}

// Draws the lines of the text, each centred, the block centred vertically.
static void draw_text_lines(const std::string& text, const std::vector<TextLine>& lines, float x1, float y1, float x2,
                            float y2)
{
    float F = ImGui::GetFontSize();
    // The block is lines * F tall and centred on the middle; for example, y from 0 to 100 with 3
    // lines and F = 16 gives a top of 50 - 24 = 26.
    float top = (y1 + y2) / 2 - lines.size() * F / 2;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    for (size_t k = 0; k < lines.size(); k++) {
        const char* b = text.data() + lines[k].begin;
        const char* e = text.data() + lines[k].end;
        float w = ImGui::CalcTextSize(b, e).x;
        dl->AddText(ImVec2((x1 + x2) / 2 - w / 2, top + k * F), col, b, e);
    }
}

void draw_text_centered(const std::string& text, float x1, float y1, float x2, float y2)
{
    auto width = [](char c) { return ImGui::CalcTextSize(&c, &c + 1).x; };
    draw_text_lines(text, break_text_lines(text, x2 - x1, width), x1, y1, x2, y2);
}

const std::vector<std::string> kBreakBetweenWords = {" "}, kBreakBetweenNames = {", "}, kBreakInPaths = {"/"};

std::string wrapped_at(const std::string& text, const std::vector<std::string>& breakAfter)
{
    auto width = [](const char* b, const char* e) { return ImGui::CalcTextSize(b, e).x; };
    // The wrap width is whatever content region remains at the moment of the call.
    std::vector<TextLine> lines = wrap_text_lines(text, ImGui::GetContentRegionAvail().x, width, breakAfter);
    std::string shown;
    for (size_t k = 0; k < lines.size(); k++) {
        if (k > 0) shown += '\n';
        shown.append(text, lines[k].begin, lines[k].end - lines[k].begin);
    }
    return shown;
}

void text_wrapped_at(const std::string& text, const std::vector<std::string>& breakAfter)
{
    // Lines drawn one under the other, at the cursor's x.
    std::string shown = wrapped_at(text, breakAfter);
    ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
}

void draw_text_fitted(const std::string& text, float x1, float y1, float x2, float y2)
{
    // An unbounded width with zero-width characters means lines break only where the text has its
    // own line breaks.
    std::vector<TextLine> lines = break_text_lines(text, FLT_MAX, [](char) { return 0.0f; });
    float widest = 0;
    for (const TextLine& l : lines)
        widest = std::max(widest, ImGui::CalcTextSize(text.data() + l.begin, text.data() + l.end).x);
    float F = ImGui::GetFontSize();
    // One pixel clear of the rectangle's outline on either side.
    float room = x2 - x1 - 2;
    // For example, a rectangle 100 wide leaves a room of 98; a widest line of 140 gives a ratio of
    // 0.7, so a 16-pixel font is drawn at 11.2 pixels.
    float ratio = widest > room ? room / widest : 1.0f;
    if (ratio >= 1) {
        draw_text_lines(text, lines, x1, y1, x2, y2);
        return;
    }
    FontSizeScope font(F * ratio);
    draw_text_lines(text, lines, x1, y1, x2, y2);
}

static EditorRowObserver& row_observer()
{
    static EditorRowObserver observer;
    return observer;
}

void set_editor_row_observer(EditorRowObserver observer) { row_observer() = std::move(observer); }

void editor_row(const char* label, float column)
{
    ImGui::TextUnformatted(label);
    float labelRight = ImGui::GetItemRectMax().x;
    ImGui::SameLine(column);
    // The observer gets the x the control will actually start at, after SameLine moved the cursor,
    // so tests see the real positions.
    if (row_observer()) row_observer()(label, labelRight, ImGui::GetCursorScreenPos().x);
}

bool index_combo(const std::string& id, int* value, const char* const* labels, int count)
{
    // A value outside 0 to count-1 shows an empty preview and is left unchanged until the user
    // picks a label.
    const char* preview = *value >= 0 && *value < count ? labels[*value] : "";
    fit_next_control(widest_text(std::vector<const char*>(labels, labels + count)), ControlKind::Combo);
    if (!ImGui::BeginCombo(id.c_str(), preview)) return false;
    bool changed = false;
    for (int i = 0; i < count; i++) {
        bool selected = *value == i;
        // Picking the already-selected label changes nothing and returns false.
        if (ImGui::Selectable(labels[i], selected) && *value != i) {
            *value = i;
            changed = true;
        }
        if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
    return changed;
}

bool pin_combo(const char* id, int* io, const std::vector<PinDef*>& pins)
{
    // Lists may hold empty entries where a package lacks a pad.
    const char* preview = nullptr;
    std::vector<const char*> names;
    for (PinDef* p : pins) {
        if (!p || p->kind != kPinIo) continue;
        names.push_back(p->name.c_str());
        // The preview is the first IO pad whose number matches; no match, -1 included, gives an
        // empty preview. The "(None)" entry plays no part in the combo's width.
        if (!preview && p->io == *io) preview = p->name.c_str();
    }
    if (!preview) preview = "";
    fit_next_control(widest_text(names), ControlKind::Combo);
    bool changed = false;
    if (ImGui::BeginCombo(id, preview)) {
        bool none = *io < 0;
        if (ImGui::Selectable("(None)", none)) {
            *io = -1;
            changed = true;
        }
        if (none) ImGui::SetItemDefaultFocus();
        for (PinDef* p : pins) {
            if (!p || p->kind != kPinIo) continue;
            bool selected = p->io == *io;
            // Each pad's ID is scoped by its PinDef pointer, so entries stay apart even where two
            // pads show the same name.
            ImGui::PushID(p);
            if (ImGui::Selectable(p->name.c_str(), selected)) {
                *io = p->io;
                changed = true;
            }
            ImGui::PopID();
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    return changed;
}
