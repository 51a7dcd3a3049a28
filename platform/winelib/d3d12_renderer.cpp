/*
 * Renders Dear ImGui draw data with Direct3D 12 into a window's flip-model swap chain.
 * create_device builds the device, an RTV heap with one slot per frame, a shader-visible heap
 * passed to on_srv_heap, the direct queue, per-frame allocators, one command list, a fence and the
 * swap chain; cleanup_device releases all of them. render_frame waits for the next frame slot,
 * records a clear and the ImGui draws between two transitions, executes, presents and signals the
 * fence with a value kept in that slot. Resizing and recreation first wait for the last frame; on
 * failure they drop the swap chain, after which render_frame, resize_buffers and
 * recreate_swap_chain return DXGI_ERROR_INVALID_CALL.
 */
#include "d3d12_renderer.h"

#include <backends/imgui_impl_dx12.h>

#include <utility>

namespace {

// Nulling the pointer after Release lets cleanup run over partly built or already released state
// without releasing twice.
template <typename T>
void release(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

void close(HANDLE& handle)
{
    if (handle) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

}  // namespace

D3D12Renderer::D3D12Renderer(D3D12RendererConfig config) : config_(std::move(config))
{
    // frames is clamped to 1..kMaxFrames; it sets the number of RTVs, allocators and swap-chain
    // buffers and is the divisor of frame_index_.
    if (config_.frames < 1) config_.frames = 1;
    if (config_.frames > kMaxFrames) config_.frames = kMaxFrames;
}

bool D3D12Renderer::create_device(HWND window)
{
    window_ = window;
    // A null adapter selects the default one; feature level 11_0 is the minimum requested.
    if (D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device_)) != S_OK) return false;

    {
        D3D12_DESCRIPTOR_HEAP_DESC desc = {};
        desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
        desc.NumDescriptors = config_.frames;
        desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
        desc.NodeMask = 1;
        if (device_->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&rtv_heap_)) != S_OK) return false;
        // The RTV handles are worked out once: handle i is the heap start plus i times the
        // descriptor increment.
        const UINT increment = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
        D3D12_CPU_DESCRIPTOR_HANDLE handle = rtv_heap_->GetCPUDescriptorHandleForHeapStart();
        for (UINT i = 0; i < config_.frames; i++) {
            rtv_handles_[i] = handle;
            handle.ptr += increment;
        }
    }
    {
        D3D12_DESCRIPTOR_HEAP_DESC desc = {};
        desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
        desc.NumDescriptors = config_.srv_descriptors;
        desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
        desc.NodeMask = 0;
        if (device_->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&srv_heap_)) != S_OK) return false;
        // The callback receives the device and the new shader-visible heap before any frame is
        // rendered.
        if (config_.on_srv_heap) config_.on_srv_heap(device_, srv_heap_);
    }
    {
        D3D12_COMMAND_QUEUE_DESC desc = {};
        desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
        desc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
        desc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
        desc.NodeMask = 1;
        if (device_->CreateCommandQueue(&desc, IID_PPV_ARGS(&queue_)) != S_OK) return false;
    }
    for (UINT i = 0; i < config_.frames; i++)
        if (device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&frames_[i].allocator)) !=
            S_OK)
            return false;
    // The list is created on allocator 0 and closed at once, because render_frame calls Reset on
    // it before each frame's recording, and Reset needs a closed list.
    if (device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, frames_[0].allocator, nullptr,
                                   IID_PPV_ARGS(&command_list_)) != S_OK ||
        command_list_->Close() != S_OK)
        return false;
    if (device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence_)) != S_OK) return false;
    // An auto-reset event: each wait consumes the signal, so the same event serves every fence
    // wait.
    fence_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!fence_event_) return false;

    {
        // The size comes from the window: Wine makes no swap chain of 0 x 0,
        // which stands for "the window's size" elsewhere.
        RECT client = {};
        GetClientRect(window, &client);
        DXGI_SWAP_CHAIN_DESC1 desc = {};
        desc.Width = static_cast<UINT>(client.right - client.left);
        desc.Height = static_cast<UINT>(client.bottom - client.top);
        desc.Format = kFormat;
        desc.Stereo = FALSE;
        desc.SampleDesc.Count = 1;
        desc.SampleDesc.Quality = 0;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = config_.frames;
        desc.Scaling = DXGI_SCALING_STRETCH;
        desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
        desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
        // The same waitable flag is passed again to ResizeBuffers, where the swap chain flags must
        // match.
        desc.Flags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
        IDXGIFactory4* factory = nullptr;
        if (CreateDXGIFactory1(IID_PPV_ARGS(&factory)) != S_OK) return false;
        const HRESULT made = create_swap_chain(factory, desc);
        factory->Release();
        if (made != S_OK) return false;
    }
    return create_render_targets() == S_OK;
}

