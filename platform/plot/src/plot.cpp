// Chart frame: context, axis ranges, layout, mouse interaction, grid and ticks.
#include "plot_state.h"
#include "plot_ticks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plot {

namespace {

// The context every call works on; create_context() sets it only when none is current, and
// destroying the current context leaves none current rather than picking another.
Context* g_current = nullptr;

// Pixel gap between the frame edge and its contents, and above the title.
constexpr float kPad = 8.0f;
constexpr float kTickGap = 4.0f;
// Spacing hints handed to auto_ticks as `per_tick`, so a wider plot area gets more X ticks and a
// taller one more Y ticks.
constexpr float kXPixelsPerTick = 100.0f;
constexpr float kYPixelsPerTick = 50.0f;
// A wheel notch forward multiplies the span by 0.9 (zoom in); backward by 1/0.9, so one notch each
// way returns the span to where it was.
constexpr float kZoomStep = 0.9f;  // range factor per wheel notch

// False for null, empty and "##"-prefixed text, the same rule the header gives for legend entries,
// applied here to the title and axis labels.
bool visible_text(const char* text) { return text && text[0] && std::strncmp(text, "##", 2) != 0; }

// Text shown stops at "##", so "IQ##left" draws "IQ" while the whole string still feeds the ID.
const char* text_end(const char* text) {
    const char* hash = std::strstr(text, "##");
    return hash ? hash : text + std::strlen(text);
}

// Keeps an axis range usable: finite, ordered and not empty.
Range sane(Range r, Range fallback) {
    // A NaN or infinite end makes the whole range fall back, not just that end.
    if (!std::isfinite(r.min) || !std::isfinite(r.max)) return fallback;
    // Reversed limits are accepted: {5, 2} becomes {2, 5}.
    if (r.min > r.max) std::swap(r.min, r.max);
    // A zero span would divide by zero in the pixel maps; {3, 3} becomes {2.5, 3.5}.
    if (r.min == r.max) {
        r.min -= 0.5;
        r.max += 0.5;
    }
    return r;
}

// Automatic ticks come first unless custom ticks were set without keep_default; custom ticks are
// then appended, so both can appear on one axis.
std::vector<Tick> axis_ticks(const NextPlot& next, Axis axis, Range range, float pixels, float per_tick) {
    std::vector<Tick> ticks;
    if (!next.ticks_set[axis] || next.keep_default_ticks[axis]) ticks = auto_ticks(range, pixels, per_tick);
    if (next.ticks_set[axis]) {
        std::vector<Tick> custom = custom_ticks(range, next.tick_positions[axis],
                                                next.tick_has_labels[axis] ? &next.tick_labels[axis] : nullptr);
        ticks.insert(ticks.end(), custom.begin(), custom.end());
    }
    return ticks;
}

// Widest tick label in pixels, 0 with no ticks; it sizes the margin beside the plot area.
float widest_label(const std::vector<Tick>& ticks) {
    float w = 0.0f;
    for (const Tick& t : ticks) w = ImMax(w, ImGui::CalcTextSize(t.label.c_str()).x);
    return w;
}

// Text centred on `centre` and turned a quarter counter-clockwise, so that it
// reads bottom to top.
void add_vertical_text(ImDrawList* dl, ImVec2 centre, ImU32 colour, const char* text) {
    const ImVec2 size = ImGui::CalcTextSize(text, text_end(text));
    // Remembers where this text's vertices begin so that only they are rotated, not earlier
    // contents of the draw list.
    const int first = dl->VtxBuffer.Size;
    dl->AddText(ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f), colour, text, text_end(text));
    for (int i = first; i < dl->VtxBuffer.Size; ++i) {
        ImVec2& v = dl->VtxBuffer[i].pos;
        const ImVec2 d(v.x - centre.x, v.y - centre.y);
        // Maps offset (dx, dy) to (dy, -dx): a glyph right of the centre ends up above it, which
        // on a y-down screen is a quarter turn counter-clockwise.
        v = ImVec2(centre.x + d.y, centre.y - d.x);
    }
}

