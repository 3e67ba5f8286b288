/*
 * Builds ICO and PSP files as byte strings in memory from top-down RGBA pixels, with Bytes
 * gathering every field little-endian. EncodeIco writes a one-entry directory, a 40-byte bitmap
 * header, bottom-up BGRA rows and an AND mask. EncodePsp works from the inside out: it deflates
 * each channel into a channel block, puts the channels into a layer block and that into a layer
 * bank, after the signature and a general attributes block. Bad input or a failed compression
 * gives nullopt.
 */
#include "platform/metadata/icon_writers.h"

#include <zlib.h>

#include <limits>
#include <vector>

namespace pvl::metadata {
namespace {

// Little-endian byte output.
class Bytes {
 public:
  // Wider fields are built from u8, low byte first: u32(0x12345678) writes 78 56 34 12.
  void u8(uint32_t v) { s_.push_back(static_cast<char>(v & 0xFF)); }
  void u16(uint32_t v) { u8(v), u8(v >> 8); }
  void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
  void f64(double v) {
    uint64_t bits;
    static_assert(sizeof bits == sizeof v);
    // The double's bits are written as two 32-bit words, low word first.
    __builtin_memcpy(&bits, &v, sizeof v);
    u32(static_cast<uint32_t>(bits)), u32(static_cast<uint32_t>(bits >> 32));
  }
  void zeros(size_t n) { s_.append(n, '\0'); }
  void raw(const std::string& b) { s_ += b; }
  std::string& str() { return s_; }
  size_t size() const { return s_.size(); }

