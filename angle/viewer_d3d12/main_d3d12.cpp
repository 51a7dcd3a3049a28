// Azimuthview, Direct3D 12 build: Win32 window, Direct3D 12 renderer and
// frame loop around the viewer's frame code, whose plot panels are 100 pixels
// wider here. Its font covers the Latin ranges only.
#include <windows.h>

#include "d3d12_renderer.h"
#include "module_file.h"
#include "viewer_app.h"
#include "viewer_font.h"

#include <plot/plot.h>

#include <backends/imgui_impl_dx12.h>
#include <backends/imgui_impl_win32.h>
#include <imgui.h>

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND window, UINT message, WPARAM wParam,
                                                             LPARAM lParam);

namespace {

constexpr UINT kFramesInFlight = 3;

D3D12Renderer renderer({kFramesInFlight, 1, nullptr});

LRESULT WINAPI window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (ImGui_ImplWin32_WndProcHandler(window, message, wParam, lParam)) return 1;
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        // A new swap chain at the new client size; none while minimised.
        if (renderer.has_device() && wParam != SIZE_MINIMIZED) {
            renderer.wait_for_last_frame();
            ImGui_ImplDX12_InvalidateDeviceObjects();
            renderer.release_render_targets();
            renderer.recreate_swap_chain(LOWORD(lParam), HIWORD(lParam));
            renderer.create_render_targets();
            ImGui_ImplDX12_CreateDeviceObjects();
        }
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xfff0) == SC_KEYMENU) return 0;  // Alt alone opens no window menu
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv)
{
    // The engine library lies on the search path or beside this program
    // (not beside Wine's loader).
    if (!viewer_bind_engine(winelib_module_file().c_str())) return 1;

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ImGui Example";
    RegisterClassExW(&wc);
    HWND window = CreateWindowW(wc.lpszClassName, L"NORVALE Real-time Locating Demo", WS_OVERLAPPEDWINDOW, 0, 0, 1280,
                                800, nullptr, nullptr, wc.hInstance, nullptr);

    if (!renderer.create_device(window)) {
        renderer.cleanup_device();
        UnregisterClassW(wc.lpszClassName, wc.hInstance);
        return 1;
    }
    ShowWindow(window, SW_SHOWMAXIMIZED);
    UpdateWindow(window);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    plot::Context* charts = plot::create_context();
    ImGui::StyleColorsDark();
    ImGui_ImplWin32_Init(window);
    ID3D12DescriptorHeap* srv_heap = renderer.srv_heap();
    ImGui_ImplDX12_Init(renderer.device(), kFramesInFlight, D3D12Renderer::kFormat, srv_heap,
                        srv_heap->GetCPUDescriptorHandleForHeapStart(), srv_heap->GetGPUDescriptorHandleForHeapStart());
    load_viewer_font(kViewerFontFile, ImGui::GetIO().Fonts->GetGlyphRangesDefault());

    viewer_start(argc, argv);

    ViewerLook look;
    look.plot_extra_width = 100.0f;
    bool done = false;
    while (!done) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0U, 0U, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (msg.message == WM_QUIT) done = true;
        }
        if (done) break;

        ImGui_ImplDX12_NewFrame();
        ImGui_ImplWin32_NewFrame();
        ImGui::NewFrame();
        viewer_frame(look);
        ImGui::Render();

        const float alpha = 1.0f;
        const float clear[4] = {0.25f * alpha, 0.25f * alpha, 0.25f * alpha, alpha};
        renderer.render_frame(clear, ImGui::GetDrawData());
    }

    renderer.wait_for_last_frame();
    ImGui_ImplDX12_Shutdown();
    ImGui_ImplWin32_Shutdown();
    plot::destroy_context(charts);
    ImGui::DestroyContext();
    renderer.cleanup_device();
    DestroyWindow(window);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
    return 0;  // the server thread ends with the process
}