HRESULT D3D12Renderer::create_swap_chain(IDXGIFactory4* factory, const DXGI_SWAP_CHAIN_DESC1& desc)
{
    IDXGISwapChain1* swap_chain1 = nullptr;
    // In D3D12 the swap chain is created on the command queue rather than on the device.
    HRESULT hr = factory->CreateSwapChainForHwnd(queue_, window_, &desc, nullptr, nullptr, &swap_chain1);
    if (hr != S_OK) return hr;
    hr = swap_chain1->QueryInterface(IID_PPV_ARGS(&swap_chain_));
    swap_chain1->Release();
    if (hr != S_OK) return hr;
    // With the latency equal to frames, the waitable object lets at most that many frames be
    // queued.
    swap_chain_->SetMaximumFrameLatency(config_.frames);
    swap_chain_waitable_ = swap_chain_->GetFrameLatencyWaitableObject();
    return S_OK;
}

void D3D12Renderer::cleanup_device()
{
    release_render_targets();
    // DXGI requires a swap chain to leave fullscreen before it is released.
    if (swap_chain_) swap_chain_->SetFullscreenState(FALSE, nullptr);
    release(swap_chain_);
    close(swap_chain_waitable_);
    for (FrameContext& frame : frames_) release(frame.allocator);
    release(queue_);
    release(command_list_);
    release(rtv_heap_);
    release(srv_heap_);
    release(fence_);
    close(fence_event_);
    release(device_);
}

HRESULT D3D12Renderer::create_render_targets()
{
    for (UINT i = 0; i < config_.frames; i++) {
        ID3D12Resource* buffer = nullptr;
        const HRESULT hr = swap_chain_->GetBuffer(i, IID_PPV_ARGS(&buffer));
        // On failure the buffers already fetched stay held; the callers release them through
        // drop_swap_chain or cleanup_device.
        if (hr != S_OK) return hr;
        device_->CreateRenderTargetView(buffer, nullptr, rtv_handles_[i]);
        back_buffers_[i] = buffer;
    }
    return S_OK;
}

void D3D12Renderer::release_render_targets()
{
    // The GPU must be finished with the back buffers, and every reference released, before they
    // can be freed or resized.
    wait_for_last_frame();
    for (ID3D12Resource*& buffer : back_buffers_) release(buffer);
}

void D3D12Renderer::wait_for_last_frame()
{
    // The last frame is the slot of the current frame_index_; fence value 0 marks a slot with
    // nothing pending, and clearing it stops a later call from waiting again.
    FrameContext& frame = frames_[frame_index_ % config_.frames];
    const UINT64 value = frame.fence_value;
    if (value == 0) return;  // nothing pending
    frame.fence_value = 0;
    // If the GPU has already passed the value, there is no need to arm the event.
    if (fence_->GetCompletedValue() >= value) return;
    fence_->SetEventOnCompletion(value, fence_event_);
    WaitForSingleObject(fence_event_, INFINITE);
}

HRESULT D3D12Renderer::resize_buffers(UINT width, UINT height)
{
    release_render_targets();
    if (!swap_chain_) return DXGI_ERROR_INVALID_CALL;
    HRESULT hr = swap_chain_->ResizeBuffers(config_.frames, width, height, kFormat,
                                            DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT);
    if (hr == S_OK) hr = create_render_targets();
    // After a failure the swap chain is dropped altogether, so later calls see it missing instead
    // of using half-made buffers.
    if (hr != S_OK) drop_swap_chain();
    return hr;
}

