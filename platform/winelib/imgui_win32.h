// Win32 steps that both Direct3D 12 hosts take alike, around Dear ImGui's
// Win32 and Direct3D 12 backends.
#pragma once

#include <windows.h>

// Registers the window class "ImGui Example": one device context shared by
// the class (CS_CLASSDC), this procedure and the module's instance; no icon,
// cursor, background brush or menu.
void register_window_class(WNDPROC window_proc);
void unregister_window_class();
// An overlapped window of that class; the title is UTF-8.
HWND create_main_window(const char* title, int x, int y, int width, int height);

// The messages both window procedures answer alike: Dear ImGui's handler
// sees every message first (when it takes one, the result is 1); a size
// change that is not a minimise calls `resize` with the new client size, and
// every size change returns 0; the keyboard-menu system command returns 0, so
// that Alt opens no window menu; a destroyed window posts the quit message.
// Everything else goes to the default window procedure.
// When `resize` fails (DXGI's result), the program says so on standard
// error and posts the quit message with code 1: the frame loop ends, and the
// program shuts down as if its window had been closed.
LRESULT answer_window_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              HRESULT (*resize)(UINT width, UINT height));

// Takes every waiting message off the queue, translating and dispatching
// each; true when one of them was the quit message.
bool dispatch_messages();
// A new frame of the Direct3D 12 backend, the Win32 backend and Dear ImGui.
void new_imgui_frame();
// The Direct3D 12 backend and then the Win32 backend are shut down.
void shutdown_imgui_backends();
