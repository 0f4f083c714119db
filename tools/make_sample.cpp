// Writes the viewer's default model, a cluster of quartz crystals on a rock,
// and its two texture images into a folder:
//
//   quarzel-make-sample data
//
// writes data/kelvora.3ds, data/rock.bmp and data/quartz.png. The output is
// the same bytes on every run and machine: the random numbers come from our
// own generator, and all geometry uses only + - * / and sqrt (correctly
// rounded everywhere), never the C library's sin, cos or pow, whose last bits
// may differ between library versions.
#include "tools/chunk_writer.h"
#include "tools/sample_images.h"
#include "tools/sample_numbers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace sample {
namespace {

using chunkwriter::Face;
using chunkwriter::Uv;
using chunkwriter::Writer;

// ---- Geometry (3DS axes: z up) ---------------------------------------------

struct Mesh {
    std::vector<V3> vertices;
    std::vector<Uv> texCoords;
    std::vector<Face> faces;
    std::vector<std::uint32_t> smoothing; // one group mask per face
};

std::uint16_t Index(std::size_t i) {
    if (i > 0xFFFF) {
        std::fprintf(stderr, "internal error: mesh exceeds 65535 vertices\n");
        std::exit(1);
    }
    return static_cast<std::uint16_t>(i);
}

// The rock: a squashed sphere roughened by noise and chiselled by a few
// planes, with a flattened base it sits on. Pure function of the direction,
// so crystals can find the surface under them.
class Rock {
  public:
    explicit Rock(Rng& rng) {
        for (int i = 0; i < 7; ++i) {
            V3 n = RandomDirection(rng);
            n.z = n.z * 0.6 + 0.25; // more cuts on the top and the flanks
            cuts_.push_back({Normalize(n), rng.Range(0.78, 0.95)});
        }
    }
    V3 Surface(V3 dir) const {
        double r = 1 + 0.16 * Fbm(dir * 1.7, 5, 7u) + 0.035 * Fbm(dir * 7.0, 3, 9u);
        V3 p = dir * r;
        for (const Cut& cut : cuts_) {
            double d = Dot(p, cut.normal) - cut.offset;
            if (d > 0)
                p = p - cut.normal * (d * 0.8);
        }
        p = {p.x * 1.3, p.y * 1.0, p.z * 0.62};
        const double base = -0.42;
        if (p.z < base)
            p.z = base + (p.z - base) * 0.15;
        return p;
    }

