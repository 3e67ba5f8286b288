/*
 * Builds an 8-bit palette and index image from 24-bit RGB or 32-bit RGBA pixels. An image with at
 * most 256 distinct colours keeps them exactly, in order of first appearance, found through a
 * small hash table. Otherwise a histogram with 5 bits per colour channel (3 for alpha) becomes a
 * list of entries, which median cut splits into boxes. Two rounds of nearest-centre reassignment
 * then refine the boxes, and their means are rounded into palette entries. RGB pixels are then
 * mapped by a palette matcher with Floyd-Steinberg dithering. RGBA pixels are mapped per histogram
 * cell to the nearest entry, with alpha weighed like a colour.
 */
#include "platform/imaging/quantize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/imaging/dither.h"
#include "platform/imaging/palette_match.h"
#include "platform/imaging/pixel_view.h"

namespace pvl::imaging {
namespace {

// Histogram cell of a pixel: 5 bits of red, green and blue, and for RGBA
// 3 bits of alpha.
inline uint32_t CellOf(const uint8_t* p, int channels) {
  // Example: red 200, green 100, blue 9 gives 25<<10 | 12<<5 | 1 = 25985, inside the 2^15 RGB
  // cells; RGBA shifts this left by 3 to make room for alpha, giving 2^18 cells.
  uint32_t key = (uint32_t{p[0]} >> 3 << 10) | (uint32_t{p[1]} >> 3 << 5) | (uint32_t{p[2]} >> 3);
  if (channels == 4) key = (key << 3) | (p[3] >> 5);
  return key;
}

// Per-cell pixel count and channel sums; 64-bit sums hold 255 times any 32-bit count without
// wrapping.
struct Cell {
  uint32_t count = 0;
  uint64_t sum[4] = {0, 0, 0, 0};
};

// One non-empty cell: the float mean drives splitting and distances, while count and the exact
// sums feed the final averages.
struct Entry {
  float mean[4];
  uint32_t count;
  uint64_t sum[4];
};

// A half-open range of entries; boxes never overlap, so sorting one box's range leaves the others
// intact.
struct Box {
  size_t begin, end;  // entries
  double error;       // count-weighted variance summed over the channels
  int widest;         // channel with the largest variance
};

// Variance per channel is E[x^2] - E[x]^2 over the entry means weighted by count; widest is the
// first channel with the highest variance, which is channel 0 when all are zero.
Box MakeBox(const std::vector<Entry>& entries, size_t begin, size_t end, int channels) {
  double n = 0, s[4] = {0, 0, 0, 0}, s2[4] = {0, 0, 0, 0};
  for (size_t i = begin; i < end; ++i) {
    const Entry& e = entries[i];
    n += e.count;
    for (int c = 0; c < channels; ++c) {
      s[c] += double{e.mean[c]} * e.count;
      s2[c] += double{e.mean[c]} * e.mean[c] * e.count;
    }
  }
  Box box{begin, end, 0.0, 0};
  double widest = -1;
  for (int c = 0; c < channels; ++c) {
    const double var = n > 0 ? s2[c] / n - (s[c] / n) * (s[c] / n) : 0.0;
    box.error += var * n;
    if (var > widest) {
      widest = var;
      box.widest = c;
    }
  }
  if (end - begin < 2) box.error = 0;  // one cell cannot be split
  return box;
}

// Exact palettes: the distinct colours of an image, when there are at most
// `limit`, in order of first appearance.
class ExactColours {
 public:
  explicit ExactColours(uint32_t limit) : limit_(limit) {
    std::fill(std::begin(index_), std::end(index_), -1);
  }
  // Adds a colour; false once there are more than the limit.
  bool Add(uint32_t key) {
    uint32_t h = Slot(key);
    // Linear probing; with the limit of 256 used here the 1024 slots stay at most a quarter full,
    // so probing always reaches an empty slot.
    while (index_[h] >= 0) {
      if (keys_[h] == key) return true;
      h = (h + 1) & (kSlots - 1);
    }
    // A colour already present returned true above, even at the limit; only a new colour beyond
    // the limit fails.
    if (colours_.size() >= limit_) return false;
    keys_[h] = key;
    index_[h] = static_cast<int32_t>(colours_.size());
    colours_.push_back(key);
    return true;
  }
  // The key must have been added; this probes the same sequence that Add used.
  uint8_t IndexOf(uint32_t key) const {
    uint32_t h = Slot(key);
    while (keys_[h] != key) h = (h + 1) & (kSlots - 1);
    return static_cast<uint8_t>(index_[h]);
  }
  const std::vector<uint32_t>& colours() const { return colours_; }

