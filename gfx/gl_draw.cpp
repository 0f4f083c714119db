// Submitting draws: vertex layouts, primitive counts, the vertex arrays,
// clears and scenes.
#include "gfx/gl_device.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace gfx {
namespace {

// Turns Direct3D draws and clears into GL calls. SetStreamSource and SetVertexShader only record
// the buffer, stride and FVF; DrawPrimitive reads them later, works out the layout and vertex
// count, checks both against the buffer, and then sets state and submits. Array pointers live in a
// vertex array object per buffer, so ApplyArrays sets them again just when the FVF, stride or
// texture sets differ. Clear and DrawPrimitive both need MakeCurrent before their first GL work
// and BeginDrawing before they write to the image.
bool PrimitiveOf(D3DPRIMITIVETYPE type, UINT count, GLenum* mode, std::uint64_t* vertices) {
    switch (type) {
    case D3DPT_POINTLIST:
        *mode = GL_POINTS;
        *vertices = count;
        return true;
    // Counts are widened to 64 bits: 0x80000000 lines give 0x100000000 vertices, where 32 bits
    // would wrap to 0 and pass the range check in DrawPrimitive.
    case D3DPT_LINELIST:
        *mode = GL_LINES;
        *vertices = 2ull * count;
        return true;
    case D3DPT_LINESTRIP:
        *mode = GL_LINE_STRIP;
        *vertices = count + 1ull;
        return true;
    case D3DPT_TRIANGLELIST:
        *mode = GL_TRIANGLES;
        *vertices = 3ull * count;
        return true;
    // The first triangle takes three vertices and each later one adds one, so 4 triangles need 6.
    case D3DPT_TRIANGLESTRIP:
        *mode = GL_TRIANGLE_STRIP;
        *vertices = count + 2ull;
        return true;
    case D3DPT_TRIANGLEFAN:
        *mode = GL_TRIANGLE_FAN;
        *vertices = count + 2ull;
        return true;
    default:
        return false;
    }
}

} // namespace

// Walks the parts in the order Direct3D stores them, adding each size to a running offset. A
// refused code returns with valid still false, so test that before using the offsets. Position,
// normal, diffuse and one set of 2 floats give normal 12, diffuse 24, texture 28 and size 36.
VertexLayout LayoutOf(DWORD fvf) {
    VertexLayout layout;
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ) {
        return layout; // pre-transformed and blended positions are not offered
    }
    UINT offset = 12;
    if ((fvf & D3DFVF_NORMAL) != 0) {
        layout.normal = static_cast<int>(offset);
        offset += 12;
    }
    // Point size and specular are not recorded, but their bytes still move the later parts along.
    if ((fvf & D3DFVF_PSIZE) != 0) {
        offset += 4;
    }
    if ((fvf & D3DFVF_DIFFUSE) != 0) {
        layout.diffuse = static_cast<int>(offset);
        offset += 4;
    }
    if ((fvf & D3DFVF_SPECULAR) != 0) {
        offset += 4;
    }
    layout.texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (layout.texCount > 8) {
        return layout;
    }
    for (int i = 0; i < layout.texCount; ++i) {
        // Two bits per set: 0 gives 2 floats, 1 gives 3, 2 gives 4, 3 gives 1.
        static const int kSizes[4] = {2, 3, 4, 1};
        layout.texOffset[i] = static_cast<int>(offset);
        // Set 1 reads bits 18 and 19: a value of 1 there means 3 floats, so the next set starts 12
        // bytes on.
        layout.texSize[i] = kSizes[(fvf >> (16 + 2 * i)) & 3];
        offset += 4 * static_cast<UINT>(layout.texSize[i]);
    }
    layout.size = offset;
    layout.valid = true;
    return layout;
}

