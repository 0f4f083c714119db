// The sample generator's deterministic numbers and noise. Only + - * / and
// sqrt, correctly rounded everywhere: never the C library's sin, cos or pow.
#include "tools/sample_numbers.h"

#include <cmath>

namespace sample {

void SinCos(double angle, double& s, double& c) {
    double turns = angle / (2 * kPi);
    // Subtracting the nearest whole turn keeps the series argument small: 3*pi/2 is 0.75 turns,
    // less 1 gives -0.25, so x is -pi/2.
    double x = (turns - std::floor(turns + 0.5)) * (2 * kPi); // [-pi, pi]
    // Fold into [-pi/2, pi/2] where the series converges fast.
    double sign = 1;
    // Mirroring about pi/2 keeps the sine but negates the cosine, so `sign` goes to c alone:
    // 3*pi/4 becomes pi/4 with sign -1.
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
    // Each Taylor term comes from the one before, starting with -x^3/6 and -x^2/2. At |x| = pi/2
    // the first term left out is below 1e-19, less than a double near 1 can resolve.
    for (int k = 1; k <= 11; ++k) {
        term *= -x2 / ((2 * k) * (2 * k + 1));
        sn += term;
        cterm *= -x2 / ((2 * k - 1) * (2 * k));
        cs += cterm;
    }
    s = sn;
    c = sign * cs;
}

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
// Needs a nonzero vector: a zero length makes the factor infinite and the components NaN.
V3 Normalize(V3 a) {
    return a * (1.0 / Length(a));
}
double Clamp(double v, double lo, double hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
double Mix(double a, double b, double t) {
    return a + (b - a) * t;
}
// Slope and curvature are zero at 0 and 1, so noise joins without creases at cell borders.
double Smooth(double t) {
    return t * t * t * (t * (t * 6 - 15) + 10);
}

// A random unit vector (rejection from the cube: no trigonometry).
V3 RandomDirection(Rng& rng) {
    for (;;) {
        // Braces evaluate left to right, which fixes the draws as x, y, z; function arguments
        // would leave their order to the compiler.
        V3 v{rng.Range(-1, 1), rng.Range(-1, 1), rng.Range(-1, 1)};
        double l2 = Dot(v, v);
        // Points outside the ball would favour the cube's corners, and tiny ones would lose
        // precision when scaled up.
        if (l2 > 1e-4 && l2 <= 1)
            return v * (1.0 / std::sqrt(l2));
    }
}

namespace {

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

} // namespace

double Noise(double x, double y, double z, std::uint32_t seed, int period) {
    double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy),
         iz = static_cast<std::int32_t>(fz);
    double dx = x - fx, dy = y - fy, dz = z - fz;
    auto wrap = [period](std::int32_t i) {
        if (period <= 0)
            return i;
        // % keeps the dividend's sign: with period 4, -1 stays -1 and the next line makes it 3.
        i %= period;
        return i < 0 ? i + period : i;
    };
    double corner[8];
    for (int k = 0; k < 8; ++k) {
        int ox = k & 1, oy = (k >> 1) & 1, oz = (k >> 2) & 1;
        // Only the hashed lattice index wraps. The offsets stay relative to the real corner, so
        // both edges of a tile share gradients and meet seamlessly.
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
        // Not quite 2, so the octaves' lattice points, where noise is zero, seldom coincide.
        p = p * 2.03;
        amplitude *= 0.5;
    }
    return sum;
}

double TileFbm(double x, double y, int period, int octaves, std::uint32_t seed) {
    double sum = 0, amplitude = 0.5;
    for (int i = 0; i < octaves; ++i) {
        // z = 0.5 lies between lattice planes, so the noise is not forced to zero at whole x and
        // y.
        sum += amplitude * Noise(x, y, 0.5, seed + 101u * i, period);
        x *= 2;
        y *= 2;
        // The period must double with the coordinates: x in [0, 4) becomes [0, 8), which still
        // spans exactly one tile.
        period *= 2;
        amplitude *= 0.5;
    }
    return sum;
}

} // namespace sample
