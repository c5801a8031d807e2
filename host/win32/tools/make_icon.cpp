// Draws the program icon (a receipt on a rounded tile) and writes it as an
// .ico file with 32-bit images of every size the shell asks for. Runs on the
// build machine, so the icon is made at build time, never committed.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Rgba {
  double r, g, b, a;
};

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int kSamples = 4;  // per axis, for smooth edges

bool InRoundedRect(double x, double y, double x0, double y0, double x1, double y1, double radius) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  const double cx = std::clamp(x, x0 + radius, x1 - radius);
  const double cy = std::clamp(y, y0 + radius, y1 - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Colour at a point of the unit square; y grows downward.
Rgba Shade(double x, double y) {
  const Rgba tile{0.07 + 0.05 * y, 0.42 + 0.12 * y, 0.80 - 0.10 * y, 1};
  const Rgba paper{1, 1, 1, 1};
  const Rgba ink{0.07, 0.45, 0.75, 1};
  if (!InRoundedRect(x, y, 0.03, 0.03, 0.97, 0.97, 0.2)) return {0, 0, 0, 0};
  // The receipt, with a torn (zig-zag) lower edge.
  const double tooth = std::fabs(std::fmod(x * 10.0, 1.0) - 0.5) * 0.08;
  if (x >= 0.27 && x <= 0.73 && y >= 0.18 && y <= 0.80 + tooth) {
    const bool line = (y > 0.30 && y < 0.36) || (y > 0.44 && y < 0.50) || (y > 0.58 && y < 0.64 && x < 0.55);
    if (line && x > 0.34 && x < 0.66) return ink;
    return paper;
  }
  return tile;
}

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}

void Put32(std::vector<std::uint8_t>& out, unsigned v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::vector<std::uint8_t> Image(int size) {
  std::vector<std::uint8_t> out;
  const unsigned maskRow = ((size + 31) / 32) * 4;
  Put32(out, 40);
  Put32(out, size);
  Put32(out, size * 2);  // colour and mask halves
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);
  Put32(out, size * size * 4 + maskRow * size);
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (int row = size - 1; row >= 0; --row) {  // bottom-up
    for (int col = 0; col < size; ++col) {
      Rgba sum{0, 0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Rgba c = Shade((col + (sx + 0.5) / kSamples) / size, (row + (sy + 0.5) / kSamples) / size);
          sum.r += c.r * c.a;
          sum.g += c.g * c.a;
          sum.b += c.b * c.a;
          sum.a += c.a;
        }
      }
      const double n = kSamples * kSamples;
      const double a = sum.a / n;
      auto channel = [&](double premultiplied) {
        return static_cast<std::uint8_t>(a > 0 ? std::lround(255 * premultiplied / sum.a) : 0);
      };
      out.push_back(channel(sum.b));
      out.push_back(channel(sum.g));
      out.push_back(channel(sum.r));
      out.push_back(static_cast<std::uint8_t>(std::lround(255 * a)));
    }
  }
  out.insert(out.end(), maskRow * size, 0);  // the alpha channel decides transparency
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUT.ico\n");
    return 2;
  }
  std::vector<std::vector<std::uint8_t>> images;
  for (int s : kSizes) images.push_back(Image(s));

  std::vector<std::uint8_t> file;
  const unsigned count = static_cast<unsigned>(images.size());
  Put16(file, 0);
  Put16(file, 1);
  Put16(file, count);
  unsigned offset = 6 + 16 * count;
  for (unsigned i = 0; i < count; ++i) {
    const int s = kSizes[i];
    file.push_back(s >= 256 ? 0 : s);
    file.push_back(s >= 256 ? 0 : s);
    file.push_back(0);
    file.push_back(0);
    Put16(file, 1);
    Put16(file, 32);
    Put32(file, static_cast<unsigned>(images[i].size()));
    Put32(file, offset);
    offset += static_cast<unsigned>(images[i].size());
  }
  for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());

  FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
