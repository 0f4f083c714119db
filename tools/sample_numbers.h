// What the sample generator builds everything from, the same bits on every
// machine: our own random numbers, sin and cos from a fixed polynomial,
// 3-vectors, and gradient noise.
#pragma once

#include <cstdint>

namespace sample {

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
void SinCos(double angle, double& s, double& c);

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b);
V3 operator-(V3 a, V3 b);
V3 operator*(V3 a, double s);
double Dot(V3 a, V3 b);
V3 Cross(V3 a, V3 b);
double Length(V3 a);
V3 Normalize(V3 a);
double Clamp(double v, double lo, double hi);
double Mix(double a, double b, double t);
double Smooth(double t);

// A random unit vector (rejection from the cube: no trigonometry).
V3 RandomDirection(Rng& rng);

// Perlin noise in about [-1, 1]. A positive `period` wraps the lattice in x
// and y, which makes tileable images.
double Noise(double x, double y, double z, std::uint32_t seed, int period = 0);
double Fbm(V3 p, int octaves, std::uint32_t seed);
// Tileable in x and y over [0, period).
double TileFbm(double x, double y, int period, int octaves, std::uint32_t seed);

} // namespace sample
