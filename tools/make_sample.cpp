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

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using chunkwriter::Face;
using chunkwriter::Uv;
using chunkwriter::Writer;

// ---- Deterministic numbers -------------------------------------------------

// splitmix64: small, fast and fully specified by its arithmetic.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), 53 bits.
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    int Int(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

  private:
    std::uint64_t state_;
};

constexpr double kPi = 3.14159265358979323846;

// sin and cos from a fixed polynomial, so every platform gets the same bits.
void SinCos(double angle, double& s, double& c) {
    double turns = angle / (2 * kPi);
    double x = (turns - std::floor(turns + 0.5)) * (2 * kPi); // [-pi, pi]
    // Fold into [-pi/2, pi/2] where the series converges fast.
    double sign = 1;
    if (x > kPi / 2) {
        x = kPi - x;
        sign = -1;
    } else if (x < -kPi / 2) {
        x = -kPi - x;
        sign = -1;
    }
    double x2 = x * x;
    double sn = x, term = x;
    double cs = 1, cterm = 1;
    for (int k = 1; k <= 11; ++k) {
        term *= -x2 / ((2 * k) * (2 * k + 1));
        sn += term;
        cterm *= -x2 / ((2 * k - 1) * (2 * k));
        cs += cterm;
    }
    s = sn;
    c = sign * cs;
}

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(V3 a) {
    return std::sqrt(Dot(a, a));
}
V3 Normalize(V3 a) {
    return a * (1.0 / Length(a));
}
double Clamp(double v, double lo, double hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
double Mix(double a, double b, double t) {
    return a + (b - a) * t;
}
double Smooth(double t) {
    return t * t * t * (t * (t * 6 - 15) + 10);
}

// A random unit vector (rejection from the cube: no trigonometry).
V3 RandomDirection(Rng& rng) {
    for (;;) {
        V3 v{rng.Range(-1, 1), rng.Range(-1, 1), rng.Range(-1, 1)};
        double l2 = Dot(v, v);
        if (l2 > 1e-4 && l2 <= 1)
            return v * (1.0 / std::sqrt(l2));
    }
}

// ---- Gradient noise --------------------------------------------------------

std::uint32_t Hash(std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t seed) {
    std::uint32_t h = seed;
    h ^= static_cast<std::uint32_t>(x) * 0x8DA6B343u;
    h ^= static_cast<std::uint32_t>(y) * 0xD8163841u;
    h ^= static_cast<std::uint32_t>(z) * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// The twelve edge directions of a cube, as in improved Perlin noise.
double Grad(std::uint32_t h, double x, double y, double z) {
    switch (h % 12) {
    case 0:
        return x + y;
    case 1:
        return -x + y;
    case 2:
        return x - y;
    case 3:
        return -x - y;
    case 4:
        return x + z;
    case 5:
        return -x + z;
    case 6:
        return x - z;
    case 7:
        return -x - z;
    case 8:
        return y + z;
    case 9:
        return -y + z;
    case 10:
        return y - z;
    default:
        return -y - z;
    }
}

// Perlin noise in about [-1, 1]. A positive `period` wraps the lattice in x
// and y, which makes tileable images.
double Noise(double x, double y, double z, std::uint32_t seed, int period = 0) {
    double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy),
         iz = static_cast<std::int32_t>(fz);
    double dx = x - fx, dy = y - fy, dz = z - fz;
    auto wrap = [period](std::int32_t i) {
        if (period <= 0)
            return i;
        i %= period;
        return i < 0 ? i + period : i;
    };
    double corner[8];
    for (int k = 0; k < 8; ++k) {
        int ox = k & 1, oy = (k >> 1) & 1, oz = (k >> 2) & 1;
        corner[k] =
            Grad(Hash(wrap(ix + ox), wrap(iy + oy), iz + oz, seed), dx - ox, dy - oy, dz - oz);
    }
    double u = Smooth(dx), v = Smooth(dy), w = Smooth(dz);
    double x00 = Mix(corner[0], corner[1], u), x10 = Mix(corner[2], corner[3], u);
    double x01 = Mix(corner[4], corner[5], u), x11 = Mix(corner[6], corner[7], u);
    return Mix(Mix(x00, x10, v), Mix(x01, x11, v), w);
}

double Fbm(V3 p, int octaves, std::uint32_t seed) {
    double sum = 0, amplitude = 0.5;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * Noise(p.x, p.y, p.z, seed + 101u * i);
        p = p * 2.03;
        amplitude *= 0.5;
    }
    return sum;
}

