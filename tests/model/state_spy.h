// Keeps each material set and, for each DrawPrimitive, the stage-0 state it
// drew with: the recording keeps only the latest of those.
#pragma once

#include "gfx/d3d8.h"
#include "gfx/recording.h"
#include "tests/common/device_spy.h"

#include <vector>

// A snapshot of one draw, copied from the recording just before the call is passed on, so later
// state changes do not alter it. The texture is a bare pointer that holds no reference: compare it
// while the model is alive.
struct SpiedDraw {
    UINT startVertex;
    UINT count;
    D3DMATERIAL8 material;
    DWORD colorOp, colorArg1, colorArg2, alphaOp;
    IDirect3DBaseTexture8* texture;
};

class StateSpy : public PassThroughDevice {
  public:
    using PassThroughDevice::PassThroughDevice;

    std::vector<D3DMATERIAL8> materials;
    std::vector<SpiedDraw> draws;

    HRESULT SetMaterial(const D3DMATERIAL8* material) override {
        // Copies the value, since the caller's struct may not outlive the call; the pointer must
        // not be null.
        materials.push_back(*material);
        return PassThroughDevice::SetMaterial(material);
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) override {
        // Only stage 0 is read.
        draws.push_back({startVertex, count, recording::Material(),
                         recording::TextureStageState(0, D3DTSS_COLOROP),
                         recording::TextureStageState(0, D3DTSS_COLORARG1),
                         recording::TextureStageState(0, D3DTSS_COLORARG2),
                         recording::TextureStageState(0, D3DTSS_ALPHAOP),
                         recording::BoundTexture(0)});
        return PassThroughDevice::DrawPrimitive(type, startVertex, count);
    }
};