// Scales a range around `at`; stops zooming in where the span would get too
// small to place pixels.
void zoom(Range& r, double at, float factor) {
    const double span = (r.max - r.min) * factor;
    // Zooming in stops once the new span falls below 1e-9 of max(1, |at|); at at = 1000 that floor
    // is 1e-6. Zooming out is never blocked here.
    if (factor < 1.0f && span < 1e-9 * std::max(1.0, std::fabs(at))) return;
    if (!std::isfinite(span)) return;
    // The point under the mouse keeps its screen spot: range 0..10, at = 2, factor 0.9 gives
    // 0.2..9.2.
    r.min = at - (at - r.min) * factor;
    r.max = at + (r.max - at) * factor;
}

double pixel_to_x(const CurrentPlot& p, float px) {
    const Range& r = p.state->limits[AxisX];
    return r.min + (px - p.area.Min.x) / p.area.GetWidth() * (r.max - r.min);
}

// Screen y grows downward, so the bottom edge of the area maps to r.min and the top to r.max.
double pixel_to_y(const CurrentPlot& p, Axis axis, float py) {
    const Range& r = p.state->limits[axis];
    return r.min + (p.area.Max.y - py) / p.area.GetHeight() * (r.max - r.min);
}

void handle_mouse(CurrentPlot& p, bool hovered, bool held) {
    ImGuiIO& io = ImGui::GetIO();
    PlotState& st = *p.state;
    const ImVec2 m = io.MousePos;
    const bool y2 = p.setup.y2_enabled;

    if (hovered && io.MouseWheel != 0.0f) {
        const float factor = io.MouseWheel > 0.0f ? kZoomStep : 1.0f / kZoomStep;
        const bool in_area = p.area.Contains(m);
        // Wheel below the plot area and within its width zooms X only; to the left of the area at
        // any height zooms Y1 only; to the right, Y2 when enabled.
        const bool on_x = !in_area && m.x >= p.area.Min.x && m.x <= p.area.Max.x && m.y > p.area.Max.y;
        const bool on_y1 = !in_area && m.x < p.area.Min.x;
        const bool on_y2 = !in_area && y2 && m.x > p.area.Max.x;
        if (in_area || on_x) zoom(st.limits[AxisX], pixel_to_x(p, m.x), factor);
        if (in_area || on_y1) zoom(st.limits[AxisY1], pixel_to_y(p, AxisY1, m.y), factor);
        // Y2 follows area zooms only when it is enabled, so a hidden Y2 keeps its range.
        if ((in_area && y2) || on_y2) zoom(st.limits[AxisY2], pixel_to_y(p, AxisY2, m.y), factor);
    }
    if (held && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
        const Range x = st.limits[AxisX];
        // Drag distance in data units: 65 px across a 650 px area spanning 10 shifts X by 1,
        // subtracted so the data moves with the mouse.
        const double dx = io.MouseDelta.x / p.area.GetWidth() * (x.max - x.min);
        st.limits[AxisX] = {x.min - dx, x.max - dx};
        // Both Y ranges pan together, Y2 even when it is disabled; dy is added because screen y
        // points down.
        for (Axis a : {AxisY1, AxisY2}) {
            const Range y = st.limits[a];
            const double dy = io.MouseDelta.y / p.area.GetHeight() * (y.max - y.min);
            st.limits[a] = {y.min + dy, y.max + dy};
        }
    }
    // A double click marks every axis for a refit, which end_plot carries out once an axis has
    // data.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        for (bool& f : st.fit_pending) f = true;
}

}  // namespace

Context* create_context() {
    Context* ctx = new Context();
    if (!g_current) g_current = ctx;
    return ctx;
}

void destroy_context(Context* ctx) {
    if (!ctx) ctx = g_current;
    if (ctx == g_current) g_current = nullptr;
    delete ctx;
}

Context* current_context() { return g_current; }
void set_current_context(Context* ctx) { g_current = ctx; }

// Every public call except the context functions and find_plot goes through here and asserts that
// a context is current.
Context& context() {
    IM_ASSERT(g_current && "no plot context: call plot::create_context()");
    return *g_current;
}