HRESULT GlDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                        DWORD) {
    if (count > 0 && rects == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (!MakeCurrent()) {
        return D3DERR_DEVICELOST;
    }
    GLbitfield mask = 0;
    if ((flags & D3DCLEAR_TARGET) != 0) {
        GLfloat rgba[4];
        ColorToFloats(color, rgba);
        cache_.ClearColor(rgba);
        // glClear obeys the write masks: channels masked off by an earlier draw would keep their
        // old contents.
        cache_.ColorMask(true);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_ZBUFFER) != 0 && hasDepth_) {
        // Direct3D clears depth whatever the depth write state says.
        cache_.ClearDepth(std::clamp(z, 0.0f, 1.0f));
        cache_.DepthMask(true);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    // A depth clear without a depth buffer is dropped, not refused; asked for alone, it ends here
    // as a success.
    if (mask == 0) {
        return D3D_OK;
    }
    BeginDrawing();
    if (count == 0) {
        // The scissor box limits glClear too, so it must be off to reach the whole image.
        cache_.Enable(GL_SCISSOR_TEST, false);
        glClear(mask);
    } else {
        // Rectangles in Direct3D's top-down pixel coordinates.
        cache_.Enable(GL_SCISSOR_TEST, true);
        for (DWORD i = 0; i < count; ++i) {
            const LONG x1 = std::clamp<LONG>(rects[i].x1, 0, static_cast<LONG>(width_));
            const LONG x2 = std::clamp<LONG>(rects[i].x2, 0, static_cast<LONG>(width_));
            const LONG y1 = std::clamp<LONG>(rects[i].y1, 0, static_cast<LONG>(height_));
            const LONG y2 = std::clamp<LONG>(rects[i].y2, 0, static_cast<LONG>(height_));
            // A rectangle that is reversed, or empty once clamped to the back buffer, is skipped;
            // glScissor rejects negative sizes.
            if (x2 <= x1 || y2 <= y1) {
                continue;
            }
            // GL counts rows from the bottom: at height 480, rows 10 to 30 become y 450 with
            // height 20.
            cache_.Scissor(x1, static_cast<GLint>(height_) - y2, x2 - x1, y2 - y1);
            glClear(mask);
        }
        cache_.Enable(GL_SCISSOR_TEST, false);
    }
    CheckGl("Clear");
    return D3D_OK;
}

HRESULT GlDevice::BeginScene() {
    if (inScene_) {
        return D3DERR_INVALIDCALL;
    }
    inScene_ = true;
    return D3D_OK;
}

HRESULT GlDevice::EndScene() {
    if (!inScene_) {
        return D3DERR_INVALIDCALL;
    }
    inScene_ = false;
    return D3D_OK;
}

// A null buffer is accepted and clears the stream, after which draws are refused. No reference is
// taken on the buffer, and the stride is not checked until DrawPrimitive.
HRESULT GlDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
    auto* gl = dynamic_cast<GlVertexBuffer*>(buffer);
    if (stream != 0 || (buffer != nullptr && gl == nullptr)) {
        return D3DERR_INVALIDCALL;
    }
    stream_ = gl;
    stride_ = stride;
    return D3D_OK;
}

HRESULT GlDevice::SetVertexShader(DWORD handle) {
    fvf_ = handle;
    return D3D_OK;
}

