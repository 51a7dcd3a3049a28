// The windows of the property editors (each peripheral's and the PLL's).
#pragma once

// Begins the window in the current font: at first 30 by 30 font sizes (of
// the characters the layout's pixel figures were made for), not
// collapsible, with a close button bound to `open`. Returns what
// ImGui::Begin returns; end_editor_window ends it in either case.
bool begin_editor_window(const char* title, bool* open);

// Ends the window. Until the user sizes it, the window widens to what its
// rows need (a row's controls and text two font sizes clear of the right
// edge, as far as the screen allows), from its first width or the one the
// design file kept, so that a row, or a section opened later, is not cut at
// its edge.
void end_editor_window();