float x_to_pixel(const CurrentPlot& p, double x) {
    const Range& r = p.state->limits[AxisX];
    return static_cast<float>(p.area.Min.x + (x - r.min) / (r.max - r.min) * p.area.GetWidth());
}

// Inverse of pixel_to_y for one Y axis; pixels rise as values grow.
float y_to_pixel(const CurrentPlot& p, Axis axis, double y) {
    const Range& r = p.state->limits[axis];
    return static_cast<float>(p.area.Max.y - (y - r.min) / (r.max - r.min) * p.area.GetHeight());
}

// Non-finite values are skipped; the first finite value sets both ends, so one point gives an
// empty extent that sane() widens later.
void note_data(CurrentPlot& p, Axis axis, double value) {
    if (!std::isfinite(value)) return;
    if (!p.has_data[axis]) {
        p.has_data[axis] = true;
        p.data[axis] = {value, value};
        return;
    }
    p.data[axis].min = ImMin(p.data[axis].min, value);
    p.data[axis].max = ImMax(p.data[axis].max, value);
}

ImU32 item_colour(int n) {
    static const ImU32 palette[] = {
        IM_COL32(0, 160, 255, 255), IM_COL32(255, 140, 0, 255),  IM_COL32(80, 200, 120, 255),
        IM_COL32(230, 70, 90, 255), IM_COL32(170, 110, 255, 255), IM_COL32(240, 210, 60, 255),
        IM_COL32(0, 200, 200, 255), IM_COL32(200, 200, 200, 255),
    };
    // Colours repeat every eight items: item 9 gets the second colour.
    return palette[n % IM_ARRAYSIZE(palette)];
}

void set_next_axis_limits(Axis axis, double min, double max, Cond cond) {
    NextPlot& next = context().next;
    next.limits_set[axis] = true;
    // Stored raw; begin_plot passes it through sane() and keeps the old range if it is not finite.
    next.limits[axis] = {min, max};
    next.cond[axis] = cond;
}

void set_next_axis_ticks(Axis axis, const double* positions, int count, const char* const* labels,
                         bool keep_default) {
    NextPlot& next = context().next;
    next.ticks_set[axis] = true;
    next.keep_default_ticks[axis] = keep_default;
    next.tick_has_labels[axis] = labels != nullptr;
    // Positions and labels are copied, so the caller's arrays need not outlive the call; a null
    // entry in `labels` becomes an empty label.
    next.tick_positions[axis].clear();
    next.tick_labels[axis].clear();
    for (int i = 0; i < count; ++i) {
        next.tick_positions[axis].push_back(positions[i]);
        if (labels) next.tick_labels[axis].emplace_back(labels[i] ? labels[i] : "");
    }
}