  private:
    struct Cut {
        V3 normal;
        double offset;
    };
    std::vector<Cut> cuts_;
};

// A cube's surface divided into n x n squares per side and pushed onto the
// rock; grid points on shared edges are one vertex, so the rock has no seams
// in its normals. Mapping is one planar projection along a tilted axis: no
// seam either, and the granite texture hides the stretch on steep sides.
Mesh RockMesh(const Rock& rock, int n) {
    Mesh mesh;
    const int side = n + 1;
    std::vector<int> index(static_cast<std::size_t>(side) * side * side, -1);
    auto vertex = [&](int i, int j, int k) {
        int& slot = index[(static_cast<std::size_t>(i) * side + j) * side + k];
        if (slot < 0) {
            double x = 2.0 * i / n - 1, y = 2.0 * j / n - 1, z = 2.0 * k / n - 1;
            // Cube to sphere with evenly sized cells.
            V3 dir{x * std::sqrt(1 - y * y / 2 - z * z / 2 + y * y * z * z / 3),
                   y * std::sqrt(1 - z * z / 2 - x * x / 2 + z * z * x * x / 3),
                   z * std::sqrt(1 - x * x / 2 - y * y / 2 + x * x * y * y / 3)};
            V3 p = rock.Surface(Normalize(dir));
            slot = static_cast<int>(mesh.vertices.size());
            mesh.vertices.push_back(p);
            mesh.texCoords.push_back({static_cast<float>(0.85 * p.x + 0.3 * p.z),
                                      static_cast<float>(0.85 * p.y - 0.3 * p.z)});
        }
        return Index(static_cast<std::size_t>(slot));
    };
    // Each side: the fixed axis, its value, and two running axes chosen so
    // that (a, b) turns counter-clockwise seen from outside.
    struct Side {
        int axis, value, a, b;
    };
    const Side sides[6] = {{0, n, 1, 2}, {0, 0, 2, 1}, {1, n, 2, 0},
                           {1, 0, 0, 2}, {2, n, 0, 1}, {2, 0, 1, 0}};
    for (const Side& s : sides) {
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < n; ++b) {
                std::uint16_t q[4];
                const int corners[4][2] = {{a, b}, {a + 1, b}, {a + 1, b + 1}, {a, b + 1}};
                for (int c = 0; c < 4; ++c) {
                    int ijk[3];
                    ijk[s.axis] = s.value;
                    ijk[s.a] = corners[c][0];
                    ijk[s.b] = corners[c][1];
                    q[c] = vertex(ijk[0], ijk[1], ijk[2]);
                }
                // Alternate the diagonal so the triangles have no common lean.
                if ((a + b) % 2 == 0) {
                    mesh.faces.push_back({q[0], q[1], q[2]});
                    mesh.faces.push_back({q[0], q[2], q[3]});
                } else {
                    mesh.faces.push_back({q[0], q[1], q[3]});
                    mesh.faces.push_back({q[1], q[2], q[3]});
                }
                mesh.smoothing.push_back(1);
                mesh.smoothing.push_back(1);
            }
        }
    }
    return mesh;
}

struct CrystalSpec {
    V3 base; // centre of the prism's foot, inside the rock
    V3 axis; // unit, toward the tip
    double radius, length, tipHeight;
    double phase; // turn of the hexagon about the axis, radians
    double taper; // radius at the top of the prism / at the foot
    double uOffset;
};

// A hexagonal prism with a six-faced point. Every face has its own vertices
// so the faces stay flat when normals are averaged per vertex, as a crystal's
// facets should; each prism face spans a sixth of the texture's width, the
// texture's height runs from foot to tip.
void AddCrystal(Mesh& mesh, const CrystalSpec& c, Rng& rng) {
    V3 helper = std::fabs(c.axis.z) < 0.9 ? V3{0, 0, 1} : V3{1, 0, 0};
    V3 e1 = Normalize(Cross(helper, c.axis));
    V3 e2 = Cross(c.axis, e1);
    V3 foot[6], top[6];
    for (int k = 0; k < 6; ++k) {
        double s, co;
        SinCos(c.phase + k * kPi / 3, s, co);
        double r = c.radius * rng.Range(0.88, 1.12); // unequal faces, as grown
        V3 radial = e1 * (co * r) + e2 * (s * r);
        foot[k] = c.base + radial;
        top[k] = c.base + c.axis * c.length + radial * c.taper;
    }
    V3 apex = c.base + c.axis * (c.length + c.tipHeight);
    const float vTop = static_cast<float>(c.length / (c.length + c.tipHeight));
    const std::uint32_t smooth = 0; // facets: no smoothing group
    for (int k = 0; k < 6; ++k) {
        int k1 = (k + 1) % 6;
        auto u0 = static_cast<float>(c.uOffset + k / 6.0),
             u1 = static_cast<float>(c.uOffset + (k + 1) / 6.0);
        std::uint16_t i = Index(mesh.vertices.size());
        mesh.vertices.insert(mesh.vertices.end(), {foot[k], foot[k1], top[k1], top[k]});
        mesh.texCoords.insert(mesh.texCoords.end(), {{u0, 0}, {u1, 0}, {u1, vTop}, {u0, vTop}});
        mesh.faces.push_back({i, Index(i + 1u), Index(i + 2u)});
        mesh.faces.push_back({i, Index(i + 2u), Index(i + 3u)});
        mesh.smoothing.insert(mesh.smoothing.end(), {smooth, smooth});
    }
    for (int k = 0; k < 6; ++k) {
        int k1 = (k + 1) % 6;
        auto u0 = static_cast<float>(c.uOffset + k / 6.0),
             u1 = static_cast<float>(c.uOffset + (k + 1) / 6.0),
             um = static_cast<float>(c.uOffset + (k + 0.5) / 6.0);
        std::uint16_t i = Index(mesh.vertices.size());
        mesh.vertices.insert(mesh.vertices.end(), {top[k], top[k1], apex});
        mesh.texCoords.insert(mesh.texCoords.end(), {{u0, vTop}, {u1, vTop}, {um, 1}});
        mesh.faces.push_back({i, Index(i + 1u), Index(i + 2u)});
        mesh.smoothing.push_back(smooth);
    }
}

