// What Wine's Win32, DXGI and Direct3D 12 headers lack for our hosts and for
// Dear ImGui's Win32 and Direct3D 12 backends. Force-included into every
// source that Wine's wineg++ compiles.
#pragma once

#include <limits.h>
#include <stdint.h>

#include <windows.h>
#include <d3d12.h>
#include <dxgi1_4.h>

#ifndef _countof
#define _countof(array) (sizeof(array) / sizeof((array)[0]))
#endif

typedef HRESULT(WINAPI* PFN_D3D12_SERIALIZE_ROOT_SIGNATURE)(const D3D12_ROOT_SIGNATURE_DESC* root_signature_desc,
                                                            D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob,
                                                            ID3DBlob** error_blob);

#ifdef __cplusplus
// IID_PPV_ARGS without the compiler's __uuidof: each interface that is
// created through it names its IID here.
template <typename T>
const IID& winelib_iid();

#define WINELIB_IID(Interface) \
    template <>                \
    inline const IID& winelib_iid<Interface>() { return IID_##Interface; }
WINELIB_IID(ID3D12Device)
WINELIB_IID(ID3D12DescriptorHeap)
WINELIB_IID(ID3D12CommandQueue)
WINELIB_IID(ID3D12CommandAllocator)
WINELIB_IID(ID3D12GraphicsCommandList)
WINELIB_IID(ID3D12Fence)
WINELIB_IID(ID3D12Resource)
WINELIB_IID(ID3D12RootSignature)
WINELIB_IID(ID3D12PipelineState)
WINELIB_IID(IDXGIFactory4)
WINELIB_IID(IDXGISwapChain1)
WINELIB_IID(IDXGISwapChain3)
#undef WINELIB_IID

template <typename T>
inline const IID& winelib_iid_of(T**)
{
    return winelib_iid<T>();
}
#define IID_PPV_ARGS(pp) winelib_iid_of(pp), reinterpret_cast<void**>(pp)
#endif
