// Draws the viewer's notices (viewer_notices.h) over every window, at the
// bottom right of the main window, one line below the other.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

// Colour of the notices' text, on a dark box.
extern const ImU32 kNoticeText;

void draw_notices(const std::vector<std::string>& lines);