// A pyrite cube, turned at random, half sunk into the rock. Untextured.
void AddCube(Mesh& mesh, V3 centre, double half, Rng& rng) {
    V3 a = RandomDirection(rng);
    V3 b = Normalize(Cross(a, RandomDirection(rng)));
    V3 c = Cross(a, b);
    const V3 axes[3] = {a, b, c};
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign = -1; sign <= 1; sign += 2) {
            V3 n = axes[axis] * sign;
            V3 s = axes[(axis + 1) % 3] * sign, t = axes[(axis + 2) % 3];
            V3 mid = centre + n * half;
            std::uint16_t i = Index(mesh.vertices.size());
            // (s, t) turns counter-clockwise about n.
            mesh.vertices.insert(mesh.vertices.end(),
                                 {mid - s * half - t * half, mid + s * half - t * half,
                                  mid + s * half + t * half, mid - s * half + t * half});
            mesh.faces.push_back({i, Index(i + 1u), Index(i + 2u)});
            mesh.faces.push_back({i, Index(i + 2u), Index(i + 3u)});
            mesh.smoothing.insert(mesh.smoothing.end(), {0u, 0u});
        }
    }
}

// A crystal rooted where `dir` (from the rock's centre) meets the surface,
// leaning between the surface's outward direction and straight up.
CrystalSpec Rooted(const Rock& rock, V3 dir, double lean, double radius, double length, Rng& rng) {
    V3 surface = rock.Surface(dir);
    V3 outward = Normalize({dir.x, dir.y, dir.z});
    V3 up{0, 0, 1};
    V3 axis = Normalize(outward * lean + up * (1 - lean) + RandomDirection(rng) * 0.15);
    CrystalSpec c;
    c.axis = axis;
    c.base = surface - axis * (0.18 + radius);
    c.radius = radius;
    c.length = length + 0.18 + radius;
    c.tipHeight = radius * rng.Range(1.0, 1.3);
    c.phase = rng.Range(0, kPi / 3);
    c.taper = rng.Range(0.86, 0.97);
    c.uOffset = rng.Range(0, 1);
    return c;
}

// Directions over the rock's top, at least `spacing` apart (cosine test)
// from each other and from those already taken.
std::vector<V3> Spread(Rng& rng, V3 centre, double coneCos, double spacingCos, int count,
                       std::vector<V3>& taken) {
    std::vector<V3> dirs;
    for (int tries = 0; static_cast<int>(dirs.size()) < count && tries < 10000; ++tries) {
        V3 d = RandomDirection(rng);
        if (Dot(d, centre) < coneCos)
            continue;
        bool free = true;
        for (const V3& t : taken)
            free = free && Dot(d, t) < spacingCos;
        if (!free)
            continue;
        taken.push_back(d);
        dirs.push_back(d);
    }
    return dirs;
}

void Shift(Mesh& mesh, V3 by) {
    for (V3& v : mesh.vertices)
        v = v + by;
}

// ---- The 3DS file ----------------------------------------------------------

struct MaterialLook {
    std::string name;
    chunkwriter::Rgb ambient, diffuse, specular;
    std::uint16_t shininess;
    std::string mapFile;
};

