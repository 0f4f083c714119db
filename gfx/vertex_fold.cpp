#include "gfx/vertex_fold.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace gfx {
namespace {

constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

// Eight bytes at a time, each word by its own odd constant: the products
// do not wait for one another.
template <class Size> std::uint64_t Hash(const std::uint8_t* vertex, Size size) {
    static constexpr std::uint64_t kFactors[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                                                  0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull};
    std::uint64_t h = size;
    std::uint32_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, vertex + at, 8);
        h += (word ^ (word >> 29)) * kFactors[(at / 8) & 3];
    }
    if (at < size) {
        std::uint32_t word;
        std::memcpy(&word, vertex + at, 4);
        h += word * 0xFF51AFD7ED558CCDull;
    }
    h ^= h >> 32;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
}

// The slots of the distinct vertices found so far, open addressing.
class Table {
  public:
    bool Reset(std::size_t slots) {
        slots_.reset(new (std::nothrow) std::uint32_t[slots]);
        if (!slots_)
            return false;
        std::memset(slots_.get(), 0xFF, slots * sizeof(std::uint32_t));
        mask_ = slots - 1;
        return true;
    }
    std::size_t Slots() const { return mask_ + 1; }
    // The slot that holds `vertex` or the empty one where it goes.
    template <class Size>
    std::uint32_t& Find(const std::uint8_t* vertices, const std::uint8_t* vertex, Size size) {
        for (std::size_t slot = Hash(vertex, size) & mask_;; slot = (slot + 1) & mask_) {
            std::uint32_t& seen = slots_[slot];
            if (seen == kEmpty ||
                std::memcmp(vertices + std::size_t(seen) * size, vertex, size) == 0)
                return seen;
        }
    }

  private:
    std::unique_ptr<std::uint32_t[]> slots_;
    std::size_t mask_ = 0;
};

// `Size` is the vertex size, a constant for the common formats so that
// hashing and comparing are unrolled.
template <class Size>
std::uint32_t Fold(std::uint8_t* vertices, std::uint32_t count, Size size, std::uint32_t* indices) {
    // Sized for a list that repeats its vertices (a triangle list of an
    // indexed mesh holds each about six times), small enough to stay in
    // the cache; doubled whenever it is half full.
    std::size_t slots = 64;
    while (slots < count / 2)
        slots <<= 1;
    Table table;
    if (!table.Reset(slots))
        return 0;
    std::uint32_t distinct = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* vertex = vertices + std::size_t(i) * size;
        std::uint32_t& slot = table.Find(vertices, vertex, size);
        if (slot != kEmpty) {
            indices[i] = slot;
            continue;
        }
        // Never ahead of i: the vertex moves down or stays.
        if (distinct != i)
            std::memcpy(vertices + std::size_t(distinct) * size, vertex, size);
        slot = distinct;
        indices[i] = distinct++;
        if (distinct > table.Slots() / 2) {
            Table bigger;
            if (!bigger.Reset(table.Slots() * 2)) {
                UnfoldVertices(vertices, i + 1, size, indices);
                return 0;
            }
            for (std::uint32_t d = 0; d < distinct; ++d)
                bigger.Find(vertices, vertices + std::size_t(d) * size, size) = d;
            table = std::move(bigger);
        }
    }
    return distinct;
}

template <std::uint32_t N> struct Fixed {
    constexpr operator std::uint32_t() const { return N; }
};

// One run of the list, on the calling thread.
std::uint32_t FoldRun(std::uint8_t* vertices, std::uint32_t count, std::uint32_t size,
                      std::uint32_t* indices) {
    switch (size) {
    case 24: // position, colour, one texture coordinate
        return Fold(vertices, count, Fixed<24>{}, indices);
    case 32: // position, normal, one texture coordinate
        return Fold(vertices, count, Fixed<32>{}, indices);
    default:
        return Fold(vertices, count, size, indices);
    }
}

// Long lists are folded in runs on threads of their own, each run with its
// own table (a vertex repeated across runs is kept once per run), then the
// runs' distinct vertices are moved together. A 65,000-face mesh takes
// about half the time on four threads; more gain nothing measurable.
constexpr std::uint32_t kRunVertices = 1u << 15;
constexpr unsigned kMostRuns = 4;

} // namespace

std::uint32_t FoldVertices(std::uint8_t* vertices, std::uint32_t count, std::uint32_t size,
                           std::uint32_t* indices) {
    assert(size > 0 && size % 4 == 0);
    if (count == 0)
        return 0;
    const unsigned runs = std::min({kMostRuns, std::max(1u, std::thread::hardware_concurrency()),
                                    static_cast<unsigned>(count / kRunVertices) + 1});
    std::uint32_t begin[kMostRuns + 1];
    std::uint32_t distinct[kMostRuns] = {};
    for (unsigned r = 0; r <= runs; ++r)
        begin[r] = static_cast<std::uint32_t>(std::uint64_t(count) * r / runs);
    auto fold = [&](unsigned r) {
        distinct[r] = FoldRun(vertices + std::size_t(begin[r]) * size, begin[r + 1] - begin[r],
                              size, indices + begin[r]);
    };
    std::vector<std::thread> threads;
    for (unsigned r = 1; r < runs; ++r) {
        try {
            threads.emplace_back(fold, r);
        } catch (const std::exception&) { // no thread (or no memory for one): here, then
            fold(r);
        }
    }
    fold(0);
    for (std::thread& thread : threads)
        thread.join();

    bool folded = true;
    for (unsigned r = 0; r < runs; ++r)
        folded = folded && distinct[r] > 0;
    std::uint32_t total = 0;
    for (unsigned r = 0; r < runs; ++r) {
        const std::uint32_t length = begin[r + 1] - begin[r];
        std::uint8_t* run = vertices + std::size_t(begin[r]) * size;
        if (!folded) {
            // A run that ran out of memory is untouched: put the others back.
            if (distinct[r] > 0)
                UnfoldVertices(run, length, size, indices + begin[r]);
            continue;
        }
        if (total != begin[r])
            std::memmove(vertices + std::size_t(total) * size, run,
                         std::size_t(distinct[r]) * size);
        for (std::uint32_t i = begin[r]; i < begin[r + 1]; ++i)
            indices[i] += total;
        total += distinct[r];
    }
    return folded ? total : 0;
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
