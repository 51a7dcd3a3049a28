// The Direct3D 12 side of a Dear ImGui window, as both Direct3D 12 hosts use
// it: device, command queue, one command allocator and fence value per frame
// in flight, one command list, the render-target and shader-resource
// descriptor heaps, a waitable flip-discard swap chain of R8G8B8A8_UNORM back
// buffers, and the fence that keeps the CPU at most `frames` frames ahead.
// The host owns the window, the frame loop and the Dear ImGui backends.
#pragma once

#include <windows.h>

#include <d3d12.h>
#include <dxgi1_4.h>

#include <functional>

struct ImDrawData;

struct D3D12RendererConfig {
    // Frames in flight; also the number of back buffers and the swap
    // chain's maximum frame latency (2 or 3).
    UINT frames = 2;
    // Size of the shader-visible CBV/SRV/UAV heap.
    UINT srv_descriptors = 1;
    // Called with the shader-resource heap as soon as it exists.
    std::function<void(ID3D12Device*, ID3D12DescriptorHeap*)> on_srv_heap;
};

class D3D12Renderer {
public:
    static constexpr UINT kMaxFrames = 3;
    static constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R8G8B8A8_UNORM;

    explicit D3D12Renderer(D3D12RendererConfig config);
    D3D12Renderer(const D3D12Renderer&) = delete;
    D3D12Renderer& operator=(const D3D12Renderer&) = delete;

    // Creates, in this order, the device (default adapter, feature level
    // 11_0), the render-target heap and its view handles, the shader-resource
    // heap, the queue, the command allocators, the command list (closed), the
    // fence and its event, and the swap chain for the window at its client
    // size; then the render targets. False as soon as one creation fails;
    // what exists stays for cleanup_device.
    bool create_device(HWND window);
    // Releases everything create_device made; each only when present.
    void cleanup_device();
    // The back buffers of the swap chain and their render-target views; the
    // first failing result of DXGI, else S_OK.
    HRESULT create_render_targets();
    // wait_for_last_frame, then the back buffers are released.
    void release_render_targets();
    // Waits until the GPU has finished the current frame context.
    void wait_for_last_frame();

    // A new size for the window's buffers, once the GPU is done with them:
    // resize_buffers resizes them in place (count, format and flags kept),
    // recreate_swap_chain makes a new swap chain of that size by the old
    // one's factory from the old one's description; then the render
    // targets are made again. The result is DXGI's; when it fails, the swap
    // chain is gone and no frame is drawn any more (has_swap_chain).
    HRESULT resize_buffers(UINT width, UINT height);
    HRESULT recreate_swap_chain(UINT width, UINT height);

    // A test present: DXGI_STATUS_OCCLUDED while the window cannot be seen.
    HRESULT present_test();
    // One frame: waits for the swap chain and the next frame context, clears
    // the back buffer to `clear` (RGBA as given), records the draw data,
    // executes, presents with sync interval 1 and signals the fence.
    // Returns the present result; DXGI_ERROR_INVALID_CALL, drawing nothing,
    // without a swap chain.
    HRESULT render_frame(const float clear[4], ImDrawData* draw_data);

    bool has_device() const { return device_ != nullptr; }
    bool has_swap_chain() const { return swap_chain_ != nullptr; }
    IDXGISwapChain3* swap_chain() const { return swap_chain_; }
    ID3D12Device* device() const { return device_; }
    ID3D12CommandQueue* queue() const { return queue_; }
    ID3D12DescriptorHeap* srv_heap() const { return srv_heap_; }

private:
    struct FrameContext {
        ID3D12CommandAllocator* allocator = nullptr;
        UINT64 fence_value = 0;  // 0: nothing pending
    };

    HRESULT create_swap_chain(IDXGIFactory4* factory, const DXGI_SWAP_CHAIN_DESC1& desc);
    // After a failed resize: the back buffers and the swap chain go.
    void drop_swap_chain();
    FrameContext& wait_for_next_frame_resources();

    D3D12RendererConfig config_;
    HWND window_ = nullptr;
    ID3D12Device* device_ = nullptr;
    ID3D12DescriptorHeap* rtv_heap_ = nullptr;
    ID3D12DescriptorHeap* srv_heap_ = nullptr;
    ID3D12CommandQueue* queue_ = nullptr;
    ID3D12GraphicsCommandList* command_list_ = nullptr;
    ID3D12Fence* fence_ = nullptr;
    HANDLE fence_event_ = nullptr;
    UINT64 last_fence_value_ = 0;
    IDXGISwapChain3* swap_chain_ = nullptr;
    HANDLE swap_chain_waitable_ = nullptr;
    FrameContext frames_[kMaxFrames];
    UINT frame_index_ = 0;
    ID3D12Resource* back_buffers_[kMaxFrames] = {};
    D3D12_CPU_DESCRIPTOR_HANDLE rtv_handles_[kMaxFrames] = {};
};