void GlDevice::ApplyArrays(const VertexLayout& layout) {
    int texSet[kMaxTextureUnits];
    for (DWORD unit = 0; unit < kMaxTextureUnits; ++unit) {
        // The low 16 bits name the texture coordinate set. With two sets in the layout, index 1 is
        // used and index 2 becomes -1, which turns the unit's array off.
        const int set = static_cast<int>(stageStates_[unit][D3DTSS_TEXCOORDINDEX] & 0xFFFF);
        texSet[unit] = unit < maxUnits_ && set < layout.texCount ? set : -1;
    }
    const GLuint buffer = stream_->Name();
    // The current normal belongs to the context, not to the vertex array object, so it has to be
    // set before the early return below.
    if (layout.normal < 0) {
        const GLfloat none[3] = {0, 0, 0}; // Direct3D lights such vertices by ambient only
        cache_.Normal(none);
    }

    GlVertexBuffer::Arrays& arrays = stream_->VertexArrays();
    if (arrays.object == 0) {
        glGenVertexArrays(1, &arrays.object); // without one, the default object
    }
    // A draw from the same buffer as the same layout sets nothing again.
    cache_.VertexArray(arrays.object);
    // Object 0 is shared by the buffers that have none of their own, so its arrays are set again
    // on each call.
    if (arrays.object != 0 && arrays.set && arrays.fvf == fvf_ && arrays.stride == stride_ &&
        std::memcmp(arrays.texSet, texSet, sizeof texSet) == 0) {
        return;
    }
    arrays.set = true;
    arrays.fvf = fvf_;
    arrays.stride = stride_;
    std::memcpy(arrays.texSet, texSet, sizeof texSet);

    const auto stride = static_cast<GLsizei>(stride_);
    auto at = [](int offset) {
        return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset));
    };
    // The pointer calls capture the buffer bound at that moment and read their last argument as a
    // byte offset into it, so the bind comes first.
    cache_.ArrayBuffer(buffer);
    cache_.ClientArray(GL_VERTEX_ARRAY, true);
    glVertexPointer(3, GL_FLOAT, stride, at(0));
    if (layout.normal >= 0) {
        cache_.ClientArray(GL_NORMAL_ARRAY, true);
        glNormalPointer(GL_FLOAT, stride, at(layout.normal));
    } else {
        // The object remembers arrays enabled for an earlier layout, so unused ones are turned off
        // explicitly.
        cache_.ClientArray(GL_NORMAL_ARRAY, false);
    }
    if (layout.diffuse >= 0) {
        // A8R8G8B8 lies in memory as B, G, R, A.
        cache_.ClientArray(GL_COLOR_ARRAY, true);
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, at(layout.diffuse));
    } else {
        cache_.ClientArray(GL_COLOR_ARRAY, false);
    }
    for (DWORD unit = 0; unit < maxUnits_; ++unit) {
        const int u = static_cast<int>(unit);
        if (texSet[unit] < 0) {
            cache_.TexCoordArray(u, false);
            continue;
        }
        cache_.TexCoordArray(u, true);
        // glTexCoordPointer acts on the active client unit, so that is selected first.
        cache_.ClientActiveTexture(u);
        glTexCoordPointer(layout.texSize[texSet[unit]], GL_FLOAT, stride,
                          at(layout.texOffset[texSet[unit]]));
    }
}

HRESULT GlDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) {
    GLenum mode = GL_TRIANGLES;
    std::uint64_t vertices = 0;
    if (!PrimitiveOf(type, count, &mode, &vertices)) {
        return D3DERR_INVALIDCALL;
    }
    if (count == 0) {
        return D3D_OK;
    }
    const VertexLayout layout = LayoutOf(fvf_);
    // The order counts: the stride is known to be at least 12 before it divides. A 3600-byte
    // buffer at stride 36 holds 100 vertices, so 4 listed triangles from vertex 90 need 102 and
    // are refused. GL takes signed counts, hence INT_MAX.
    if (!layout.valid || stream_ == nullptr || stride_ < layout.size ||
        startVertex + vertices > stream_->Length() / stride_ ||
        startVertex + vertices > static_cast<std::uint64_t>(INT_MAX)) {
        return D3DERR_INVALIDCALL;
    }
    if (!MakeCurrent()) {
        return D3DERR_DEVICELOST;
    }
    if (!stream_->Stored()) {
        return D3D_OK; // its contents are undefined: nothing is drawn
    }
    // The indices name vertices of the buffer's own size.
    if (stream_->IndexName() != 0 && stream_->VertexSize() != stride_ && !stream_->Unfold()) {
        return E_OUTOFMEMORY;
    }
    BeginDrawing();
    ApplyState(layout);
    if (stream_->IndexName() != 0) {
        const UINT indexSize = stream_->IndexType() == GL_UNSIGNED_SHORT ? 2 : 4;
        // This binding is stored in the bound vertex array object, so it is made after ApplyState.
        // There is one index per vertex, so startVertex becomes a byte offset: vertex 100 with
        // 16-bit indices starts at byte 200.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, stream_->IndexName());
        glDrawElements(mode, static_cast<GLsizei>(vertices), stream_->IndexType(),
                       reinterpret_cast<const void*>(std::uintptr_t(startVertex) * indexSize));
    } else {
        glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertices));
    }
    // Drawing from a colour array leaves GL's current colour undefined, so the cached value can no
    // longer be relied on; the same goes for the normal.
    if (layout.diffuse >= 0) {
        cache_.ForgetColor();
    }
    if (layout.normal >= 0) {
        cache_.ForgetNormal();
    }
    CheckGl("DrawPrimitive");
    return D3D_OK;
}

} // namespace gfx
