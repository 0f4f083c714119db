// Vertex buffers, textures and image surfaces of the GL device. Each keeps
// its device alive; what each keeps of its contents in CPU memory is said
// at its class.
#include "gfx/d3d8_rules.h"
#include "gfx/gl_device.h"
#include "gfx/vertex_fold.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace gfx {
namespace {

// GL reports an allocation it could not make only as an error.
bool OutOfMemory() {
    bool out = false;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        out = out || error == GL_OUT_OF_MEMORY;
    }
    return out;
}

} // namespace

// ---- Vertex buffers -------------------------------------------------------------

GlVertexBuffer::GlVertexBuffer(GlDevice* device, UINT length, DWORD usage, DWORD fvf)
    : device_(device), length_(length), usage_(usage) {
    if (Dynamic()) {
        shadow_.assign(length_, 0); // may throw: before the device is held
    }
    const VertexLayout layout = LayoutOf(fvf);
    if (layout.valid && layout.size > 0 && length_ % layout.size == 0) {
        vertexSize_ = layout.size;
    }
    device_->Hold();
    if (length_ == 0) {
        return; // nothing to draw: no GL buffer
    }
    glGenBuffers(1, &name_);
    device_->Cache().ArrayBuffer(name_);
    if (!Dynamic()) {
        // Its store is made by the first Unlock, at the size the contents
        // fold to; until then they are undefined, as in Direct3D.
        return;
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(length_), shadow_.data(), GL_STREAM_DRAW);
    if (OutOfMemory()) {
        device_->Cache().ForgetBuffer(name_);
        glDeleteBuffers(1, &name_);
        name_ = 0;
    }
}

GlVertexBuffer::~GlVertexBuffer() {
    device_->Unbind(this);
    if (name_ != 0 && device_->MakeCurrent()) {
        if (arrays_.object != 0) {
            device_->Cache().ForgetVertexArray(arrays_.object);
            glDeleteVertexArrays(1, &arrays_.object);
        }
        DropIndices();
        device_->Cache().ForgetBuffer(name_);
        glDeleteBuffers(1, &name_);
    }
    device_->Drop();
}

HRESULT GlVertexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD flags) {
    if (data == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *data = nullptr;
    if (offset > length_ || size > length_ - offset) {
        return D3DERR_INVALIDCALL;
    }
    const UINT end = size == 0 ? length_ : offset + size; // 0 locks to the end
    static BYTE empty = 0;
    BYTE* base = &empty;
    if (length_ > 0) {
        base = Dynamic() ? shadow_.data() : LockStatic(offset, end);
        if (base == nullptr) {
            return E_OUTOFMEMORY;
        }
    }
    if ((flags & D3DLOCK_READONLY) == 0) {
        if (locks_ == 0 || dirtyEnd_ <= dirtyBegin_) {
            dirtyBegin_ = offset;
            dirtyEnd_ = end;
        } else {
            dirtyBegin_ = std::min(dirtyBegin_, offset);
            dirtyEnd_ = std::max(dirtyEnd_, end);
        }
        discard_ = discard_ || (flags & D3DLOCK_DISCARD) != 0;
    }
    ++locks_;
    *data = length_ == 0 ? base : base + offset;
    return D3D_OK;
}

// The whole contents, on the first of nested locks. A discard lock is an
// ordinary one here (Direct3D discards dynamic buffers only): the contents
// are there, and Unlock gives GL a new store, so draws issued before keep
// the old one.
BYTE* GlVertexBuffer::LockStatic(UINT offset, UINT end) {
    if (locks_ > 0) {
        return staging_.get();
    }
    staging_.reset(new (std::nothrow) BYTE[length_]);
    if (!staging_) {
        return nullptr;
    }
    if (!written_) {
        // Undefined, as in Direct3D; zeros outside the lock rather than
        // what the heap held. The lock's own bytes are the caller's to fill.
        std::memset(staging_.get(), 0, offset);
        std::memset(staging_.get() + end, 0, length_ - end);
        return staging_.get();
    }
    if (name_ == 0 || !device_->MakeCurrent()) {
        std::memset(staging_.get(), 0, length_); // the window took the contents
        return staging_.get();
    }
    if (!ReadBack(staging_.get())) {
        staging_.reset();
    }
    return staging_.get();
}

bool GlVertexBuffer::ReadBack(BYTE* contents) {
    device_->Cache().ArrayBuffer(name_);
    if (indexName_ == 0) {
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(length_), contents);
        return true;
    }
    const UINT count = length_ / vertexSize_;
    std::unique_ptr<std::uint32_t[]> indices(new (std::nothrow) std::uint32_t[count]);
    if (!indices) {
        return false;
    }
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(distinct_) * vertexSize_,
                       contents);
    device_->Cache().ArrayBuffer(indexName_);
    if (indexType_ == GL_UNSIGNED_SHORT) {
        std::unique_ptr<std::uint16_t[]> shorts(new (std::nothrow) std::uint16_t[count]);
        if (!shorts) {
            return false;
        }
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count) * 2, shorts.get());
        std::copy(shorts.get(), shorts.get() + count, indices.get());
    } else {
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count) * 4, indices.get());
    }
    UnfoldVertices(contents, count, vertexSize_, indices.get());
    return true;
}

