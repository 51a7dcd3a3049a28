// The window host: GLFW window with an OpenGL 3.0 context, Dear ImGui's GLFW
// and OpenGL 3 backends, and the frame loop.
#include <cstdio>
#include <string>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "app.h"
#include "app_state.h"
#include "glfw_loader.h"
#include "hosts.h"
#include "stop_signals.h"
#include "ui_helpers.h"

static void glfw_error_callback(int error, const char* description)
{
    fprintf(stderr, "Glfw Error %d: %s\n", error, description);
}

static GLFWwindow* main_window = nullptr;

// Horizontal content scale of the window's monitor, else the primary one.
static float monitor_content_scale()
{
    GLFWmonitor* monitor = main_window ? glfwGetWindowMonitor(main_window) : nullptr;
    if (!monitor) monitor = glfwGetPrimaryMonitor();
    float x = 1.0f, y = 1.0f;
    if (monitor) glfwGetMonitorContentScale(monitor, &x, &y);
    return x > 0 ? x : 1.0f;
}

// The three OpenGL calls of the frame loop, taken from the window's context
// (the program does not link OpenGL; Dear ImGui's renderer loads its own).
struct FrameGl {
    decltype(&glViewport) viewport;
    decltype(&glClearColor) clearColor;
    decltype(&glClear) clear;
};

static bool load_frame_gl(FrameGl& gl)
{
    gl.viewport = reinterpret_cast<decltype(&glViewport)>(glfwGetProcAddress("glViewport"));
    gl.clearColor = reinterpret_cast<decltype(&glClearColor)>(glfwGetProcAddress("glClearColor"));
    gl.clear = reinterpret_cast<decltype(&glClear)>(glfwGetProcAddress("glClear"));
    return gl.viewport && gl.clearColor && gl.clear;
}

// Minimised, or a framebuffer of no size (which some systems report for a
// minimised window): a frame drawn now would squeeze every window into
// nothing. The loop waits for events instead, as an idle window does.
static bool nothing_to_draw_into(GLFWwindow* window)
{
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    return w <= 0 || h <= 0 || glfwGetWindowAttrib(window, GLFW_ICONIFIED);
}

int run_glfw_host(int argc, char** argv, const std::function<void()>& beforeFrame)
{
    std::string error;
    if (!glfw_load(&error)) {
        fprintf(stderr, "Glfw Error: %s\n", error.c_str());
        return 1;
    }
    glfwSetErrorCallback(glfw_error_callback);
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(1280, 720, kAppTitle, nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        return 1;
    }
    main_window = window;
    glfwMaximizeWindow(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    FrameGl gl;
    if (!load_frame_gl(gl)) {
        fprintf(stderr, "Glfw Error: the OpenGL context offers no glClear\n");
        main_window = nullptr;
        glfwDestroyWindow(window);
        glfwTerminate();
        return 1;
    }

    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init(nullptr);
    set_content_scale_provider(monitor_content_scale);
    set_named_key_code(NamedKey::LeftCtrl, GLFW_KEY_LEFT_CONTROL);
    set_named_key_code(NamedKey::S, GLFW_KEY_S);

    int code = 0;
    const bool run = start_app(argc, argv, code);
    if (run)
        catch_stop_signals();
    else
        glfwSetWindowShouldClose(window, 1);
    while (!glfwWindowShouldClose(window)) {
        glfwPollEvents();
        // A stop signal ends the session as the close button does.
        if (stop_requested()) break;
        if (nothing_to_draw_into(window)) {
            // A signal does not end the wait for events: it is looked for
            // ten times a second.
            glfwWaitEventsTimeout(0.1);
            continue;
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        if (beforeFrame) beforeFrame();
        int w, h;
        glfwGetFramebufferSize(window, &w, &h);
        if (draw_main_frame()) glfwSetWindowShouldClose(window, 1);
        ImGui::Render();
        gl.viewport(0, 0, w, h);
        gl.clearColor(0.35f, 0.35f, 0.35f, 1.0f);
        gl.clear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
    }
    if (run) code = finish_app();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    release_app();
    set_content_scale_provider(nullptr);
    main_window = nullptr;
    glfwDestroyWindow(window);
    glfwTerminate();
    return code;
}