HRESULT D3D12Renderer::recreate_swap_chain(UINT width, UINT height)
{
    release_render_targets();
    if (!swap_chain_) return DXGI_ERROR_INVALID_CALL;
    DXGI_SWAP_CHAIN_DESC1 desc = {};
    // Copying the current description keeps format, buffer count and flags; only the size changes.
    swap_chain_->GetDesc1(&desc);
    desc.Width = width;
    desc.Height = height;
    IDXGIFactory4* factory = nullptr;
    // The factory is read from the old swap chain, so it must be obtained before that swap chain
    // is released.
    HRESULT hr = swap_chain_->GetParent(IID_PPV_ARGS(&factory));
    release(swap_chain_);
    close(swap_chain_waitable_);
    if (hr == S_OK) {
        hr = create_swap_chain(factory, desc);
        // The factory is released only when GetParent succeeded, since otherwise there is none.
        factory->Release();
    }
    if (hr == S_OK) hr = create_render_targets();
    if (hr != S_OK) drop_swap_chain();
    return hr;
}

void D3D12Renderer::drop_swap_chain()
{
    for (ID3D12Resource*& buffer : back_buffers_) release(buffer);
    release(swap_chain_);
    close(swap_chain_waitable_);
}

HRESULT D3D12Renderer::present_test()
{
    // DXGI_PRESENT_TEST reports whether a present would succeed, for example while the window is
    // occluded, without showing anything.
    return swap_chain_ ? swap_chain_->Present(0, DXGI_PRESENT_TEST) : DXGI_ERROR_INVALID_CALL;
}

D3D12Renderer::FrameContext& D3D12Renderer::wait_for_next_frame_resources()
{
    // The index advances before the slot is chosen: with 3 frames, index 4 uses slot 1.
    const UINT next = ++frame_index_;
    FrameContext& frame = frames_[next % config_.frames];
    HANDLE waitables[2] = {swap_chain_waitable_, nullptr};
    DWORD count = 1;
    if (const UINT64 value = frame.fence_value) {
        frame.fence_value = 0;
        fence_->SetEventOnCompletion(value, fence_event_);
        waitables[1] = fence_event_;
        count = 2;
    }
    // Waits for both the swap chain's latency object and, when the slot has a pending value, that
    // slot's earlier GPU work.
    WaitForMultipleObjects(count, waitables, TRUE, INFINITE);
    return frame;
}

HRESULT D3D12Renderer::render_frame(const float clear[4], ImDrawData* draw_data)
{
    if (!swap_chain_) return DXGI_ERROR_INVALID_CALL;
    FrameContext& frame = wait_for_next_frame_resources();
    // The back buffer comes from the swap chain's own index, which need not match the frame slot.
    const UINT back = swap_chain_->GetCurrentBackBufferIndex();
    // The allocator can be reset only because the wait above made sure the GPU has finished this
    // slot's earlier commands.
    frame.allocator->Reset();

    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
    barrier.Transition.pResource = back_buffers_[back];
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    // The back buffer moves from PRESENT to RENDER_TARGET for drawing and back again before
    // Present.
    barrier.Transition.StateBefore = D3D12_RESOURCE_STATE_PRESENT;
    barrier.Transition.StateAfter = D3D12_RESOURCE_STATE_RENDER_TARGET;
    command_list_->Reset(frame.allocator, nullptr);
    command_list_->ResourceBarrier(1, &barrier);

    command_list_->ClearRenderTargetView(rtv_handles_[back], clear, 0, nullptr);
    command_list_->OMSetRenderTargets(1, &rtv_handles_[back], FALSE, nullptr);
    // Binds the shader-visible heap before the ImGui draws are recorded.
    command_list_->SetDescriptorHeaps(1, &srv_heap_);
    ImGui_ImplDX12_RenderDrawData(draw_data, command_list_);

    barrier.Transition.StateBefore = D3D12_RESOURCE_STATE_RENDER_TARGET;
    barrier.Transition.StateAfter = D3D12_RESOURCE_STATE_PRESENT;
    command_list_->ResourceBarrier(1, &barrier);
    command_list_->Close();
    ID3D12CommandList* lists[] = {command_list_};
    queue_->ExecuteCommandLists(1, lists);

    // A sync interval of 1 ties presentation to vertical blank.
    const HRESULT presented = swap_chain_->Present(1, 0);

    // Fence values only increase; the slot keeps its value so the next use of the slot waits until
    // the GPU has passed this frame.
    const UINT64 value = last_fence_value_ + 1;
    queue_->Signal(fence_, value);
    last_fence_value_ = value;
    frame.fence_value = value;
    return presented;
}
