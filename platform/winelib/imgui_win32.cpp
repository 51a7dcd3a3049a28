/*
 * Win32 side that the Direct3D 12 hosts share: it registers the window class and makes the main
 * window, answers window messages after Dear ImGui's handler has seen them, turns WM_SIZE into the
 * host's resize callback, and reports a failed resize once before posting the quit message. Each
 * frame, dispatch_messages drains the queue and new_imgui_frame starts the two backends and Dear
 * ImGui; shutdown_imgui_backends closes the backends at the end.
 */
#include "imgui_win32.h"

#include <backends/imgui_impl_dx12.h>
#include <backends/imgui_impl_win32.h>
#include <imgui.h>

#include <cstdio>
#include <string>

#include "module_file.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND window, UINT message, WPARAM wParam,
                                                             LPARAM lParam);

namespace {

const WCHAR* const kWindowClass = L"ImGui Example";

// The program's name: its file (NAME.exe.so) without the extensions.
std::string program_name()
{
    std::string name = winelib_module_file();
    // With no '/', find_last_of gives npos and npos + 1 wraps to 0, so the whole name stays;
    // "/x/prog.exe.so" becomes "prog.exe.so" here and "prog" below, and an empty module file gives
    // an empty name.
    name = name.substr(name.find_last_of('/') + 1);
    return name.substr(0, name.find('.'));
}

// Without buffers of the window's size the renderer draws nothing more: the
// program says so and ends.
void end_after_failed_resize(UINT width, UINT height, HRESULT hr)
{
    // Size changes that come before the quit message find no swap chain
    // either: the program says it once.
    static bool said = false;
    if (said) return;
    said = true;
    fprintf(stderr, "%s: the window's buffers could not be resized to %u x %u (DXGI error 0x%08x); the program ends\n",
            program_name().c_str(), width, height, static_cast<unsigned>(hr));
    fflush(stderr);
    PostQuitMessage(1);
}

}  // namespace

void register_window_class(WNDPROC window_proc)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
}

void unregister_window_class() { UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr)); }

HWND create_main_window(const char* title, int x, int y, int width, int height)
{
    WCHAR wide_title[256] = {};
    // Passing one element fewer than the buffer holds leaves the last WCHAR at zero, so the title
    // is always terminated.
    MultiByteToWideChar(CP_UTF8, 0, title, -1, wide_title, static_cast<int>(_countof(wide_title)) - 1);
    return CreateWindowW(kWindowClass, wide_title, WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

LRESULT answer_window_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              HRESULT (*resize)(UINT width, UINT height))
{
    // Messages sent before a Dear ImGui context exists, such as those during CreateWindowW, skip
    // the handler.
    if (ImGui::GetCurrentContext() && ImGui_ImplWin32_WndProcHandler(window, message, wParam, lParam)) return 1;
    switch (message) {
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED) {
            // WM_SIZE carries the new client width in the low word of lParam and the height in the
            // high word.
            const UINT width = LOWORD(lParam), height = HIWORD(lParam);
            const HRESULT hr = resize(width, height);
            // The renderer drops its swap chain on any result but S_OK.
            if (hr != S_OK) end_after_failed_resize(width, height, hr);
        }
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command, so they are masked off before
        // comparing with SC_KEYMENU.
        if ((wParam & 0xfff0) == SC_KEYMENU) return 0;
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool dispatch_messages()
{
    bool quit = false;
    MSG msg;
    // Draining goes on after WM_QUIT, so messages queued behind it are still handled in this call.
    while (PeekMessageW(&msg, nullptr, 0U, 0U, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (msg.message == WM_QUIT) quit = true;
    }
    return quit;
}

void new_imgui_frame()
{
    ImGui_ImplDX12_NewFrame();
    ImGui_ImplWin32_NewFrame();
    ImGui::NewFrame();
}

void shutdown_imgui_backends()
{
    ImGui_ImplDX12_Shutdown();
    ImGui_ImplWin32_Shutdown();
}
