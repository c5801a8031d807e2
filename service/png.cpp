/*
 * Builds a PNG in memory from an id: the hash of the id gives a colour, the rows are painted and
 * compressed with zlib, and chunk wraps each part with the length and checksum a PNG reader
 * expects.
 */
#include "service/png.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace svc {

namespace {

void be32(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// The length counts the data alone, while the CRC also covers the four letters of the type, hence
// the joined body.
void chunk(std::string& out, const char* type, const std::string& data) {
  be32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  be32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

std::string photoPng(std::string_view id) {
  constexpr int kSize = 64;
  uint32_t h = 2166136261u;  // FNV-1a: a stable colour per id
  for (char c : id) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  // Each channel lies in 60..187, so the band's extra 60 reaches at most 247 and does not wrap
  // past 255.
  const uint8_t r = 60 + (h & 0x7f), g = 60 + ((h >> 8) & 0x7f), b = 60 + ((h >> 16) & 0x7f);

  std::string raw;
  raw.reserve(kSize * (kSize * 3 + 1));
  for (int y = 0; y < kSize; ++y) {
    raw += '\0';  // filter type none
    for (int x = 0; x < kSize; ++x) {
      const bool band = (x + y) % 32 < 8;
      raw += static_cast<char>(band ? r + 60 : r);
      raw += static_cast<char>(band ? g + 60 : g);
      raw += static_cast<char>(band ? b + 60 : b);
    }
  }
  // packedLen goes in as the room available and comes back as the bytes written, which is what
  // IDAT takes.
  uLongf packedLen = compressBound(static_cast<uLong>(raw.size()));
  std::vector<Bytef> packed(packedLen);
  compress2(packed.data(), &packedLen, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  be32(ihdr, kSize);
  be32(ihdr, kSize);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedLen));
  chunk(png, "IEND", "");
  return png;
}

}  // namespace svc