HRESULT GlVertexBuffer::Unlock() {
    if (locks_ == 0) {
        return D3DERR_INVALIDCALL;
    }
    if (--locks_ > 0) {
        return D3D_OK;
    }
    HRESULT result = D3D_OK;
    if (!Dynamic()) {
        result = UnlockStatic();
    } else if (name_ != 0 && dirtyEnd_ > dirtyBegin_ && device_->MakeCurrent()) {
        device_->Cache().ArrayBuffer(name_);
        if (discard_) {
            // A fresh store for the new contents: draws already issued keep
            // the old one, and GL need not wait for them.
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(length_), shadow_.data(),
                         GL_STREAM_DRAW);
        } else {
            // GL orders the upload after the draws issued before it.
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(dirtyBegin_),
                            static_cast<GLsizeiptr>(dirtyEnd_ - dirtyBegin_),
                            shadow_.data() + dirtyBegin_);
        }
    }
    dirtyBegin_ = dirtyEnd_ = 0;
    discard_ = false;
    CheckGl("Unlock");
    return result;
}

HRESULT GlVertexBuffer::UnlockStatic() {
    const std::unique_ptr<BYTE[]> contents = std::move(staging_);
    std::unique_ptr<std::uint32_t[]> given = std::move(givenIndices_);
    if (dirtyEnd_ <= dirtyBegin_ || name_ == 0 || !device_->MakeCurrent()) {
        return D3D_OK;
    }
    return Store(contents.get(), true, std::move(given), givenDistinct_) ? D3D_OK
                                                                         : D3DERR_OUTOFVIDEOMEMORY;
}

void GlVertexBuffer::TakeFolded(std::uint32_t distinct, std::unique_ptr<std::uint32_t[]> indices) {
    // Only for a whole static buffer locked once, with a size to fold by.
    if (Dynamic() || locks_ != 1 || vertexSize_ == 0 || dirtyBegin_ != 0 || dirtyEnd_ != length_) {
        if (staging_ && indices) {
            UnfoldVertices(staging_.get(), length_ / std::max<UINT>(vertexSize_, 1), vertexSize_,
                           indices.get());
        }
        return;
    }
    givenIndices_ = std::move(indices);
    givenDistinct_ = distinct;
}

void GiveFolded(IDirect3DVertexBuffer8* buffer, std::uint8_t*, std::uint32_t, std::uint32_t,
                std::uint32_t distinct, std::unique_ptr<std::uint32_t[]> indices) {
    // Every vertex buffer of this device is one of ours.
    static_cast<GlVertexBuffer*>(buffer)->TakeFolded(distinct, std::move(indices));
}

