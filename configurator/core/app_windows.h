// Keeping the program's windows within reach of the mouse.
#pragma once

// Where the views begin in the main window, below its menu bar and its tab
// bar: the main frame tells it as it draws them.
void set_views_top(float y);
float views_top();

// Moves every window with a title bar whose title bar does not lie wholly
// inside the main window (named `mainWindow`) below its menu bar back
// inside: after the main window was made small, or from positions the
// design file kept. Sideways and from below it moves the least that does
// it; a window wider than the main window keeps its right end, with the
// close button, in view. A title bar above or over the menu bar goes below
// the tabs (views_top, of the frame before), covering neither. Dialogs,
// menus, tooltips and child windows are left to Dear ImGui. A window that
// has just taken its size (from the design file, at its first use or from
// its content) is made no larger than the main window below its tabs (so
// below its menu bar), and lies whole there; one the main window shrank
// around later keeps its size. A window moved only to keep it inside goes
// back to where it was (as near as the main window lets it) when the main
// window grows again, unless something else moved it meanwhile (the user,
// the program) or it took a new size here; the design file keeps it where
// it would stand on the largest main window of the session
// (keep_windows_in_reach). Call it once per frame before the windows are
// drawn.
void keep_title_bars_inside(const char* mainWindow);