 private:
  static constexpr uint32_t kSlots = 1024;
  // Multiplicative hash: the top 10 bits of the 32-bit product give a slot in 0..1023.
  static uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> 22; }
  uint32_t limit_;
  uint32_t keys_[kSlots];
  int32_t index_[kSlots];
  std::vector<uint32_t> colours_;
};

inline uint32_t KeyOf(const uint8_t* p, int channels) {
  // Full 8 bits per channel, so distinct pixels give distinct keys; alpha goes in the top byte
  // only for RGBA.
  uint32_t key = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  if (channels == 4) key |= uint32_t{p[3]} << 24;
  return key;
}

// True (and the image mapped) when it has at most 256 colours.
bool QuantizeExactly(const uint8_t* pixels, size_t count, int channels, uint8_t* indices,
                     PaletteEntry* palette, uint32_t* used) {
  ExactColours exact(256);
  // Returns at the 257th distinct colour, before any index is written.
  for (size_t i = 0; i < count; ++i)
    if (!exact.Add(KeyOf(pixels + i * channels, channels))) return false;
  for (size_t i = 0; i < count; ++i) indices[i] = exact.IndexOf(KeyOf(pixels + i * channels, channels));
  const auto& colours = exact.colours();
  for (size_t i = 0; i < colours.size(); ++i) {
    const uint32_t k = colours[i];
    // The entry's first byte takes the key's low byte (channel 2), the same order MedianCutPalette
    // writes; the fourth byte is 0 for RGB.
    palette[i] = PaletteEntry{static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8),
                              static_cast<uint8_t>(k >> 16),
                              static_cast<uint8_t>(channels == 4 ? k >> 24 : 0)};
  }
  *used = static_cast<uint32_t>(colours.size());
  return true;
}

}  // namespace

uint32_t MedianCutPalette(const uint8_t* pixels, size_t count, int channels, uint32_t max_colours,
                          PaletteEntry* palette) {
  // Leaves the palette untouched and makes no entries.
  if (count == 0 || max_colours == 0) return 0;
  const size_t cells = channels == 4 ? (size_t{1} << 18) : (size_t{1} << 15);
  std::vector<Cell> histogram(cells);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = pixels + i * channels;
    Cell& cell = histogram[CellOf(p, channels)];
    ++cell.count;
    for (int c = 0; c < channels; ++c) cell.sum[c] += p[c];
  }
  std::vector<Entry> entries;
  for (const Cell& cell : histogram) {
    if (cell.count == 0) continue;
    Entry e{};
    e.count = cell.count;
    for (int c = 0; c < channels; ++c) {
      e.sum[c] = cell.sum[c];
      e.mean[c] = static_cast<float>(static_cast<double>(cell.sum[c]) / cell.count);
    }
    entries.push_back(e);
  }
  // Only the non-empty entries are needed from here on, so the histogram memory is released before
  // splitting.
  histogram.clear();
  histogram.shrink_to_fit();

  std::vector<Box> boxes{MakeBox(entries, 0, entries.size(), channels)};
  while (boxes.size() < max_colours) {
    auto worst = std::max_element(boxes.begin(), boxes.end(),
                                  [](const Box& a, const Box& b) { return a.error < b.error; });
    // Reached when every box is a single entry or has zero variance, so fewer than max_colours
    // colours may result.
    if (worst->error <= 0) break;
    // Copied because *worst is overwritten before the second half is built from box.end.
    const Box box = *worst;
    const int c = box.widest;
    std::sort(entries.begin() + static_cast<ptrdiff_t>(box.begin), entries.begin() + static_cast<ptrdiff_t>(box.end),
              [c](const Entry& a, const Entry& b) { return a.mean[c] < b.mean[c]; });
    uint64_t total = 0;
    for (size_t i = box.begin; i < box.end; ++i) total += entries[i].count;
    uint64_t run = 0;
    // Cuts after the first entry where the running count reaches half, keeping at least one entry
    // on each side: counts 1, 1, 6 (total 8) give runs 1 and 2, neither reaching 4, so the cut
    // falls before the last entry.
    size_t cut = box.begin + 1;
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
      run += entries[i].count;
      cut = i + 1;
      if (run * 2 >= total) break;
    }
    *worst = MakeBox(entries, box.begin, cut, channels);
    boxes.push_back(MakeBox(entries, cut, box.end, channels));
  }

  // Each box's mean is a palette colour; two rounds of moving every cell to
  // its nearest colour and taking the means again then lower the error
  // further (cells cut off from their nearest colour by a box edge move).
  const size_t colours = boxes.size();
  std::vector<uint32_t> owner(entries.size());
  for (size_t b = 0; b < colours; ++b)
    for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) owner[i] = static_cast<uint32_t>(b);
  // Stride 4 whatever the channel count; every box starts with at least one entry, so take_means
  // sets every centre.
  std::vector<float> centre(colours * 4, 0.0f);
  auto take_means = [&] {
    std::vector<uint64_t> n(colours, 0), sums(colours * 4, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
      n[owner[i]] += entries[i].count;
      for (int c = 0; c < channels; ++c) sums[owner[i] * 4 + c] += entries[i].sum[c];
    }
    // A colour that loses all its entries keeps its previous centre.
    for (size_t b = 0; b < colours; ++b)
      if (n[b] > 0)
        for (int c = 0; c < channels; ++c) centre[b * 4 + c] = static_cast<float>(static_cast<double>(sums[b * 4 + c]) / n[b]);
  };
  take_means();
  for (int round = 0; round < 2; ++round) {
    // Squared distance over the channels; on a tie the lower palette index wins.
    for (size_t i = 0; i < entries.size(); ++i) {
      float best = 1e30f;
      for (size_t b = 0; b < colours; ++b) {
        float d = 0;
        for (int c = 0; c < channels; ++c) {
          const float diff = entries[i].mean[c] - centre[b * 4 + c];
          d += diff * diff;
        }
        if (d < best) {
          best = d;
          owner[i] = static_cast<uint32_t>(b);
        }
      }
    }
    take_means();
  }
  for (size_t b = 0; b < colours; ++b) {
    // Rounds to the nearest integer and clamps to 0..255.
    auto mean = [&](int c) { return static_cast<uint8_t>(std::clamp(std::lround(centre[b * 4 + c]), 0L, 255L)); };
    palette[b] = PaletteEntry{mean(2), mean(1), mean(0), static_cast<uint8_t>(channels == 4 ? mean(3) : 0)};
  }
  return static_cast<uint32_t>(colours);
}

}  // namespace pvl::imaging

