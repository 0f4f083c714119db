// Small models that show whether a file is drawn as its author made it:
// per-face materials, smoothing groups and transparency. Shared by the
// model tests and the picture tests.
#pragma once

#include "tools/chunk_writer.h"

#include <cstdint>
#include <vector>

namespace authored {

namespace cw = chunkwriter;

// Corner i of the unit cube is (i & 1, i >> 1 & 1, i >> 2 & 1).
inline std::vector<cw::Vec3> CubeCorners(float side) {
    std::vector<cw::Vec3> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({side * (i & 1), side * (i >> 1 & 1), side * (i >> 2 & 1)});
    return corners;
}

// Six sides of two triangles each, counter-clockwise seen from outside,
// sharing the eight corners; side s is faces 2s and 2s + 1.
inline std::vector<cw::Face> CubeFaces() {
    const std::uint16_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                       {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<cw::Face> faces;
    for (const auto& q : sides) {
        faces.push_back({q[0], q[1], q[2]});
        faces.push_back({q[0], q[2], q[3]});
    }
    return faces;
}

// A grey cube whose sides each have a smoothing group of their own: hard
// edges everywhere, though the sides share their corner vertices.
inline std::vector<std::uint8_t> SmoothingCube() {
    return cw::Model([](cw::Writer& w) {
        w.Material({.name = "grey", .diffuse = cw::Rgb{200, 200, 200}});
        std::vector<std::uint32_t> smoothing;
        for (std::uint32_t side = 0; side < 6; ++side)
            smoothing.insert(smoothing.end(), 2, 1u << side);
        w.Object({.name = "cube",
                  .vertices = CubeCorners(2),
                  .faces = CubeFaces(),
                  .groups = {{"grey", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}},
                  .smoothing = smoothing});
    });
}

// One mesh, two squares side by side in the x-z plane: the left one's
// faces name red, the right one's green.
inline std::vector<std::uint8_t> TwoColourMesh() {
    return cw::Model([](cw::Writer& w) {
        w.Material({.name = "red", .diffuse = cw::Rgb{220, 30, 30}});
        w.Material({.name = "green", .diffuse = cw::Rgb{30, 200, 30}});
        w.Object({.name = "strip",
                  .vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {1, 0, 1}, {2, 0, 1}},
                  .faces = {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}},
                  .groups = {{"red", {0, 1}}, {"green", {2, 3}}}});
    });
}

// A red square and, nearer the eye and overlapping half of it, a blue one
// that is 50 % transparent; one mesh of two groups.
inline std::vector<std::uint8_t> TransparentPair() {
    return cw::Model([](cw::Writer& w) {
        w.Material({.name = "red", .diffuse = cw::Rgb{255, 0, 0}});
        w.Material({.name = "glass", .diffuse = cw::Rgb{0, 0, 255}, .transparency = 50});
        w.Object({.name = "pair",
                  .vertices = {{0, 1, 0},
                               {2, 1, 0},
                               {2, 1, 2},
                               {0, 1, 2},
                               {1, -1, 0.5f},
                               {3, -1, 0.5f},
                               {3, -1, 2.5f},
                               {1, -1, 2.5f}},
                  .faces = {{4, 5, 6}, {4, 6, 7}, {0, 1, 2}, {0, 2, 3}},
                  .groups = {{"glass", {0, 1}}, {"red", {2, 3}}}});
    });
}

} // namespace authored
