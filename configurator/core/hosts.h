// Hosts that run the configurator: a window with GLFW and OpenGL 3, and a
// headless one (a Dear ImGui context with no backend) for generation only.
// Both return the process exit code.
#pragma once

#include <functional>

// beforeFrame, when given, runs in every frame just before the configurator's
// frame (the screenshot tool opens windows with it).
int run_glfw_host(int argc, char** argv, const std::function<void()>& beforeFrame = nullptr);
int run_headless_host(int argc, char** argv);
// The headless host serves "-gen" as the third argument; the window host
// everything else.
int run_pinloom(int argc, char** argv);
