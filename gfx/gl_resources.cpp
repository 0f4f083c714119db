// Vertex buffers, textures and image surfaces of the GL device. Each keeps
// its device alive; what each keeps of its contents in CPU memory is said
// at its class.
#include "gfx/gl_device.h"

#include <algorithm>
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

GlVertexBuffer::GlVertexBuffer(GlDevice* device, UINT length, DWORD usage, DWORD)
    : device_(device), length_(length), usage_(usage) {
    if (Dynamic()) {
        shadow_.assign(length_, 0); // may throw: before the device is held
    }
    device_->Hold();
    if (length_ == 0) {
        return; // nothing to draw: no GL buffer
    }
    glGenBuffers(1, &name_);
    device_->Cache().ArrayBuffer(name_);
    // A static buffer's contents are undefined until its first lock writes
    // them, as in Direct3D: the store is not filled twice.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(length_),
                 Dynamic() ? shadow_.data() : nullptr, Dynamic() ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    if (OutOfMemory()) {
        device_->Cache().ForgetBuffer(name_);
        glDeleteBuffers(1, &name_);
        name_ = 0;
    }
}

GlVertexBuffer::~GlVertexBuffer() {
    device_->Unbind(this);
    if (name_ != 0 && device_->MakeCurrent()) {
        if (mapped_ != nullptr) {
            device_->Cache().ArrayBuffer(name_);
            glUnmapBuffer(GL_ARRAY_BUFFER);
        }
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
        base = Dynamic() ? shadow_.data() : LockStatic(offset, end, flags);
        if (base == nullptr) {
            return E_OUTOFMEMORY;
        }
    }
    if ((flags & D3DLOCK_READONLY) == 0) {
        if (locks_ == 0) {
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

// The whole store, mapped on the first of nested locks. A discard lock is
// an ordinary one here (Direct3D allows discarding dynamic buffers only):
// mapping waits for the draws issued before, which so keep what they saw.
BYTE* GlVertexBuffer::LockStatic(UINT offset, UINT end, DWORD flags) {
    if (locks_ > 0) {
        return mapped_ != nullptr ? mapped_ : staging_.data();
    }
    if (name_ == 0 || !device_->MakeCurrent()) {
        try {
            staging_.assign(length_, 0);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return staging_.data();
    }
    GLbitfield access = GL_MAP_READ_BIT;
    if ((flags & D3DLOCK_READONLY) == 0) {
        // Only what the locks wrote goes back, at Unlock. A store never
        // written holds nothing to read: GL need not keep it.
        access = written_ ? GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT
                          : GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT;
        if (!written_ && offset == 0 && end == length_) {
            access |= GL_MAP_INVALIDATE_BUFFER_BIT;
        }
    }
    device_->Cache().ArrayBuffer(name_);
    mapped_ = static_cast<BYTE*>(
        glMapBufferRange(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(length_), access));
    OutOfMemory(); // a refused map is told by the null pointer
    return mapped_;
}

HRESULT GlVertexBuffer::Unlock() {
    if (locks_ == 0) {
        return D3DERR_INVALIDCALL;
    }
    if (--locks_ > 0) {
        return D3D_OK;
    }
    if (!Dynamic()) {
        UnlockStatic();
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
    return D3D_OK;
}

void GlVertexBuffer::UnlockStatic() {
    std::vector<BYTE>().swap(staging_); // no store to take it
    if (mapped_ == nullptr || !device_->MakeCurrent()) {
        mapped_ = nullptr;
        return;
    }
    device_->Cache().ArrayBuffer(name_);
    if (dirtyEnd_ > dirtyBegin_) {
        glFlushMappedBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(dirtyBegin_),
                                 static_cast<GLsizeiptr>(dirtyEnd_ - dirtyBegin_));
        written_ = true;
    }
    // GL_FALSE: the store was lost while mapped (a mode change on some
    // systems); its contents are undefined again.
    if (glUnmapBuffer(GL_ARRAY_BUFFER) == GL_FALSE) {
        written_ = false;
    }
    mapped_ = nullptr;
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
    *desc = D3DSURFACE_DESC{};
    desc->Format = format_;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Width = levels_[level].width;
    desc->Height = levels_[level].height;
    desc->Size = desc->Width * desc->Height * 4;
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
    RECT area = {0, 0, static_cast<LONG>(l.width), static_cast<LONG>(l.height)};
    if (rect != nullptr) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
            rect->top >= rect->bottom || static_cast<UINT>(rect->right) > l.width ||
            static_cast<UINT>(rect->bottom) > l.height) {
            return D3DERR_INVALIDCALL;
        }
        area = *rect;
    }
    l.locked = true;
    l.readOnly = (flags & D3DLOCK_READONLY) != 0;
    l.rect = area;
    locked->Pitch = static_cast<INT>(l.width * 4);
    locked->pBits = l.pixels.data() + static_cast<size_t>(area.top) * l.width + area.left;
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
    *desc = D3DSURFACE_DESC{};
    desc->Format = format_;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Pool = D3DPOOL_SYSTEMMEM;
    desc->Width = width_;
    desc->Height = height_;
    desc->Size = width_ * height_ * 4;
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
    if (rect != nullptr) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
            rect->top >= rect->bottom || static_cast<UINT>(rect->right) > width_ ||
            static_cast<UINT>(rect->bottom) > height_) {
            return D3DERR_INVALIDCALL;
        }
        start = static_cast<size_t>(rect->top) * width_ + static_cast<size_t>(rect->left);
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
