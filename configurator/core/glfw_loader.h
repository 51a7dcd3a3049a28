// GLFW is loaded when the window host starts, not when the program starts:
// "-gen" and the other headless runs never map GLFW, X11 or OpenGL. The GLFW
// calls of the window host and of Dear ImGui's GLFW backend go through
// forwarders that call the library's own functions.
#pragma once

#include <string>

// Loads libglfw.so.3 once; false with the loader's message when it cannot be
// loaded. No other GLFW call may come before a successful load.
bool glfw_load(std::string* error);
