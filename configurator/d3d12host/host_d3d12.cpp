// Pinloom's Direct3D 12 host: a per-monitor DPI aware Win32 window, Dear
// ImGui's Win32 and Direct3D 12 backends, and the frame loop that drives the
// configurator core like the OpenGL host does (start_app, draw_main_frame,
// finish_app, release_app). The display scale that the core asks for comes
// from the monitor nearest the window.
#include <windows.h>

#include <backends/imgui_impl_dx12.h>
#include <backends/imgui_impl_win32.h>
#include <imgui.h>

#include "app.h"
#include "app_state.h"
#include "d3d12_renderer.h"
#include "families.h"
#include "imgui_win32.h"
#include "module_file.h"
#include "srv_descriptor_allocator.h"
#include "stop_signals.h"
#include "ui_helpers.h"
#include "uncaught_exit.h"

namespace {

constexpr UINT kFramesInFlight = 2;
constexpr UINT kSrvDescriptors = 64;

SrvDescriptorAllocator srv_allocator;

void setup_srv_allocator(ID3D12Device* device, ID3D12DescriptorHeap* heap)
{
    const D3D12_DESCRIPTOR_HEAP_DESC desc = heap->GetDesc();
    srv_allocator.create(heap->GetCPUDescriptorHandleForHeapStart().ptr,
                         heap->GetGPUDescriptorHandleForHeapStart().ptr,
                         device->GetDescriptorHandleIncrementSize(desc.Type), static_cast<int>(desc.NumDescriptors));
}

D3D12Renderer renderer({kFramesInFlight, kSrvDescriptors, setup_srv_allocator});
HWND main_window = nullptr;

void alloc_descriptor(D3D12_CPU_DESCRIPTOR_HANDLE* cpu, D3D12_GPU_DESCRIPTOR_HANDLE* gpu)
{
    uint64_t cpu_ptr = 0, gpu_ptr = 0;
    srv_allocator.alloc(&cpu_ptr, &gpu_ptr);
    cpu->ptr = static_cast<SIZE_T>(cpu_ptr);
    gpu->ptr = gpu_ptr;
}

void free_descriptor(D3D12_CPU_DESCRIPTOR_HANDLE cpu, D3D12_GPU_DESCRIPTOR_HANDLE gpu)
{
    srv_allocator.free(cpu.ptr, gpu.ptr);
}

// DPI scale of the monitor nearest the main window; it follows the window
// to another monitor from the next frame on.
float nearest_monitor_scale()
{
    return ImGui_ImplWin32_GetDpiScaleForMonitor(MonitorFromWindow(main_window, MONITOR_DEFAULTTONEAREST));
}

// The buffers resized in place, once the device exists. A client area of no
// size keeps the buffers it had: no frame is drawn until it grows again.
HRESULT resize_buffers(UINT width, UINT height)
{
    return renderer.has_device() && width > 0 && height > 0 ? renderer.resize_buffers(width, height) : S_OK;
}

// Minimised, or a client area of no size: a frame drawn now would squeeze
// every window of the program into nothing.
bool nothing_to_draw_into()
{
    RECT client = {};
    return IsIconic(main_window) || !GetClientRect(main_window, &client) || client.right <= client.left ||
           client.bottom <= client.top;
}

LRESULT WINAPI window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return answer_window_message(window, message, wParam, lParam, resize_buffers);
}

}  // namespace

int main(int argc, char** argv)
{
    // An exception that nothing catches ends the program with its message,
    // as it does the OpenGL build.
    winelib_exit_on_uncaught_exception("pinloom");
    register_families();
    ImGui_ImplWin32_EnableDpiAwareness();
    const float scale = ImGui_ImplWin32_GetDpiScaleForMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));

    register_window_class(window_proc);
    main_window = create_main_window(kAppTitle, 100, 100, static_cast<int>(1280 * scale), static_cast<int>(800 * scale));
    if (!renderer.create_device(main_window)) {
        renderer.cleanup_device();
        unregister_window_class();
        winelib_end_process(1);
    }
    ShowWindow(main_window, SW_SHOWMAXIMIZED);
    UpdateWindow(main_window);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui::StyleColorsDark();
    // Style sizes once, at start-up. This Dear ImGui has no DPI font scale in
    // its style; the global font scale does that work (and the core's own
    // font sizes take it out again, so they carry the scale once).
    ImGui::GetStyle().ScaleAllSizes(scale);
    io.FontGlobalScale = scale;

    ImGui_ImplWin32_Init(main_window);
    // This backend takes its one font descriptor at start: slot 0.
    D3D12_CPU_DESCRIPTOR_HANDLE font_cpu = {};
    D3D12_GPU_DESCRIPTOR_HANDLE font_gpu = {};
    alloc_descriptor(&font_cpu, &font_gpu);
    ImGui_ImplDX12_Init(renderer.device(), kFramesInFlight, D3D12Renderer::kFormat, renderer.srv_heap(), font_cpu,
                        font_gpu);
    set_content_scale_provider(nearest_monitor_scale);
    set_named_key_code(NamedKey::LeftCtrl, VK_LCONTROL);
    set_named_key_code(NamedKey::S, 'S');

    // The snippets lie beside this program, not beside Wine's loader.
    set_program_file(winelib_module_file());
    int code = 0;
    const bool run = start_app(argc, argv, code);
    // A Winelib program is a Linux process: SIGINT, SIGTERM and SIGHUP reach
    // it as they reach the OpenGL build (Wine's own handler of SIGINT is
    // replaced), and end a window session as the close button does.
    if (run && !app().gen_mode) catch_stop_signals();

    bool done = !run;
    bool occluded = false;
    while (!done) {
        if (dispatch_messages() || stop_requested()) break;
        if ((occluded && renderer.present_test() == DXGI_STATUS_OCCLUDED) || nothing_to_draw_into()) {
            Sleep(10);
            continue;
        }
        occluded = false;

        new_imgui_frame();
        // A frame that asks to end is still drawn and presented.
        if (draw_main_frame()) done = true;
        ImGui::Render();

        const float alpha = 1.0f;
        const float clear[4] = {0.35f * alpha, 0.35f * alpha, 0.35f * alpha, alpha};
        occluded = renderer.render_frame(clear, ImGui::GetDrawData()) == DXGI_STATUS_OCCLUDED;
    }

    // A failed resize ended the loop without a swap chain.
    const bool renderer_failed = !renderer.has_swap_chain();
    renderer.wait_for_last_frame();
    shutdown_imgui_backends();
    free_descriptor(font_cpu, font_gpu);
    // The design and the code file are written from the chip, which is
    // deleted only after the context is gone.
    if (run) code = finish_app();
    if (renderer_failed && code == 0) code = 1;
    ImGui::DestroyContext();
    release_app();
    set_content_scale_provider(nullptr);
    renderer.cleanup_device();
    DestroyWindow(main_window);
    main_window = nullptr;
    unregister_window_class();
    winelib_end_process(code);
}