// The whole contents into a fresh store (draws issued before keep the
// old one), folded when the distinct vertices and their indices take less
// memory than the list; `contents` may be folded in place.
bool GlVertexBuffer::Store(BYTE* contents, bool mayFold, std::unique_ptr<std::uint32_t[]> given,
                           std::uint32_t givenDistinct) {
    const UINT count = vertexSize_ > 0 ? length_ / vertexSize_ : 0;
    std::unique_ptr<std::uint32_t[]> indices = std::move(given);
    std::uint32_t distinct = indices ? givenDistinct : 0;
    if (!indices && mayFold && count > 0) {
        indices.reset(new (std::nothrow) std::uint32_t[count]);
        if (indices) {
            distinct = FoldVertices(contents, count, vertexSize_, indices.get());
        }
    }
    UINT indexSize = distinct <= 0x10000 ? 2 : 4;
    const bool fold =
        distinct > 0 &&
        std::uint64_t(distinct) * vertexSize_ + std::uint64_t(count) * indexSize < length_;
    if (distinct > 0 && !fold) {
        UnfoldVertices(contents, count, vertexSize_, indices.get());
    }
    device_->Cache().ArrayBuffer(name_);
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(fold ? std::size_t(distinct) * vertexSize_ : length_),
                 contents, GL_STATIC_DRAW);
    if (fold) {
        if (indexName_ == 0) {
            glGenBuffers(1, &indexName_);
        }
        std::unique_ptr<std::uint16_t[]> shorts;
        const void* data = indices.get();
        if (indexSize == 2) {
            shorts.reset(new (std::nothrow) std::uint16_t[count]);
            if (shorts) {
                std::copy(indices.get(), indices.get() + count, shorts.get());
                data = shorts.get();
            } else {
                indexSize = 4;
            }
        }
        device_->Cache().ArrayBuffer(indexName_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * indexSize, data,
                     GL_STATIC_DRAW);
        indexType_ = indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
        distinct_ = distinct;
    } else {
        DropIndices();
    }
    written_ = !OutOfMemory();
    if (!written_) {
        DropIndices(); // nothing to draw from until a lock stores again
        device_->Cache().ArrayBuffer(name_);
        glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
        OutOfMemory();
    }
    return written_;
}

bool GlVertexBuffer::Unfold() {
    if (indexName_ == 0) {
        return true;
    }
    std::unique_ptr<BYTE[]> contents(new (std::nothrow) BYTE[length_]);
    return contents && device_->MakeCurrent() && ReadBack(contents.get()) &&
           Store(contents.get(), false);
}

void GlVertexBuffer::DropIndices() {
    if (indexName_ != 0) {
        device_->Cache().ForgetBuffer(indexName_);
        glDeleteBuffers(1, &indexName_);
        indexName_ = 0;
    }
    indexType_ = 0;
    distinct_ = 0;
}

// ---- Textures -------------------------------------------------------------------

GlTexture::GlTexture(GlDevice* device, UINT width, UINT height, UINT levels, DWORD usage,
                     D3DFORMAT format, D3DPOOL pool)
    : device_(device), usage_(usage), format_(format), pool_(pool) {
    levels_.resize(levels);
    for (UINT i = 0; i < levels; ++i) {
        Level& level = levels_[i];
        level.width = std::max(width >> i, 1u);
        level.height = std::max(height >> i, 1u);
        level.pixels.assign(static_cast<size_t>(level.width) * level.height, 0);
    }
    device_->Hold(); // only once nothing can throw
    if (pool_ == D3DPOOL_SYSTEMMEM || pool_ == D3DPOOL_SCRATCH) {
        return; // never sampled: memory only
    }
    glGenTextures(1, &name_);
    device_->Cache().BindTexture(0, name_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    // X8R8G8B8 has no alpha: stored without, it samples as opaque.
    const GLint internal = format_ == D3DFMT_X8R8G8B8 ? GL_RGB8 : GL_RGBA8;
    for (UINT i = 0; i < levels; ++i) {
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), internal,
                     static_cast<GLsizei>(levels_[i].width),
                     static_cast<GLsizei>(levels_[i].height), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     levels_[i].pixels.data());
    }
    if (OutOfMemory()) {
        device_->Cache().ForgetTexture(name_);
        glDeleteTextures(1, &name_);
        name_ = 0;
    }
}