// Tileable in x and y over [0, period).
double TileFbm(double x, double y, int period, int octaves, std::uint32_t seed) {
    double sum = 0, amplitude = 0.5;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * Noise(x, y, 0.5, seed + 101u * i, period);
        x *= 2;
        y *= 2;
        period *= 2;
        amplitude *= 0.5;
    }
    return sum;
}

// ---- Images ----------------------------------------------------------------

struct Image {
    int width, height;
    std::vector<std::uint8_t> rgb; // top row first
    Image(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3) {}
    // The loader keys out opaque black, so no texel may be exactly (0, 0, 0).
    void Set(int x, int y, double r, double g, double b) {
        std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        p[0] = static_cast<std::uint8_t>(Clamp(r, 8, 255) + 0.5);
        p[1] = static_cast<std::uint8_t>(Clamp(g, 8, 255) + 0.5);
        p[2] = static_cast<std::uint8_t>(Clamp(b, 8, 255) + 0.5);
    }
};

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void Put32Be(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// 24-bit uncompressed BMP with a BITMAPINFOHEADER: rows bottom-up, B G R,
// each row padded to 4 bytes.
std::vector<std::uint8_t> EncodeBmp(const Image& image) {
    std::uint32_t rowBytes = (static_cast<std::uint32_t>(image.width) * 3 + 3) & ~3u;
    std::uint32_t pixelBytes = rowBytes * image.height;
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, 54 + pixelBytes);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, image.width);
    Put32(out, image.height);
    Put16(out, 1);  // planes
    Put16(out, 24); // bits per pixel
    Put32(out, 0);  // BI_RGB
    Put32(out, pixelBytes);
    Put32(out, 2835); // 72 dpi
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = image.height - 1; y >= 0; --y) {
        const std::uint8_t* row = &image.rgb[static_cast<std::size_t>(y) * image.width * 3];
        for (int x = 0; x < image.width; ++x) {
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3 + 0]);
        }
        out.insert(out.end(), rowBytes - image.width * 3, 0);
    }
    return out;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PngChunk(std::vector<std::uint8_t>& out, const char type[5],
              const std::vector<std::uint8_t>& data) {
    Put32Be(out, static_cast<std::uint32_t>(data.size()));
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32Be(out, Crc32(&out[start], out.size() - start));
}

