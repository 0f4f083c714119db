// BMP through SDL's own reader, which takes every variant Windows tools
// write (core and info headers, bit fields, run-length 4 and 8 bits).
#include "gfx/image_formats.h"

#include <SDL.h>

#include <cstring>
#include <limits>

namespace gfx {
namespace {

// SDL's allocator, wrapped once: while an image is decoded no single request
// may exceed what the largest permitted image needs, since the reader sizes
// its buffers from fields of the file. Outside a decode, and on other
// threads, requests pass unchanged; freeing is SDL's own function, so memory
// allocated before the wrapping is freed correctly.
thread_local std::size_t t_allocationCap = 0; // 0: no cap
SDL_malloc_func g_malloc = nullptr;
SDL_calloc_func g_calloc = nullptr;
SDL_realloc_func g_realloc = nullptr;

void* CappedMalloc(size_t size) {
    return t_allocationCap != 0 && size > t_allocationCap ? nullptr : g_malloc(size);
}
void* CappedCalloc(size_t count, size_t size) {
    return t_allocationCap != 0 && size != 0 && count > t_allocationCap / size
               ? nullptr
               : g_calloc(count, size);
}
void* CappedRealloc(void* memory, size_t size) {
    return t_allocationCap != 0 && size > t_allocationCap ? nullptr : g_realloc(memory, size);
}

// The thread that ran the program's static initialisers: SDL's own. On any
// other (a loader's), SDL keeps an error buffer in thread-local storage
// that it never frees when the thread ends, so it is dropped after each
// decode there.
const SDL_threadID g_mainThread = SDL_ThreadID();

class AllocationCap {
  public:
    AllocationCap(UINT maxWidth, UINT maxHeight) : previous_(t_allocationCap) {
        static const bool installed = [] {
            SDL_free_func free = nullptr;
            SDL_GetMemoryFunctions(&g_malloc, &g_calloc, &g_realloc, &free);
            return SDL_SetMemoryFunctions(CappedMalloc, CappedCalloc, CappedRealloc, free) == 0;
        }();
        // Four bytes a pixel, and room for palettes and row tables.
        if (installed)
            t_allocationCap = std::size_t{maxWidth} * maxHeight * 4 + (std::size_t{1} << 20);
    }
    ~AllocationCap() { t_allocationCap = previous_; }
    AllocationCap(const AllocationCap&) = delete;
    AllocationCap& operator=(const AllocationCap&) = delete;

  private:
    std::size_t previous_;
};

} // namespace

DecodeStatus DecodeBmp(const std::uint8_t* data, std::size_t size, const ImageHeader& header,
                       Image* out) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return DecodeStatus::Undecodable;
    SDL_RWops* memory = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (memory == nullptr)
        return DecodeStatus::OutOfMemory;
    SDL_Surface* decoded = nullptr;
    SDL_Surface* argb = nullptr;
    {
        AllocationCap cap(header.width, header.height);
        decoded = SDL_LoadBMP_RW(memory, 1);
        // ARGB8888 is a packed format: each pixel is the word A << 24 | R << 16
        // | G << 8 | B, which is Direct3D's A8R8G8B8.
        if (decoded != nullptr)
            argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
    }
    if (SDL_ThreadID() != g_mainThread)
        SDL_TLSCleanup();
    if (decoded == nullptr)
        return DecodeStatus::Undecodable;
    SDL_FreeSurface(decoded);
    if (argb == nullptr)
        return DecodeStatus::OutOfMemory;
    DecodeStatus status = DecodeStatus::Undecodable;
    if (UINT(argb->w) == header.width && UINT(argb->h) == header.height &&
        AllocateImage(header, out)) {
        SDL_LockSurface(argb);
        const auto* row = static_cast<const unsigned char*>(argb->pixels);
        for (UINT y = 0; y < header.height; ++y, row += argb->pitch)
            std::memcpy(&out->pixels[std::size_t{y} * header.width], row,
                        std::size_t{header.width} * 4);
        SDL_UnlockSurface(argb);
        status = DecodeStatus::Ok;
    } else if (UINT(argb->w) == header.width && UINT(argb->h) == header.height) {
        status = DecodeStatus::OutOfMemory;
    }
    SDL_FreeSurface(argb);
    return status;
}

} // namespace gfx