// Written the way modelling tools write them: ambient, diffuse (24-bit and
// linear colour), specular, shininess, then the map with its strength.
void WriteMaterial(Writer& w, const MaterialLook& m) {
    w.Begin(chunkwriter::kMaterial);
    w.StringChunk(chunkwriter::kMaterialName, m.name);
    w.ColorProperty(chunkwriter::kAmbient, m.ambient);
    w.Begin(chunkwriter::kDiffuse);
    w.Color(m.diffuse, chunkwriter::kColor24);
    w.Color(m.diffuse, chunkwriter::kColorLinear24);
    w.End();
    w.ColorProperty(chunkwriter::kSpecular, m.specular);
    w.PercentProperty(chunkwriter::kShininess, m.shininess);
    if (!m.mapFile.empty())
        w.TextureMap(m.mapFile);
    w.End();
}

// Chunk order as 3D Studio writes it: vertices, mapping, local axes, then the
// faces with their material group and smoothing groups inside.
void WriteMesh(Writer& w, const std::string& name, const Mesh& mesh, const std::string& material) {
    w.Begin(chunkwriter::kObject);
    w.Str(name);
    w.Begin(chunkwriter::kTriMesh);
    std::vector<chunkwriter::Vec3> vertices;
    for (const V3& v : mesh.vertices)
        vertices.push_back(
            {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)});
    w.VertexList(vertices);
    if (!mesh.texCoords.empty())
        w.MapList(mesh.texCoords);
    w.Begin(chunkwriter::kMeshMatrix);
    for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f})
        w.F32(f);
    w.End();
    w.Begin(chunkwriter::kFaceList);
    w.U16(Index(mesh.faces.size()));
    for (const Face& f : mesh.faces) {
        w.U16(f.a);
        w.U16(f.b);
        w.U16(f.c);
        w.U16(f.flags);
    }
    chunkwriter::FaceGroup group{material, {}};
    for (std::size_t i = 0; i < mesh.faces.size(); ++i)
        group.faces.push_back(Index(i));
    w.FaceMaterial(group);
    w.Begin(chunkwriter::kSmoothGroup);
    for (std::uint32_t s : mesh.smoothing)
        w.U32(s);
    w.End();
    w.End();
    w.End();
    w.End();
}

struct Sample {
    std::vector<std::uint8_t> model, rockBmp, quartzPng;
};