// 8-bit RGB PNG. The zlib stream uses stored (uncompressed) deflate blocks:
// no compressor whose output could change between library versions, and
// the images are small.
std::vector<std::uint8_t> EncodePng(const Image& image) {
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0); // filter type None
        auto row = image.rgb.begin() + static_cast<std::ptrdiff_t>(y) * image.width * 3;
        raw.insert(raw.end(), row, row + image.width * 3);
    }
    std::vector<std::uint8_t> z{0x78, 0x01};
    for (std::size_t pos = 0; pos < raw.size() || raw.empty();) {
        std::size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        z.push_back(pos + n == raw.size() ? 1 : 0); // BFINAL, BTYPE 00
        Put16(z, static_cast<std::uint32_t>(n));
        Put16(z, static_cast<std::uint32_t>(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
        if (raw.empty())
            break;
    }
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32Be(z, (b << 16) | a);

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    Put32Be(ihdr, image.width);
    Put32Be(ihdr, image.height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter, no interlace
    PngChunk(out, "IHDR", ihdr);
    PngChunk(out, "IDAT", z);
    PngChunk(out, "IEND", {});
    return out;
}

constexpr int kTextureSize = 128;

// Tileable grey-brown granite with dark mica grains and thin quartz veins.
Image RockTexture() {
    Image image(kTextureSize, kTextureSize);
    const double cells = 4; // noise lattice cells across the image
    for (int y = 0; y < kTextureSize; ++y) {
        for (int x = 0; x < kTextureSize; ++x) {
            double px = (x + 0.5) * cells / kTextureSize, py = (y + 0.5) * cells / kTextureSize;
            double mottle = 0.5 + 0.9 * TileFbm(px, py, 4, 5, 11u);
            double grain = TileFbm(px * 8, py * 8, 32, 2, 23u);
            double vein = std::fabs(TileFbm(px * 0.5 + 0.3, py * 0.5, 2, 4, 37u));
            double t = Clamp(mottle, 0, 1);
            double r = Mix(104, 168, t), g = Mix(96, 158, t), b = Mix(88, 146, t);
            if (grain > 0.28) { // dark mica
                double k = Clamp((grain - 0.28) * 6, 0, 0.55);
                r = Mix(r, 48, k), g = Mix(g, 44, k), b = Mix(b, 42, k);
            } else if (grain < -0.32) { // pale feldspar
                double k = Clamp((-0.32 - grain) * 5, 0, 0.5);
                r = Mix(r, 214, k), g = Mix(g, 200, k), b = Mix(b, 184, k);
            }
            if (vein < 0.014) {
                double k = (1 - vein / 0.014) * 0.6;
                r = Mix(r, 222, k), g = Mix(g, 218, k), b = Mix(b, 210, k);
            }
            image.Set(x, y, r, g, b);
        }
    }
    return image;
}

// Milky quartz: cloudy at the base (bottom rows, v = 0), clearer and bluish
// toward the tip, with the striations across the prism faces that real
// quartz shows. Tileable across u.
Image QuartzTexture() {
    Image image(kTextureSize, kTextureSize);
    for (int y = 0; y < kTextureSize; ++y) {
        double v = 1 - (y + 0.5) / kTextureSize; // 0 at the base
        for (int x = 0; x < kTextureSize; ++x) {
            double u = (x + 0.5) / kTextureSize;
            double cloud = 0.5 + 0.8 * TileFbm(u * 4, v * 4, 4, 4, 53u);
            double milk = Clamp(Mix(0.85, 0.15, v) + 0.35 * (cloud - 0.5), 0, 1);
            double s, c;
            SinCos((v * 24 + 1.5 * TileFbm(u * 2, v * 2, 2, 2, 61u)) * 2 * kPi, s, c);
            double stripe = 1 + 0.025 * s;
            double crack = std::fabs(TileFbm(u * 2 + 0.7, v * 2, 2, 3, 71u));
            double r = Mix(176, 236, milk), g = Mix(190, 234, milk), b = Mix(214, 240, milk);
            r *= stripe, g *= stripe, b *= stripe;
            if (crack < 0.012) {
                double k = (1 - crack / 0.012) * 0.6;
                r = Mix(r, 252, k), g = Mix(g, 252, k), b = Mix(b, 255, k);
            }
            image.Set(x, y, r, g, b);
        }
    }
    return image;
}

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

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: quarzel-make-sample FOLDER\n"
                             "Writes kelvora.3ds, rock.bmp and quartz.png into FOLDER.\n");
        return 2;
    }
    std::string folder = argv[1];
    if (folder.back() != '/')
        folder += '/';
    Sample sample = Build();
    const std::pair<const char*, const std::vector<std::uint8_t>*> files[] = {
        {"kelvora.3ds", &sample.model},
        {"rock.bmp", &sample.rockBmp},
        {"quartz.png", &sample.quartzPng},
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
