// A Wine program that makes DXGI refuse a resize of the shared window code:
//
//   d3d12_resize_probe in-place   a back buffer held elsewhere keeps DXGI
//                                 from resizing the buffers in place (the
//                                 Pinloom host's way)
//   d3d12_resize_probe recreate   the swap chain's window is gone, so DXGI
//                                 makes no new swap chain (Azimuthview's way)
//
// Either way a WM_SIZE of 500 x 400 goes through answer_window_message to a
// resize of the renderer, and a second size change follows before the quit
// message is taken. The probe prints what followed and ends with 0 when it
// got there.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "d3d12_renderer.h"
#include "imgui_win32.h"

namespace {

D3D12Renderer renderer({2, 1, nullptr});
bool in_place = true;

HRESULT resize(UINT width, UINT height)
{
    if (!renderer.has_device()) return S_OK;
    return in_place ? renderer.resize_buffers(width, height) : renderer.recreate_swap_chain(width, height);
}

LRESULT WINAPI window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return answer_window_message(window, message, wParam, lParam, resize);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || (strcmp(argv[1], "in-place") != 0 && strcmp(argv[1], "recreate") != 0)) {
        fprintf(stderr, "usage: d3d12_resize_probe in-place|recreate\n");
        return 2;
    }
    in_place = strcmp(argv[1], "in-place") == 0;
    register_window_class(window_proc);
    HWND window = create_main_window("d3d12_resize_probe", 0, 0, 400, 300);
    // For "recreate" the renderer draws into a second window (of a system
    // class: its end posts no quit message), which goes.
    HWND target = in_place ? window
                           : CreateWindowW(L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                           GetModuleHandleW(nullptr), nullptr);
    if (!renderer.create_device(target)) {
        fprintf(stderr, "no Direct3D 12 device\n");
        return 2;
    }
    ID3D12Resource* held = nullptr;
    if (in_place)
        renderer.swap_chain()->GetBuffer(0, IID_PPV_ARGS(&held));
    else
        DestroyWindow(target);

    SetWindowPos(window, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
    RECT client = {};
    GetClientRect(window, &client);
    printf("client %ld x %ld\n", static_cast<long>(client.right), static_cast<long>(client.bottom));
    // A further size change before the quit message finds no swap chain.
    SetWindowPos(window, nullptr, 0, 0, 520, 420, SWP_NOMOVE | SWP_NOZORDER);
    printf("swap chain: %s\n", renderer.has_swap_chain() ? "yes" : "no");
    // The frame loop's next steps: the quit message, and no frame drawn.
    printf("quit: %s\n", dispatch_messages() ? "yes" : "no");
    const float clear[4] = {0, 0, 0, 1};
    printf("frame: 0x%08x\n", static_cast<unsigned>(renderer.render_frame(clear, nullptr)));
    fflush(stdout);

    if (held) held->Release();
    renderer.cleanup_device();
    DestroyWindow(window);
    unregister_window_class();
    return 0;
}