bool begin_plot(const char* title, ImVec2 size, const PlotSetup& setup) {
    Context& ctx = context();
    IM_ASSERT(!ctx.in_plot && "begin_plot without end_plot");
    // The pending settings are taken and cleared before any early return, so settings given for a
    // clipped chart are dropped rather than reaching the next chart.
    NextPlot next = std::move(ctx.next);
    ctx.next = NextPlot();

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    // The ID comes from the title within the current window, so equal titles in different windows
    // are separate charts with separate ranges.
    const ImGuiID id = window->GetID(title);
    PlotState& st = ctx.plots[id];
    const bool first = !st.seen;
    st.seen = true;
    st.title = title;

    for (int a = 0; a < AxisCount; ++a) {
        // Once applies only on the chart's first frame; Always reapplies every frame, so panning
        // and zooming last just until the next call.
        if (next.limits_set[a] && (next.cond[a] == Cond::Always || first)) {
            st.limits[a] = sane(next.limits[a], st.limits[a]);
            // Limits given by the caller also cancel any pending data fit, so end_plot does not
            // overwrite them.
            st.fit_pending[a] = false;
        }
    }

    const ImVec2 frame_size = ImGui::CalcItemSize(size, 400.0f, 300.0f);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect frame(pos, ImVec2(pos.x + frame_size.x, pos.y + frame_size.y));
    // Space is reserved before ItemAdd so layout advances even when the chart is clipped; that
    // path returns false with in_plot still false.
    ImGui::ItemSize(frame);
    if (!ImGui::ItemAdd(frame, id)) return false;
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(frame, id, &hovered, &held);
    // Claims the mouse wheel for this item so it zooms the chart instead of scrolling the window.
    ImGui::SetItemUsingMouseWheel();

    CurrentPlot& p = ctx.current;
    // Clears data extents, legend and item count left over from the previous chart.
    p = CurrentPlot();
    p.state = &st;
    p.setup = setup;
    p.draw_list = window->DrawList;
    p.frame = frame;
    ctx.in_plot = true;

    // Layout: title on top, tick labels and axis labels around the plot
    // area, the legend row at the bottom when it goes below.
    const float line = ImGui::GetTextLineHeight();
    float top = frame.Min.y + kPad;
    if (visible_text(title)) top += line + kPad * 0.5f;
    // The bottom always reserves one row for X tick labels, then rows for the X label and an
    // outside legend.
    float bottom = frame.Max.y - kPad - line - kTickGap;
    if (visible_text(setup.x_label)) bottom -= line + kTickGap;
    if (setup.legend == LegendPlace::OutsideBelowInRow) bottom -= line + kPad;
    // At least 1 px, so the pixel maps never divide by zero.
    const float height = ImMax(bottom - top, 1.0f);

    // Y ticks are built before the left edge because their widest label decides the left margin.
    p.ticks[AxisY1] = axis_ticks(next, AxisY1, st.limits[AxisY1], height, kYPixelsPerTick);
    float left = frame.Min.x + kPad + widest_label(p.ticks[AxisY1]) + kTickGap;
    if (visible_text(setup.y1_label)) left += line + kTickGap;
    float right = frame.Max.x - kPad;
    if (setup.y2_enabled) {
        p.ticks[AxisY2] = axis_ticks(next, AxisY2, st.limits[AxisY2], height, kYPixelsPerTick);
        right -= widest_label(p.ticks[AxisY2]) + kTickGap;
        if (visible_text(setup.y2_label)) right -= line + kTickGap;
    }
    p.area = ImRect(ImVec2(left, top), ImVec2(ImMax(right, left + 1.0f), top + height));
    p.ticks[AxisX] = axis_ticks(next, AxisX, st.limits[AxisX], p.area.GetWidth(), kXPixelsPerTick);

    // Interaction uses the area laid out from the pre-interaction ranges; only the ticks are
    // rebuilt afterwards, the margins are not.
    handle_mouse(p, hovered, held);
    // Ranges may have moved: place the ticks again on the final ranges.
    p.ticks[AxisX] = axis_ticks(next, AxisX, st.limits[AxisX], p.area.GetWidth(), kXPixelsPerTick);
    p.ticks[AxisY1] = axis_ticks(next, AxisY1, st.limits[AxisY1], height, kYPixelsPerTick);
    if (setup.y2_enabled) p.ticks[AxisY2] = axis_ticks(next, AxisY2, st.limits[AxisY2], height, kYPixelsPerTick);

    ImDrawList* dl = p.draw_list;
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 grid = ImGui::GetColorU32(ImGuiCol_Text, 0.25f);
    const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
    // The background goes in first so grid lines, ticks and items draw over it.
    dl->AddRectFilled(p.area.Min, p.area.Max, ImGui::GetColorU32(ImGuiCol_FrameBg));

    if (visible_text(title)) {
        const ImVec2 ts = ImGui::CalcTextSize(title, text_end(title));
        dl->AddText(ImVec2(p.area.GetCenter().x - ts.x * 0.5f, frame.Min.y + kPad), text, title, text_end(title));
    }
    for (const Tick& t : p.ticks[AxisX]) {
        const float x = x_to_pixel(p, t.value);
        if (setup.x_grid) dl->AddLine(ImVec2(x, p.area.Min.y), ImVec2(x, p.area.Max.y), grid);
        const float w = ImGui::CalcTextSize(t.label.c_str()).x;
        dl->AddText(ImVec2(x - w * 0.5f, p.area.Max.y + kTickGap), text, t.label.c_str());
    }
    for (const Tick& t : p.ticks[AxisY1]) {
        const float y = y_to_pixel(p, AxisY1, t.value);
        if (setup.y1_grid) dl->AddLine(ImVec2(p.area.Min.x, y), ImVec2(p.area.Max.x, y), grid);
        const float w = ImGui::CalcTextSize(t.label.c_str()).x;
        // Y1 labels are right-aligned against the left edge of the area and centred vertically on
        // their tick.
        dl->AddText(ImVec2(p.area.Min.x - kTickGap - w, y - line * 0.5f), text, t.label.c_str());
    }
    for (const Tick& t : p.ticks[AxisY2]) {
        const float y = y_to_pixel(p, AxisY2, t.value);
        if (setup.y2_grid) dl->AddLine(ImVec2(p.area.Min.x, y), ImVec2(p.area.Max.x, y), grid);
        // Y2 draws short tick marks outward from the right edge; X and Y1 draw none.
        dl->AddLine(ImVec2(p.area.Max.x, y), ImVec2(p.area.Max.x + kTickGap, y), text);
        dl->AddText(ImVec2(p.area.Max.x + kTickGap, y - line * 0.5f), text, t.label.c_str());
    }
    if (visible_text(setup.x_label)) {
        const ImVec2 ts = ImGui::CalcTextSize(setup.x_label, text_end(setup.x_label));
        dl->AddText(ImVec2(p.area.GetCenter().x - ts.x * 0.5f, p.area.Max.y + kTickGap + line + kTickGap), text,
                    setup.x_label, text_end(setup.x_label));
    }
    if (visible_text(setup.y1_label))
        add_vertical_text(dl, ImVec2(frame.Min.x + kPad + line * 0.5f, p.area.GetCenter().y), text, setup.y1_label);
    if (setup.y2_enabled && visible_text(setup.y2_label))
        add_vertical_text(dl, ImVec2(frame.Max.x - kPad - line * 0.5f, p.area.GetCenter().y), text, setup.y2_label);
    dl->AddRect(p.area.Min, p.area.Max, border);

    // Items drawn before end_plot are clipped to the plot area; end_plot pops this clip rect.
    dl->PushClipRect(p.area.Min, p.area.Max, true);
    return true;
}

