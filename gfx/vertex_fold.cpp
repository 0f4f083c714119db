#include "gfx/vertex_fold.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <new>

namespace gfx {
namespace {

constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

std::uint64_t Hash(const std::uint8_t* vertex, std::uint32_t size) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::uint32_t at = 0; at < size; at += 4) {
        std::uint32_t word;
        std::memcpy(&word, vertex + at, 4);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    }
    return h ^ (h >> 29);
}

} // namespace

std::uint32_t FoldVertices(std::uint8_t* vertices, std::uint32_t count, std::uint32_t size,
                           std::uint32_t* indices) {
    assert(size > 0 && size % 4 == 0);
    if (count == 0)
        return 0;
    // Open addressing over at least twice as many slots as vertices, each
    // naming a distinct vertex.
    std::size_t slots = 1;
    while (slots < std::size_t(count) * 2)
        slots <<= 1;
    std::unique_ptr<std::uint32_t[]> table(new (std::nothrow) std::uint32_t[slots]);
    if (!table)
        return 0;
    std::memset(table.get(), 0xFF, slots * sizeof(std::uint32_t));
    const std::size_t mask = slots - 1;
    std::uint32_t distinct = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* vertex = vertices + std::size_t(i) * size;
        std::size_t slot = Hash(vertex, size) & mask;
        for (;; slot = (slot + 1) & mask) {
            const std::uint32_t seen = table[slot];
            if (seen == kEmpty) {
                table[slot] = distinct;
                // Never ahead of i: the vertex moves down or stays.
                if (distinct != i)
                    std::memcpy(vertices + std::size_t(distinct) * size, vertex, size);
                indices[i] = distinct++;
                break;
            }
            if (std::memcmp(vertices + std::size_t(seen) * size, vertex, size) == 0) {
                indices[i] = seen;
                break;
            }
        }
    }
    return distinct;
}

void UnfoldVertices(std::uint8_t* vertices, std::uint32_t count, std::uint32_t size,
                    const std::uint32_t* indices) {
    // From the top down: vertex i names a distinct vertex at or below i, and
    // no vertex below i names slot i, so every slot is read before it is
    // written over.
    for (std::uint32_t i = count; i-- > 0;) {
        assert(indices[i] <= i);
        if (indices[i] != i)
            std::memcpy(vertices + std::size_t(i) * size, vertices + std::size_t(indices[i]) * size,
                        size);
    }
}

} // namespace gfx
