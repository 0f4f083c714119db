// Keeps, for each DrawPrimitive, the world transform in force: the recording
// keeps only the latest matrix, and text places each character by the world
// transform.
#pragma once

#include "gfx/d3d8.h"
#include "gfx/recording.h"
#include "tests/common/device_spy.h"

#include <vector>

struct SpiedDraw {
    UINT startVertex;
    D3DMATRIX world;
};

class DrawSpy : public PassThroughDevice {
  public:
    using PassThroughDevice::PassThroughDevice;

    const std::vector<SpiedDraw>& Draws() const { return draws_; }
    void ClearDraws() { draws_.clear(); }

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) override {
        draws_.push_back({startVertex, recording::Transform(D3DTS_WORLD)});
        return PassThroughDevice::DrawPrimitive(type, startVertex, count);
    }

  private:
    std::vector<SpiedDraw> draws_;
};
