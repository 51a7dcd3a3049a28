#include "viewer_layout.h"

#include "direction_geometry.h"
#include "direction_view.h"
#include "plot_panels.h"

#include <algorithm>
#include <cmath>

namespace {

// Below this the direction view draws nothing: then it may as well lie over
// the "Plot" window as be cut.
constexpr float kMinDirectionWidth = 270.0f;

bool signs_fit(float radius, float width, const LayoutMetrics& m) {
    const float reach = std::max(1.5f * radius + m.azimuth_sign_width, 1.25f * radius + m.elevation_sign_width);
    return reach + m.window_padding.x <= width * 0.5f;
}

}  // namespace

LayoutMetrics current_layout_metrics() {
    const ImGuiStyle& style = ImGui::GetStyle();
    LayoutMetrics m;
    m.window_padding = style.WindowPadding;
    m.item_spacing = style.ItemSpacing;
    m.title_bar_height = ImGui::GetFrameHeight();
    m.angle_label_room = angle_label_room();
    m.azimuth_sign_width = ImGui::CalcTextSize(kAzimuthSign).x;
    m.elevation_sign_width = ImGui::CalcTextSize(kElevationSign).x;
    return m;
}

FirstStartLayout first_start_layout(ImVec2 display, bool plot, bool iq, float extra_width, const LayoutMetrics& m) {
    FirstStartLayout layout;
    ImVec2 room_pos(0, 0), room = display;
    if (plot) {
        // The "SNR" panel sits one item spacing in (it goes on the same line
        // as the previous item); the IQ panels lie one above the other.
        const ImVec2 content = iq ? ImVec2(kIqPanelWidth + extra_width, 2 * kPanelHeight + m.item_spacing.y)
                                  : ImVec2(m.item_spacing.x + kSnrPanelWidth + extra_width, kPanelHeight);
        const ImVec2 wanted(content.x + 2 * m.window_padding.x,
                            content.y + 2 * m.window_padding.y + m.title_bar_height);
        layout.plot = {ImVec2(0, 0), ImVec2(std::min(wanted.x, display.x), std::min(wanted.y, display.y))};
        if (!iq && display.x - layout.plot.size.x >= kMinDirectionWidth) {
            room_pos.x = layout.plot.size.x;
            room.x = display.x - layout.plot.size.x;
        }
    }

    ImVec2 size(std::min(room.x, kDirectionViewSize.x), std::min(room.y, kDirectionViewSize.y));
    const float radius = direction_frame(ImVec2(0, 0), size, m.angle_label_room).radius;
    if (!signs_fit(radius, size.x, m)) {
        // Lower, so that the radius leaves the signs room at the right.
        const float half = size.x * 0.5f - m.window_padding.x;
        const float fitting = std::min((half - m.azimuth_sign_width) / 1.5f, (half - m.elevation_sign_width) / 1.25f);
        size.y = std::min(size.y, std::floor(2 * (fitting + std::max(kViewMargin, m.angle_label_room.y))));
    }
    layout.direction = {room_pos, size};
    return layout;
}
