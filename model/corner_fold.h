// The corners of a mesh written into its locked vertex buffer already
// folded: a corner equal to one written before for the same file vertex
// takes that one's place, so the device gets the distinct vertices and an
// index per corner without expanding the list and hashing it back.
#pragma once

#include "model/model3ds.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

class CornerFold {
  public:
    // `out` has room for `corners` vertices; `vertexCount` is the file's.
    CornerFold(VertexPNT* out, std::uint32_t corners, std::uint32_t vertexCount)
        : out_(out), corners_(corners) {
        indices_.reset(new (std::nothrow) std::uint32_t[corners]);
        first_.reset(new (std::nothrow) std::uint32_t[vertexCount]);
        if (!indices_ || !first_) {
            // Written out in full then, and folded by the device.
            indices_.reset();
            first_.reset();
            return;
        }
        std::memset(first_.get(), 0xFF, std::size_t(vertexCount) * sizeof(std::uint32_t));
    }

    // The next corner, which is `vertex` of the file.
    void Put(std::size_t vertex, const VertexPNT& corner) {
        if (!indices_) {
            out_[at_++] = corner;
            return;
        }
        const std::uint32_t seen = first_[vertex];
        if (seen != kNone && std::memcmp(&out_[seen], &corner, sizeof corner) == 0) {
            indices_[at_++] = seen;
            return;
        }
        // Never ahead of the corner: the list below it is the folded one.
        out_[distinct_] = corner;
        if (seen == kNone)
            first_[vertex] = distinct_;
        indices_[at_++] = distinct_++;
    }

    // Hands the folded corners to the buffer before its Unlock.
    void Give(IDirect3DVertexBuffer8* buffer);

  private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    VertexPNT* out_;
    std::uint32_t corners_;
    std::uint32_t at_ = 0;
    std::uint32_t distinct_ = 0;
    std::unique_ptr<std::uint32_t[]> indices_;
    std::unique_ptr<std::uint32_t[]> first_;
};
