// The polar direction view of the tracked tags ("Direction Result").
#pragma once

#include <imgui.h>

#include <functional>

using TagVisitor = std::function<void(const char* address, float azimuth, float elevation, float distance,
                                      double last_seen, unsigned colour)>;

// Set by show_result() every frame; called for every known tag.
extern TagVisitor tag_visitor;

// Draws the window with the grid and the tags; makes the engine forget tags
// not seen for 30 seconds.
void show_result();

// Known-tag callback handed to the engine: forwards to tag_visitor.
void tag_trampoline(const char* address, float azimuth, float elevation, float distance, double last_seen,
                    unsigned colour);

// Draws one tag: a dot fading out over 20 seconds and its label.
void draw_tag(ImDrawList* draw_list, ImVec2 centre, float radius, char* label_buffer, double now,
              const char* address, float azimuth, float elevation, float distance, double last_seen,
              unsigned colour);
