#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "app.h"
#include "hosts.h"

int run_headless_host(int argc, char** argv)
{
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60;
    int code = 0;
    const bool run = start_app(argc, argv, code);
    if (run) {
        // Generation adds no fonts and draws nothing: a font of the one
        // fallback glyph, without cursor and line images, lets the frame run
        // without rasterising the rest.
        if (io.Fonts->Fonts.empty()) {
            static const ImWchar fallbackOnly[] = {'?', '?', 0};
            ImFontConfig config;
            config.GlyphRanges = fallbackOnly;
            io.Fonts->Flags |= ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoBakedLines;
            io.Fonts->AddFontDefault(&config);
        }
        // No renderer: the atlas only has to be built, not converted to RGBA.
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        for (bool quit = false; !quit;) {
            ImGui::NewFrame();
            quit = draw_main_frame();
            ImGui::Render();
        }
        code = finish_app();
    }
    ImGui::DestroyContext();
    release_app();
    return code;
}

int run_pinloom(int argc, char** argv)
{
    // Generation draws nothing, and without a valid family key the program
    // ends before its first frame: neither needs a window.
    bool gen = argc >= 4 && strcmp(argv[3], "-gen") == 0;
    if (gen || argc < 2 || !models_for_family_key(argv[1])) return run_headless_host(argc, argv);
    return run_glfw_host(argc, argv);
}
