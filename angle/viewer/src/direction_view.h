// The polar direction view of the tracked tags ("Direction Result").
#pragma once

#include <imgui.h>

#include <functional>

using TagVisitor = std::function<void(const char* address, float azimuth, float elevation, float distance,
                                      double last_seen, unsigned colour)>;

// Set by show_result() every frame; called for every known tag.
extern TagVisitor tag_visitor;

struct WindowPlace;
struct SignPlace;

// The texts of the direction and elevation signs.
extern const char* const kAzimuthSign;
extern const char* const kElevationSign;

// Draws the window with the grid and the tags; makes the engine forget tags
// not seen for 30 seconds. `first_use` places and sizes the window when
// Dear ImGui has no saved layout for it.
void show_result(const WindowPlace& first_use);

// Room the angle labels need outside the circle (direction_frame()): the
// widest label and a window padding, in the current font.
ImVec2 angle_label_room();

// Known-tag callback handed to the engine: forwards to tag_visitor.
void tag_trampoline(const char* address, float azimuth, float elevation, float distance, double last_seen,
                    unsigned colour);

// Draws one tag: a dot fading out over 20 seconds and its label, which stays
// inside the view [view_min, view_max] and clear of the signs.
void draw_tag(ImDrawList* draw_list, ImVec2 centre, float radius, ImVec2 view_min, ImVec2 view_max,
              const SignPlace& signs, char* label_buffer, double now, const char* address, float azimuth,
              float elevation, float distance, double last_seen, unsigned colour);