bool IS40_QuantizeRGBTo8Bit(const uint8_t* rgb, uint32_t width, uint32_t height, uint8_t* indices,
                            pvl::imaging::PaletteEntry* palette, uint32_t* used) {
  using namespace pvl::imaging;
  // used may be null; every other pointer must be set and both sizes non-zero.
  if (rgb == nullptr || indices == nullptr || palette == nullptr || width == 0 || height == 0) {
    KitResult(kErrBadParam);
    return false;
  }
  try {
    // Entries past the colours used stay default-constructed.
    std::fill(palette, palette + 256, PaletteEntry{});
    // Multiplied in size_t rather than 32 bits.
    const size_t count = size_t{width} * height;
    uint32_t colours = 0;
    if (!QuantizeExactly(rgb, count, 3, indices, palette, &colours)) {
      colours = MedianCutPalette(rgb, count, 3, 256, palette);
      PaletteMatcher matcher(palette, colours);
      // Only images with more than 256 colours are dithered; exact images keep the indices
      // QuantizeExactly wrote.
      FloydSteinbergDither(WholeImage(rgb, width, height, 24), indices, width, matcher);
    }
    if (used) *used = colours;
  } catch (const std::bad_alloc&) {
    KitResult(kErrOutOfMemory);
    return false;
  }
  KitResult(kErrOk);
  return true;
}

bool IS40_QuantizeRGBATo8Bit(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* indices,
                             pvl::imaging::PaletteEntry* palette, uint32_t* palette_size) {
  using namespace pvl::imaging;
  // Unlike the RGB entry point, palette_size is required here.
  if (rgba == nullptr || indices == nullptr || palette == nullptr || palette_size == nullptr || width == 0 ||
      height == 0) {
    KitResult(kErrBadParam);
    return false;
  }
  try {
    std::fill(palette, palette + 256, PaletteEntry{});
    const size_t count = size_t{width} * height;
    uint32_t colours = 0;
    if (!QuantizeExactly(rgba, count, 4, indices, palette, &colours)) {
      colours = MedianCutPalette(rgba, count, 4, 256, palette);
      // Each histogram cell maps to the entry nearest to the cell's centre,
      // alpha counted like a colour channel.
      std::vector<int16_t> nearest(size_t{1} << 18, -1);
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = rgba + i * 4;
        // Same bit layout as CellOf for four channels.
        const uint32_t cell = (uint32_t{p[0]} >> 3 << 13) | (uint32_t{p[1]} >> 3 << 8) |
                              (uint32_t{p[2]} >> 3 << 3) | (p[3] >> 5);
        if (nearest[cell] < 0) {
          // Uses the cell's midpoint, not the pixel itself: red 203 lies in 200..207 and becomes
          // 204, and alpha 203 lies in 192..223 and becomes 208. Every pixel in a cell therefore
          // gets the same index, with no dithering.
          const int r = (p[0] & 0xF8) | 4, g = (p[1] & 0xF8) | 4, b = (p[2] & 0xF8) | 4, a = (p[3] & 0xE0) | 16;
          int32_t best = 0, best_d = INT32_MAX;
          for (uint32_t k = 0; k < colours; ++k) {
            const int dr = palette[k].red - r, dg = palette[k].green - g, db = palette[k].blue - b,
                      da = palette[k].fourth - a;
            const int d = dr * dr + dg * dg + db * db + da * da;
            if (d < best_d) {
              best_d = d;
              best = static_cast<int32_t>(k);
            }
          }
          nearest[cell] = static_cast<int16_t>(best);
        }
        indices[i] = static_cast<uint8_t>(nearest[cell]);
      }
    }
    *palette_size = colours;
  } catch (const std::bad_alloc&) {
    KitResult(kErrOutOfMemory);
    return false;
  }
  KitResult(kErrOk);
  return true;
}
