// The sample generator's textures, drawn from noise, and their encoders. The
// encoders are our own so that the bytes never depend on a library version.
#include "tools/sample_images.h"

#include <cmath>

namespace sample {
namespace {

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

constexpr int kTextureSize = 128;

} // namespace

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

} // namespace sample
