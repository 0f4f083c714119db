// Large generated 3DS models for the benchmarks: meshes of 65,000 faces
// each (a grid of 250 x 130 squares, the most a mesh's 16-bit indices
// allow in this shape), with mapping coordinates and four materials, two
// of them textured by small BMP files.
#pragma once

#include "tools/chunk_writer.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace gridmodel {

namespace cw = chunkwriter;

constexpr int kColumns = 250, kRows = 130;
constexpr int kFacesPerMesh = 2 * kColumns * kRows;

// Where grid point (column, row) of mesh `mesh` lies, in the file's axes.
using Placement = std::function<cw::Vec3(int mesh, int column, int row)>;

// `finish`, when given, may change each mesh before it is written.
inline std::vector<std::uint8_t> Model(int meshes, const Placement& place,
                                       const std::function<void(cw::MeshSpec&)>& finish = {}) {
    const char* materials[] = {"Quartz", "Rock", "Moss", "Sand"};
    return cw::Model([&](cw::Writer& w) {
        w.Material({.name = "Quartz", .diffuse = cw::Rgb{230, 230, 250}, .mapFile = "quartz.bmp"});
        w.Material({.name = "Rock", .diffuse = cw::Rgb{120, 110, 100}, .mapFile = "ROCK.BMP"});
        w.Material({.name = "Moss", .diffuse = cw::Rgb{60, 120, 40}});
        w.Material({.name = "Sand", .diffuse = cw::Rgb{200, 180, 120}});
        for (int m = 0; m < meshes; ++m) {
            cw::MeshSpec mesh;
            mesh.name = "Grid" + std::to_string(m);
            for (int r = 0; r <= kRows; ++r) {
                for (int c = 0; c <= kColumns; ++c) {
                    mesh.vertices.push_back(place(m, c, r));
                    mesh.texCoords.push_back({c / float(kColumns), r / float(kRows)});
                }
            }
            auto at = [](int row, int col) {
                return static_cast<std::uint16_t>(row * (kColumns + 1) + col);
            };
            for (int r = 0; r < kRows; ++r) {
                for (int c = 0; c < kColumns; ++c) {
                    mesh.faces.push_back({at(r, c), at(r, c + 1), at(r + 1, c + 1)});
                    mesh.faces.push_back({at(r, c), at(r + 1, c + 1), at(r + 1, c)});
                }
            }
            mesh.groups = {{materials[m % 4], {0, 1, 2}}};
            if (finish)
                finish(mesh);
            w.Object(mesh);
        }
    });
}

// A 4 x 4 24-bit BMP of one grey, for the textured materials.
inline std::vector<std::uint8_t> Bmp4x4(std::uint8_t shade) {
    cw::Writer w;
    w.Raw("BM");
    for (std::uint32_t v : {54u + 48u, 0u, 54u, 40u, 4u, 4u})
        w.U32(v);
    w.U16(1);
    w.U16(24);
    for (std::uint32_t v : {0u, 48u, 2835u, 2835u, 0u, 0u})
        w.U32(v);
    w.Fill(48, shade);
    return w.Bytes();
}

// A new folder of the system's temporary one, its name starting with
// `prefix`; the benchmark ends when none can be made.
inline std::string TemporaryFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

// The model and its two textures into `directory` (the model as `name`).
inline bool Write(const std::string& directory, const std::string& name,
                  const std::vector<std::uint8_t>& model) {
    return cw::WriteFile(directory + "/" + name, model) &&
           cw::WriteFile(directory + "/quartz.bmp", Bmp4x4(200)) &&
           cw::WriteFile(directory + "/rock.bmp", Bmp4x4(90));
}

} // namespace gridmodel