 private:
  std::string s_;
};

}  // namespace

std::optional<std::string> EncodeIco(const uint8_t* rgba, uint32_t width, uint32_t height) {
  if (rgba == nullptr || width == 0 || height == 0 || width > 256 || height > 256) return std::nullopt;
  // The AND mask has one bit a pixel, with rows padded to 4 bytes: width 33 gives 8 bytes a row.
  const uint32_t maskRow = ((width + 31) / 32) * 4;
  // Header, 32-bit pixels and mask together: 16 x 16 gives 40 + 1024 + 64 = 1128 bytes.
  const uint32_t imageBytes = 40 + width * height * 4 + maskRow * height;
  Bytes b;
  // Icon directory with one entry; 0 stands for 256 in the size bytes.
  b.u16(0), b.u16(1), b.u16(1);
  b.u8(width == 256 ? 0 : width), b.u8(height == 256 ? 0 : height), b.u8(0), b.u8(0);
  // The image data starts at 22, after the 6-byte directory header and one 16-byte entry.
  b.u16(1), b.u16(32), b.u32(imageBytes), b.u32(22);
  // The bitmap header counts the colour rows and the mask rows together.
  b.u32(40), b.u32(width), b.u32(height * 2), b.u16(1), b.u16(32), b.u32(0);
  // The image size field counts pixels and mask but not the 40-byte header.
  b.u32(imageBytes - 40), b.u32(0), b.u32(0), b.u32(0), b.u32(0);
  // Rows are written bottom-up, each pixel reordered from RGBA to BGRA.
  for (uint32_t y = height; y-- > 0;) {
    const uint8_t* row = rgba + static_cast<size_t>(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) b.u8(row[x * 4 + 2]), b.u8(row[x * 4 + 1]), b.u8(row[x * 4]), b.u8(row[x * 4 + 3]);
  }
  // The AND mask marks fully transparent pixels, for readers that ignore alpha.
  for (uint32_t y = height; y-- > 0;) {
    const uint8_t* row = rgba + static_cast<size_t>(y) * width * 4;
    std::string bits(maskRow, '\0');
    for (uint32_t x = 0; x < width; ++x)
      if (row[x * 4 + 3] == 0) bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
    b.raw(bits);
  }
  return std::move(b.str());
}

namespace {

constexpr uint16_t kGeneralImageAttributesBlock = 0;
constexpr uint16_t kLayerBankBlock = 3;
constexpr uint16_t kLayerBlock = 4;
constexpr uint16_t kChannelBlock = 5;
constexpr uint16_t kCompressionLz77 = 2;
constexpr uint16_t kBitmapImage = 0;
constexpr uint16_t kBitmapTransparencyMask = 1;

// A block: marker, id, length of its initial data chunk, length of all its
// data (initial chunk and sub-blocks or channel data).
void Block(Bytes& out, uint16_t id, const std::string& initialChunk, const std::string& rest) {
  // The four marker bytes end in a NUL, so the string is built with an explicit length.
  out.raw(std::string("~BK\0", 4));
  out.u16(id);
  out.u32(static_cast<uint32_t>(initialChunk.size()));
  out.u32(static_cast<uint32_t>(initialChunk.size() + rest.size()));
  out.raw(initialChunk);
  out.raw(rest);
}

std::optional<std::string> Deflate(const std::string& data) {
  // compressBound gives room for any input; the output is then cut to the size zlib reports.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return std::nullopt;
  out.resize(size);
  return out;
}

// Takes byte `component` of each pixel as one plane. The chunk holds the compressed and
// uncompressed lengths, then the bitmap and channel types.
std::optional<std::string> ChannelBlock(const uint8_t* rgba, size_t pixels, int component, uint16_t bitmapType,
                                        uint16_t channelType) {
  std::string plane(pixels, '\0');
  for (size_t i = 0; i < pixels; ++i) plane[i] = static_cast<char>(rgba[i * 4 + component]);
  auto packed = Deflate(plane);
  if (!packed) return std::nullopt;
  Bytes info;
  info.u32(static_cast<uint32_t>(packed->size())), info.u32(static_cast<uint32_t>(pixels));
  info.u16(bitmapType), info.u16(channelType);
  Bytes block;
  Block(block, kChannelBlock, info.str(), *packed);
  return std::move(block.str());
}

void Rect(Bytes& b, uint32_t width, uint32_t height) { b.u32(0), b.u32(0), b.u32(width), b.u32(height); }

}  // namespace

std::optional<std::string> EncodePsp(const uint8_t* rgba, uint32_t width, uint32_t height) {
  if (rgba == nullptr || width == 0 || height == 0) return std::nullopt;
  const size_t pixels = static_cast<size_t>(width) * height;
  // Every length of the format is 32 bits; stay well inside them.
  if (pixels > std::numeric_limits<uint32_t>::max() / 8) return std::nullopt;
  bool opaque = true;
  // The scan stops at the first pixel whose alpha is below 255.
  for (size_t i = 0; i < pixels && opaque; ++i) opaque = rgba[i * 4 + 3] == 255;

  std::string channels;
  for (int c = 0; c < 3; ++c) {
    // Red, green and blue take channel types 1, 2 and 3.
    auto block = ChannelBlock(rgba, pixels, c, kBitmapImage, static_cast<uint16_t>(c + 1));
    if (!block) return std::nullopt;
    channels += *block;
  }
  if (!opaque) {
    auto mask = ChannelBlock(rgba, pixels, 3, kBitmapTransparencyMask, 0);
    if (!mask) return std::nullopt;
    channels += *mask;
  }

  Bytes layerInfo;
  std::string name = "Background";
  // The layer name field is 256 bytes, padded with NULs.
  name.resize(256, '\0');
  layerInfo.raw(name);
  layerInfo.u8(0);                                      // normal layer
  Rect(layerInfo, width, height), Rect(layerInfo, width, height);
  layerInfo.u8(255), layerInfo.u8(0), layerInfo.u8(1);  // opacity, normal blending, visible
  layerInfo.u8(0), layerInfo.u8(0);                     // transparency not protected, no link group
  layerInfo.zeros(32);                                  // no mask: empty mask rectangles
  layerInfo.u8(0), layerInfo.u8(0), layerInfo.u8(0);    // mask linked, mask disabled, invert mask on blend
  layerInfo.u16(5);                                     // blend ranges: the full range each
  for (int i = 0; i < 10; ++i) layerInfo.u32(0xFFFF0000);
  layerInfo.u16(opaque ? 1 : 2);                        // bitmaps
  layerInfo.u16(opaque ? 3 : 4);                        // channels
  Bytes layer;
  Block(layer, kLayerBlock, layerInfo.str(), channels);

  Bytes attributes;
  attributes.u32(width), attributes.u32(height), attributes.f64(72.0), attributes.u8(1);
  attributes.u16(kCompressionLz77), attributes.u16(24), attributes.u16(1), attributes.u32(1u << 24);
  // The image size counts three bytes a pixel: 100 x 100 gives 30000.
  attributes.u8(0), attributes.u32(static_cast<uint32_t>(pixels * 3)), attributes.u32(0), attributes.u16(1);

  Bytes file;
  // The signature is a 32-byte field, and the explicit length keeps its NUL padding.
  file.raw(std::string("Paint Shop Pro Image File\n\x1a\0\0\0\0\0", 32));
  file.u16(3), file.u16(0);
  Block(file, kGeneralImageAttributesBlock, attributes.str(), "");
  // The layer bank has an empty initial chunk, and the layer block is its only sub-block.
  Block(file, kLayerBankBlock, "", layer.str());
  return std::move(file.str());
}

}  // namespace pvl::metadata
