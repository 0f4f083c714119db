// Folding a vertex list onto its distinct vertices and back: a triangle
// list built from an indexed mesh repeats each vertex about six times, and
// the device keeps each distinct vertex once with a list of indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class IDirect3DVertexBuffer8;

namespace gfx {

// Folds `count` vertices of `size` bytes (a multiple of 4) in place: the
// first vertices become the distinct ones (bit for bit) in the order they
// first appear, and indices[i] names the one that vertex i was, never one
// after it. A long list is folded in runs of at least 32,768 vertices at
// once, and a vertex that stands in two runs is kept once for each.
// Returns how many are kept, or 0 when the memory to find them ran out (the
// vertices are untouched then).
std::uint32_t FoldVertices(std::uint8_t* vertices, std::uint32_t count, std::uint32_t size,
                           std::uint32_t* indices);

// The inverse, in place: `vertices` holds the distinct vertices at its
// start and room for all `count`.
void UnfoldVertices(std::uint8_t* vertices, std::uint32_t count, std::uint32_t size,
                    const std::uint32_t* indices);

// Gives a static vertex buffer, locked whole, its contents folded: the
// first `distinct` vertices at `locked` are the distinct ones, and vertex i
// of the buffer is indices[i], never one after it. Called before the Unlock
// that stores them. Each device takes them its own way: the GL device stores
// them as they are, the recording device unfolds them in place, so that
// either holds the whole list as if it had been written out.
void GiveFolded(IDirect3DVertexBuffer8* buffer, std::uint8_t* locked, std::uint32_t count,
                std::uint32_t size, std::uint32_t distinct,
                std::unique_ptr<std::uint32_t[]> indices);

} // namespace gfx
