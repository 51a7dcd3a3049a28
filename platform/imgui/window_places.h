// Windows that were moved only to keep them in reach while the main window
// was small go back to where they were once it grows again, and are saved
// there meanwhile. One routine for every program on Dear ImGui.
#pragma once

#include <functional>

#include <imgui.h>

struct ImGuiWindow;

// What a program does to keep its windows in reach, beyond Dear ImGui's own
// rule (a corner of every window stays on the screen).
struct WindowRoom {
    // Makes a window that has just taken its size smaller, where the program
    // wants that; true when it did. Such a window stands where the program
    // puts it now: where it was before is forgotten.
    std::function<bool(ImGuiWindow& window)> fit;
    // Where the window may stand when it is meant to stand at `wanted`
    // (`fitted`: fit() has just made it smaller) on a main viewport of size
    // `screen`: this frame's, or the largest it has had. Without it the
    // window may stand where it is meant to.
    std::function<ImVec2(const ImGuiWindow& window, ImVec2 wanted, bool fitted, ImVec2 screen)> place;
    // A window the program places itself every frame (its main window).
    const char* leftAlone = nullptr;
};

// Call once per frame, before the windows are drawn. Every window with a
// place of its own (not a child window, popup or tooltip) is put where
// `room` and Dear ImGui let it stand; one that has to move from where it is
// meant to be is remembered there, goes back as far as the screen lets it
// on every later frame, and is back when there is room again, unless
// something else moved it meanwhile (the user, the program) or fit() made
// it smaller. Dear ImGui's saved settings hold a remembered window where it
// would stand on the largest main window it has had, not where it stands.
// Nothing moves while the screen has no size.
void keep_windows_in_reach(const WindowRoom& room = {});

// Forgets the remembered windows and screen sizes (a new Dear ImGui
// context).
void forget_window_places();
