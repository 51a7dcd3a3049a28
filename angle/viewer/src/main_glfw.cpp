// Azimuthview, OpenGL build: GLFW window, OpenGL 3 renderer and frame loop.
#include "viewer_app.h"
#include "viewer_font.h"

#include <plot/plot.h>

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <GLFW/glfw3.h>

#include <cstdio>

static void glfw_error_callback(int error, const char* description) {
    std::fprintf(stderr, "Glfw Error %d: %s\n", error, description);
}

int main(int argc, char** argv) {
    // Without the bound engine the program exits with 1 before any window or ImGui context exists.
    if (!viewer_bind_engine()) return 1;

    glfwSetErrorCallback(glfw_error_callback);
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(1280, 720, "NORVALE Real-time Locating Demo", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    // A swap interval of 1 waits for the display's refresh, which paces the frame loop.
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    plot::Context* charts = plot::create_context();
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    // The font is loaded after the renderer backend is set up and before the first frame, with
    // glyph ranges that include Japanese.
    load_viewer_font(kViewerFontFile, ImGui::GetIO().Fonts->GetGlyphRangesJapanese());

    // Runs once the ImGui and chart contexts exist, since the viewer's windows and plots need
    // them.
    viewer_start(argc, argv);

    const ViewerLook look;
    while (!glfwWindowShouldClose(window)) {
        glfwPollEvents();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();

        // All of the viewer's UI is built here, between NewFrame and Render, once per frame.
        viewer_frame(look);

        ImGui::Render();
        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        const float alpha = 1.0f;
        // With alpha at 1 the background is an opaque grey of 0.25 in each channel.
        glClearColor(0.25f * alpha, 0.25f * alpha, 0.25f * alpha, alpha);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
    }

    // Teardown runs in the reverse order of set-up: backends, chart context, ImGui context,
    // window, then GLFW.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    plot::destroy_context(charts);
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
