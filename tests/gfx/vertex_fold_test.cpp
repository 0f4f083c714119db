// Folding vertex lists onto their distinct vertices: the indices and the
// distinct vertices together give back every byte of the list.
#include "gfx/vertex_fold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Vertices of `size` bytes, each filled with the byte its key names.
std::vector<std::uint8_t> List(const std::vector<int>& keys, std::uint32_t size) {
    std::vector<std::uint8_t> bytes;
    for (int key : keys)
        bytes.insert(bytes.end(), size, static_cast<std::uint8_t>(key));
    return bytes;
}

TEST(VertexFold, DistinctVerticesInFirstOrderAndIndicesThatGiveTheListBack) {
    struct Case {
        std::string name;
        std::vector<int> keys;
        std::uint32_t size;
        std::vector<int> distinct;
        std::vector<std::uint32_t> indices;
    };
    const std::vector<Case> cases = {
        {"all distinct", {1, 2, 3}, 32, {1, 2, 3}, {0, 1, 2}},
        {"all the same", {7, 7, 7, 7}, 24, {7}, {0, 0, 0, 0}},
        // Two triangles of a quad, as a triangle list repeats its corners.
        {"shared corners", {1, 2, 3, 1, 3, 4}, 32, {1, 2, 3, 4}, {0, 1, 2, 0, 2, 3}},
        {"repeats later", {5, 6, 5, 6, 9, 5}, 4, {5, 6, 9}, {0, 1, 0, 1, 2, 0}},
        {"one vertex", {3}, 12, {3}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> list = List(c.keys, c.size);
        std::vector<std::uint8_t> bytes = list;
        std::vector<std::uint32_t> indices(c.keys.size());
        const auto count = static_cast<std::uint32_t>(c.keys.size());
        const std::uint32_t distinct =
            gfx::FoldVertices(bytes.data(), count, c.size, indices.data());
        ASSERT_EQ(distinct, c.distinct.size());
        const std::vector<std::uint8_t> want = List(c.distinct, c.size);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + want.size()), want);
        EXPECT_EQ(indices, c.indices);
        gfx::UnfoldVertices(bytes.data(), count, c.size, indices.data());
        EXPECT_EQ(bytes, list);
    }
}

// More distinct vertices than the first table holds: it grows as it fills.
TEST(VertexFold, ManyDistinctVerticesAllFound) {
    std::vector<int> keys;
    std::vector<std::uint32_t> want;
    for (int round = 0; round < 2; ++round) {
        for (int key = 0; key < 200; ++key) {
            keys.push_back(key);
            want.push_back(static_cast<std::uint32_t>(key));
        }
    }
    for (std::uint32_t size : {8u, 32u}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> list = List(keys, size);
        std::vector<std::uint8_t> bytes = list;
        std::vector<std::uint32_t> indices(keys.size());
        const auto count = static_cast<std::uint32_t>(keys.size());
        EXPECT_EQ(gfx::FoldVertices(bytes.data(), count, size, indices.data()), 200u);
        EXPECT_EQ(indices, want);
        gfx::UnfoldVertices(bytes.data(), count, size, indices.data());
        EXPECT_EQ(bytes, list);
    }
}

// Vertices of the model's format (position, normal, mapping coordinates)
// that differ in one byte anywhere stay apart, whichever byte it is.
TEST(VertexFold, FoldsOnlyVerticesEqualInEveryByte) {
    const float a[8] = {1.5f, -2, 3, 0, 0, 1, 0.25f, 0.75f};
    for (std::size_t at = 0; at < sizeof a; ++at) {
        SCOPED_TRACE("byte " + std::to_string(at));
        std::uint8_t b[sizeof a];
        std::memcpy(b, a, sizeof a);
        b[at] ^= 1;
        std::vector<std::uint8_t> list;
        for (const void* vertex : {static_cast<const void*>(a), static_cast<const void*>(b),
                                   static_cast<const void*>(b), static_cast<const void*>(a)})
            list.insert(list.end(), static_cast<const std::uint8_t*>(vertex),
                        static_cast<const std::uint8_t*>(vertex) + sizeof a);
        const std::vector<std::uint8_t> original = list;
        std::vector<std::uint32_t> indices(4);
        ASSERT_EQ(gfx::FoldVertices(list.data(), 4, sizeof a, indices.data()), 2u);
        EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 1, 0}));
        EXPECT_EQ(std::vector<std::uint8_t>(list.begin(), list.begin() + 2 * sizeof a),
                  std::vector<std::uint8_t>(original.begin(), original.begin() + 2 * sizeof a));
    }
}