Sample Build() {
    Rng rng(0x4B656C766F7261ull); // "Kelvora"
    Rock rock(rng);
    Mesh rockMesh = RockMesh(rock, 48);

    std::vector<V3> taken;
    // Three large crystals near the top, leaning little.
    Mesh mainQuartz;
    const double mainRadius[3] = {0.2, 0.16, 0.14}, mainLength[3] = {1.0, 0.78, 0.6};
    std::vector<V3> mainDirs = Spread(rng, Normalize({0.05, -0.1, 1}), 0.94, 0.985, 3, taken);
    for (std::size_t i = 0; i < mainDirs.size(); ++i)
        AddCrystal(mainQuartz, Rooted(rock, mainDirs[i], 0.35, mainRadius[i], mainLength[i], rng),
                   rng);
    // A spray of smaller ones around them.
    Mesh cluster;
    // (Random draws go into named values one per statement: the order in
    // which a call's arguments are evaluated differs between compilers.)
    for (const V3& d : Spread(rng, Normalize({0.1, -0.15, 1}), 0.45, 0.978, 22, taken)) {
        double radius = rng.Range(0.05, 0.11);
        double length = rng.Range(0.2, 0.6);
        AddCrystal(cluster, Rooted(rock, d, 0.8, radius, length, rng), rng);
    }
    // Amethyst on the left flank, short and stubby.
    Mesh amethyst;
    for (const V3& d : Spread(rng, Normalize({-0.75, -0.3, 0.55}), 0.93, 0.992, 9, taken)) {
        double radius = rng.Range(0.05, 0.085);
        double length = rng.Range(0.1, 0.28);
        AddCrystal(amethyst, Rooted(rock, d, 0.7, radius, length, rng), rng);
    }
    amethyst.texCoords.clear(); // coloured by its material alone
    // Pyrite cubes on the right front.
    Mesh pyrite;
    for (const V3& d : Spread(rng, Normalize({0.75, -0.5, 0.45}), 0.9, 0.995, 6, taken)) {
        double half = rng.Range(0.035, 0.07);
        AddCube(pyrite, rock.Surface(d) - Normalize(d) * (half * 0.35), half, rng);
    }

    // Centre the whole scene on the origin.
    V3 lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
    for (const Mesh* m : {&rockMesh, &mainQuartz, &cluster, &amethyst, &pyrite})
        for (const V3& v : m->vertices) {
            lo = {std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z)};
            hi = {std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z)};
        }
    V3 shift = (lo + hi) * -0.5;
    for (Mesh* m : {&rockMesh, &mainQuartz, &cluster, &amethyst, &pyrite})
        Shift(*m, shift);

    const MaterialLook materials[4] = {
        {"Rock", {60, 56, 52}, {226, 220, 212}, {40, 40, 40}, 10, "rock.bmp"},
        // Named in capitals, as DOS tools wrote map names: the file on disk
        // is quartz.png, found by the case-insensitive lookup.
        {"Quartz", {70, 72, 78}, {238, 242, 250}, {230, 230, 230}, 80, "QUARTZ.PNG"},
        {"Amethyst", {40, 22, 52}, {148, 84, 196}, {200, 180, 220}, 70, ""},
        {"Pyrite", {52, 44, 14}, {214, 178, 64}, {250, 230, 160}, 90, ""},
    };

    Writer w;
    w.Begin(chunkwriter::kPrimary);
    w.Version(3);
    w.Begin(chunkwriter::kEditor);
    w.Begin(chunkwriter::kMeshVersion);
    w.U32(3);
    w.End();
    for (const MaterialLook& m : materials)
        WriteMaterial(w, m);
    w.Begin(chunkwriter::kMasterScale);
    w.F32(1.0f);
    w.End();
    WriteMesh(w, "Rock", rockMesh, "Rock");
    WriteMesh(w, "QuartzMain", mainQuartz, "Quartz");
    WriteMesh(w, "QuartzSpray", cluster, "Quartz");
    WriteMesh(w, "Amethyst", amethyst, "Amethyst");
    WriteMesh(w, "Pyrite", pyrite, "Pyrite");
    w.LightObject("Sun", {2.5f, -3.5f, 4.0f});
    w.End();
    // An empty keyframer section, as every 3D Studio file has one.
    w.Begin(chunkwriter::kKeyframer);
    w.Begin(0xB00A); // header: revision, file name, animation length
    w.U16(5);
    w.Str("kelvora");
    w.U32(100);
    w.End();
    w.End();
    w.End();

    Sample sample;
    sample.model = w.Bytes();
    sample.rockBmp = EncodeBmp(RockTexture());
    sample.quartzPng = EncodePng(QuartzTexture());
    return sample;
}

} // namespace
} // namespace sample

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: quarzel-make-sample FOLDER\n"
                             "Writes kelvora.3ds, rock.bmp and quartz.png into FOLDER.\n");
        return 2;
    }
    std::string folder = argv[1];
    if (folder.back() != '/')
        folder += '/';
    const sample::Sample made = sample::Build();
    const std::pair<const char*, const std::vector<std::uint8_t>*> files[] = {
        {"kelvora.3ds", &made.model},
        {"rock.bmp", &made.rockBmp},
        {"quartz.png", &made.quartzPng},
    };
    for (const auto& [name, bytes] : files) {
        std::string path = folder + name;
        if (!chunkwriter::WriteFile(path, *bytes)) {
            std::fprintf(stderr, "quarzel-make-sample: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), bytes->size());
    }
    return 0;
}