void end_plot() {
    Context& ctx = context();
    IM_ASSERT(ctx.in_plot && "end_plot without begin_plot");
    // Keeps a stray end_plot harmless when IM_ASSERT does not stop execution.
    if (!ctx.in_plot) return;
    CurrentPlot& p = ctx.current;
    // The clip is popped before the legend is drawn, since a legend placed below the area lies
    // outside it.
    p.draw_list->PopClipRect();
    draw_legend(p);

    PlotState& st = *p.state;
    PlotInfo& info = st.info;
    info.frame = {p.frame.Min, p.frame.Max};
    info.area = {p.area.Min, p.area.Max};
    for (int a = 0; a < AxisCount; ++a) {
        info.ticks[a] = p.ticks[a];
        info.limits[a] = st.limits[a];  // the ranges the items were drawn with
    }
    // Axes still waiting for a fit take the extents of this frame's data;
    // the fitted ranges show from the next frame on.
    for (int a = 0; a < AxisCount; ++a) {
        // An axis with no finite data this frame stays pending and is fitted on a later frame.
        if (st.fit_pending[a] && p.has_data[a]) {
            st.limits[a] = sane(p.data[a], st.limits[a]);
            st.fit_pending[a] = false;
        }
    }
    info.legend.clear();
    for (const LegendEntry& e : p.legend) info.legend.push_back(e.label);
    info.items = p.items;
    ctx.in_plot = false;
    // Cleared so no pointer into a chart's state outlives the chart's begin/end pair.
    p = CurrentPlot();
}

const PlotInfo* find_plot(const char* title) {
    if (!g_current) return nullptr;
    // Matches by title alone, so with equal titles in two windows the first match found is
    // returned.
    for (const auto& [id, st] : g_current->plots)
        if (st.title == title) return &st.info;
    return nullptr;
}

}  // namespace plot
