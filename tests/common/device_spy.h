// A device that passes every call on to another device. Tests derive from it
// and override the calls they record, then pass those calls on through this
// class: the recording device keeps only the latest state, not its history.
#pragma once

#include "gfx/d3d8.h"

// Each override hands its arguments unchanged to inner_ and returns what inner_ returned, so a
// caller sees the results and failure codes of the real device. The one member is the pointer to
// that device, and nothing is cached or checked here. A derived class records a call in its own
// override and then calls the same method of this class by its qualified name; an unqualified call
// would recurse into the override. Calls that inner_ makes on itself do not come back through the
// wrapper, so a recorder sees only what its caller asks for.
class PassThroughDevice : public IDirect3DDevice8 {
  public:
    // Takes no reference of its own: inner must not be null and must stay alive as long as calls
    // go through this object.
    explicit PassThroughDevice(IDirect3DDevice8* inner) : inner_(inner) {}

    // The reference count is the inner device's, not this object's. A last Release can end the
    // inner device but never deletes the wrapper, which therefore can live on the stack of a test.
    ULONG AddRef() override { return inner_->AddRef(); }
    ULONG Release() override { return inner_->Release(); }
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override { return inner_->GetDeviceCaps(caps); }
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override { return inner_->GetDisplayMode(mode); }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override {
        // The buffer comes straight from the inner device and is not wrapped, so calls made on it
        // later do not pass through this class.
        return inner_->CreateVertexBuffer(length, usage, fvf, pool, buffer);
    }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture8** texture) override {
        return inner_->CreateTexture(width, height, levels, usage, format, pool, texture);
    }
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format,
                               IDirect3DSurface8** surface) override {
        return inner_->CreateImageSurface(width, height, format, surface);
    }
    HRESULT GetFrontBuffer(IDirect3DSurface8* destination) override {
        return inner_->GetFrontBuffer(destination);
    }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override {
        return inner_->Clear(count, rects, flags, color, z, stencil);
    }
    HRESULT BeginScene() override { return inner_->BeginScene(); }
    HRESULT EndScene() override { return inner_->EndScene(); }
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty) override {
        return inner_->Present(source, dest, window, dirty);
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        return inner_->SetTransform(state, matrix);
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
        return inner_->GetTransform(state, matrix);
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        return inner_->SetRenderState(state, value);
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
        return inner_->GetRenderState(state, value);
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        return inner_->SetTextureStageState(stage, type, value);
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                 DWORD* value) override {
        return inner_->GetTextureStageState(stage, type, value);
    }
    // The texture pointer goes on as it came. That works because CreateTexture above hands out the
    // inner device's own objects, so there is nothing to unwrap.
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override {
        return inner_->SetTexture(stage, texture);
    }
    HRESULT SetMaterial(const D3DMATERIAL8* material) override {
        return inner_->SetMaterial(material);
    }
    HRESULT GetMaterial(D3DMATERIAL8* material) override { return inner_->GetMaterial(material); }
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override {
        return inner_->SetLight(index, light);
    }
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override {
        return inner_->GetLight(index, light);
    }
    HRESULT LightEnable(DWORD index, BOOL enable) override {
        return inner_->LightEnable(index, enable);
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override {
        return inner_->SetStreamSource(stream, buffer, stride);
    }
    HRESULT SetVertexShader(DWORD handle) override { return inner_->SetVertexShader(handle); }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) override {
        return inner_->DrawPrimitive(type, startVertex, count);
    }

  private:
    // Borrowed: no destructor here releases it.
    IDirect3DDevice8* inner_;
};
