// Azimuthview, Direct3D 12 build: Win32 window, Direct3D 12 renderer and
// frame loop around the viewer's frame code, whose plot panels are 100 pixels
// wider here. Its font covers the Latin ranges only.
#include <windows.h>

#include "d3d12_renderer.h"
#include "imgui_win32.h"
#include "module_file.h"
#include "uncaught_exit.h"
#include "viewer_app.h"
#include "viewer_font.h"

#include <plot/plot.h>

#include <backends/imgui_impl_dx12.h>
#include <backends/imgui_impl_win32.h>
#include <imgui.h>

namespace {

constexpr UINT kFramesInFlight = 3;

D3D12Renderer renderer({kFramesInFlight, 1, nullptr});

// A new swap chain at the new client size, once the device exists; the
// backend's device objects are made again for it.
HRESULT recreate_swap_chain(UINT width, UINT height)
{
    if (!renderer.has_device()) return S_OK;
    renderer.wait_for_last_frame();
    ImGui_ImplDX12_InvalidateDeviceObjects();
    const HRESULT hr = renderer.recreate_swap_chain(width, height);
    if (hr == S_OK) ImGui_ImplDX12_CreateDeviceObjects();
    return hr;
}

LRESULT WINAPI window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return answer_window_message(window, message, wParam, lParam, recreate_swap_chain);
}

}  // namespace

int main(int argc, char** argv)
{
    winelib_exit_on_uncaught_exception("azimuthview");
    // The engine library lies on the search path or beside this program
    // (not beside Wine's loader).
    if (!viewer_bind_engine(winelib_module_file().c_str())) return 1;

    register_window_class(window_proc);
    HWND window = create_main_window("NORVALE Real-time Locating Demo", 0, 0, 1280, 800);
    if (!renderer.create_device(window)) {
        renderer.cleanup_device();
        unregister_window_class();
        winelib_end_process(1);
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
    while (!dispatch_messages()) {
        new_imgui_frame();
        viewer_frame(look);
        ImGui::Render();

        const float alpha = 1.0f;
        const float clear[4] = {0.25f * alpha, 0.25f * alpha, 0.25f * alpha, alpha};
        renderer.render_frame(clear, ImGui::GetDrawData());
    }

    // A failed resize ended the loop without a swap chain.
    const bool renderer_failed = !renderer.has_swap_chain();
    renderer.wait_for_last_frame();
    shutdown_imgui_backends();
    plot::destroy_context(charts);
    ImGui::DestroyContext();
    renderer.cleanup_device();
    DestroyWindow(window);
    unregister_window_class();
    winelib_end_process(renderer_failed ? 1 : 0);  // the server thread ends with the process
}
