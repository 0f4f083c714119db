#include "viewer/screenshot.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr std::uint32_t kHeadersSize = 14 + 40;

void PutU16(BYTE* p, std::uint16_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void PutU32(BYTE* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

// BITMAPFILEHEADER (14 bytes) and BITMAPINFOHEADER (40 bytes) of a
// bottom-up 24-bit BI_RGB image.
void FillHeaders(BYTE* h, std::uint32_t width, std::uint32_t height, std::uint32_t imageSize) {
    std::memset(h, 0, kHeadersSize);
    PutU16(h + 0, 0x4D42); // "BM"
    PutU32(h + 2, kHeadersSize + imageSize);
    PutU32(h + 10, kHeadersSize);
    PutU32(h + 14, 40);
    PutU32(h + 18, width);
    PutU32(h + 22, height); // positive: rows stored bottom-up
    PutU16(h + 26, 1);
    PutU16(h + 28, 24);
    PutU32(h + 34, imageSize);
}

// Takes the first free name by creating it exclusively, so a file that
// appears meanwhile, or a link under that name, is never opened for
// writing. Null when every name is taken or the directory refuses files.
std::FILE* CreateFreeFile(char (&name)[16]) {
    for (int n = 0; n < kScreenshotNames; ++n) {
        std::snprintf(name, sizeof name, "screen%03d.bmp", n);
        if (std::FILE* file = std::fopen(name, "wbx"))
            return file;
        if (errno != EEXIST)
            return nullptr; // every further name would fail the same way
    }
    return nullptr;
}

} // namespace

IDirect3DSurface8* CaptureFrontBuffer(IDirect3DDevice8* device) {
    if (!device)
        return nullptr;
    D3DDISPLAYMODE mode = {};
    if (device->GetDisplayMode(&mode) != D3D_OK)
        return nullptr;
    IDirect3DSurface8* surface = nullptr;
    if (device->CreateImageSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, &surface) != D3D_OK ||
        !surface)
        return nullptr;
    if (device->GetFrontBuffer(surface) != D3D_OK) {
        surface->Release();
        return nullptr;
    }
    return surface;
}

// Rows converted from the locked A8R8G8B8 surface (top row first, 4 bytes
// B, G, R, A) into BMP order (bottom row first, 3 bytes B, G, R, rows
// padded with zeros to a multiple of 4 bytes), after the headers.
BmpFile EncodeBmp(IDirect3DSurface8* surface) {
    D3DSURFACE_DESC desc = {};
    surface->GetDesc(&desc);
    D3DLOCKED_RECT locked = {};
    if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
        return {};

    std::uint32_t width = desc.Width;
    std::uint32_t height = desc.Height;
    std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) & ~static_cast<std::size_t>(3);
    std::uint64_t imageSize = static_cast<std::uint64_t>(stride) * height;
    // The sizes must fit the headers' 32-bit fields (and biWidth/biHeight
    // are signed), and the lock must hold the rows it claims.
    bool usable = width > 0 && height > 0 && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF &&
                  imageSize <= 0xFFFFFFFFu - kHeadersSize && locked.pBits && locked.Pitch >= 0 &&
                  static_cast<std::uint64_t>(locked.Pitch) >= 4ull * width;
    BmpFile bmp;
    if (usable) {
        bmp.size = kHeadersSize + static_cast<std::size_t>(imageSize);
        bmp.bytes.reset(new (std::nothrow) BYTE[bmp.size]());
    }
    if (bmp.bytes) {
        FillHeaders(bmp.bytes.get(), width, height, static_cast<std::uint32_t>(imageSize));
        const BYTE* source = static_cast<const BYTE*>(locked.pBits);
        for (std::uint32_t i = 0; i < height; ++i) {
            const BYTE* from = source + static_cast<std::size_t>(height - 1 - i) * locked.Pitch;
            BYTE* to = bmp.bytes.get() + kHeadersSize + i * stride;
            for (std::uint32_t j = 0; j < width; ++j) {
                to[3 * j + 0] = from[4 * j + 0];
                to[3 * j + 1] = from[4 * j + 1];
                to[3 * j + 2] = from[4 * j + 2];
            }
        }
    } else {
        bmp.size = 0;
    }
    surface->UnlockRect();
    return bmp;
}

bool WriteBmp(std::FILE* file, const BmpFile& bmp) {
    const std::size_t rows = bmp.size - kHeadersSize;
    return std::fwrite(bmp.bytes.get(), 1, 14, file) == 14 &&
           std::fwrite(bmp.bytes.get() + 14, 1, 40, file) == 40 &&
           std::fwrite(bmp.bytes.get() + kHeadersSize, 1, rows, file) == rows;
}

void WriteScreenshot(IDirect3DDevice8* device) {
    IDirect3DSurface8* surface = CaptureFrontBuffer(device);
    if (!surface)
        return;
    BmpFile bmp = EncodeBmp(surface);
    surface->Release();
    if (!bmp.bytes)
        return;

    char name[16];
    std::FILE* file = CreateFreeFile(name);
    if (!file)
        return;
    bool written = WriteBmp(file, bmp);
    bmp.bytes.reset();
    written = std::fclose(file) == 0 && written;
    // A short file (a full disk) is no screenshot; the name was ours alone.
    if (!written)
        std::remove(name);
}