GlTexture::~GlTexture() {
    device_->Unbind(this);
    if (name_ != 0 && device_->MakeCurrent()) {
        device_->Cache().ForgetTexture(name_);
        glDeleteTextures(1, &name_);
    }
    device_->Drop();
}

HRESULT GlTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (desc == nullptr || level >= levels_.size()) {
        return D3DERR_INVALIDCALL;
    }
    *desc = SurfaceDesc(format_, usage_, pool_, levels_[level].width, levels_[level].height);
    return D3D_OK;
}

HRESULT GlTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (locked == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *locked = D3DLOCKED_RECT{};
    if (level >= levels_.size() || levels_[level].locked) {
        return D3DERR_INVALIDCALL;
    }
    Level& l = levels_[level];
    size_t start = 0;
    if (!LockStart(rect, l.width, l.height, &start)) {
        return D3DERR_INVALIDCALL;
    }
    l.locked = true;
    l.readOnly = (flags & D3DLOCK_READONLY) != 0;
    l.rect = rect != nullptr ? *rect
                             : RECT{0, 0, static_cast<LONG>(l.width), static_cast<LONG>(l.height)};
    locked->Pitch = static_cast<INT>(l.width * 4);
    locked->pBits = l.pixels.data() + start;
    return D3D_OK;
}

HRESULT GlTexture::UnlockRect(UINT level) {
    if (level >= levels_.size() || !levels_[level].locked) {
        return D3DERR_INVALIDCALL;
    }
    Level& l = levels_[level];
    l.locked = false;
    if (l.readOnly || name_ == 0 || !device_->MakeCurrent()) {
        return D3D_OK;
    }
    device_->Cache().BindTexture(0, name_);
    const RECT& r = l.rect;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(l.width));
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), r.left, r.top, r.right - r.left,
                    r.bottom - r.top, GL_BGRA, GL_UNSIGNED_BYTE,
                    l.pixels.data() + static_cast<size_t>(r.top) * l.width + r.left);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    CheckGl("UnlockRect");
    return D3D_OK;
}

// ---- Image surfaces -------------------------------------------------------------

GlSurface::GlSurface(GlDevice* device, UINT width, UINT height, D3DFORMAT format)
    : device_(device), width_(width), height_(height), format_(format),
      pixels_(static_cast<size_t>(width) * height, 0) {
    device_->Hold();
}

GlSurface::~GlSurface() {
    device_->Drop();
}

HRESULT GlSurface::GetDesc(D3DSURFACE_DESC* desc) {
    if (desc == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *desc = SurfaceDesc(format_, 0, D3DPOOL_SYSTEMMEM, width_, height_);
    return D3D_OK;
}

HRESULT GlSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
    if (locked == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *locked = D3DLOCKED_RECT{};
    if (locked_) {
        return D3DERR_INVALIDCALL;
    }
    size_t start = 0;
    if (!LockStart(rect, width_, height_, &start)) {
        return D3DERR_INVALIDCALL;
    }
    locked_ = true;
    locked->Pitch = static_cast<INT>(width_ * 4);
    locked->pBits = pixels_.data() + start;
    return D3D_OK;
}

HRESULT GlSurface::UnlockRect() {
    if (!locked_) {
        return D3DERR_INVALIDCALL;
    }
    locked_ = false;
    return D3D_OK;
}

} // namespace gfx