// Equal means equal bits. The first 256 vertices are all equal by value
// (each coordinate 0 or -0, by one bit of the vertex's number), so a
// comparison by value would merge any two that meet in the table; one NaN
// pattern folds with itself.
TEST(VertexFold, ComparesBitsNotValues) {
    std::vector<float> list;
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 8; ++c)
            list.push_back((v >> c) & 1 ? -0.0f : 0.0f);
    list.insert(list.end(), 16, std::nanf(""));
    std::vector<std::uint32_t> want(256);
    for (std::uint32_t v = 0; v < 256; ++v)
        want[v] = v;
    want.insert(want.end(), {256, 256});
    std::vector<std::uint32_t> indices(want.size());
    EXPECT_EQ(gfx::FoldVertices(reinterpret_cast<std::uint8_t*>(list.data()),
                                static_cast<std::uint32_t>(want.size()), 32, indices.data()),
              257u);
    EXPECT_EQ(indices, want);
}

// A grid's triangle list, as the model builds it: each inner corner is
// used six times, and the fold keeps one of each.
TEST(VertexFold, GridListKeepsOneVertexPerCorner) {
    constexpr int kColumns = 40, kRows = 30;
    std::vector<float> list;
    auto corner = [&](int row, int column) {
        const float v[8] = {float(column), float(row), 0, 0, 0, 1, column / 40.0f, row / 30.0f};
        list.insert(list.end(), v, v + 8);
    };
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            corner(r, c);
            corner(r, c + 1);
            corner(r + 1, c + 1);
            corner(r, c);
            corner(r + 1, c + 1);
            corner(r + 1, c);
        }
    }
    const std::vector<float> original = list;
    const auto count = static_cast<std::uint32_t>(list.size() / 8);
    std::vector<std::uint32_t> indices(count);
    auto* bytes = reinterpret_cast<std::uint8_t*>(list.data());
    EXPECT_EQ(gfx::FoldVertices(bytes, count, 32, indices.data()),
              std::uint32_t((kColumns + 1) * (kRows + 1)));
    gfx::UnfoldVertices(bytes, count, 32, indices.data());
    EXPECT_EQ(std::memcmp(list.data(), original.data(), list.size() * sizeof(float)), 0);
}

// Long enough to be folded in runs on several threads: every run keeps
// its own corners, and the list comes back whole.
TEST(VertexFold, LongListsFoldInRunsAndComeBackWhole) {
    constexpr std::uint32_t kCount = 300000, kSize = 12;
    std::vector<std::uint32_t> list(kCount * kSize / 4);
    for (std::uint32_t i = 0; i < kCount; ++i)
        for (std::uint32_t w = 0; w < kSize / 4; ++w)
            list[i * kSize / 4 + w] = (i * 7919u) % 1000u + w; // 1,000 distinct
    const std::vector<std::uint32_t> original = list;
    std::vector<std::uint32_t> indices(kCount);
    auto* bytes = reinterpret_cast<std::uint8_t*>(list.data());
    const std::uint32_t kept = gfx::FoldVertices(bytes, kCount, kSize, indices.data());
    EXPECT_GE(kept, 1000u);
    EXPECT_LE(kept, 4000u); // at most four runs
    for (std::uint32_t i = 0; i < kCount; ++i)
        ASSERT_LE(indices[i], std::min(i, kept - 1));
    gfx::UnfoldVertices(bytes, kCount, kSize, indices.data());
    EXPECT_EQ(list, original);
}

} // namespace
