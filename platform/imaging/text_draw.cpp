#include "platform/imaging/text_draw.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace pvl::imaging {
namespace {

thread_local double t_textOpacity = 1.0;

struct LibraryFree {
  void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceFree {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceFree>;

// Fonts stay open for the thread's life: a text option draws in the same
// few faces again and again.
struct FontCache {
  std::unique_ptr<FT_LibraryRec_, LibraryFree> library;
  std::map<std::string, FacePtr> faces;  // by requested face name
  ~FontCache() { faces.clear(); }        // faces before their library
};

FontCache& Cache() {
  thread_local FontCache cache;
  if (!cache.library) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) == 0) cache.library.reset(lib);
  }
  return cache;
}

// The font file fontconfig offers for a face name at normal weight.
bool MatchFont(const std::string& name, std::string* file, int* index) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  bool found = false;
  if (match != nullptr) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
      *file = reinterpret_cast<const char*>(path);
      if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
      found = true;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return found;
}

// The face for a name, sized so that its cell (ascender + descender) is
// `size` pixels.
FT_Face FaceFor(const char* font_name, int32_t size) {
  FontCache& cache = Cache();
  if (!cache.library) return nullptr;
  auto it = cache.faces.find(font_name);
  if (it == cache.faces.end()) {
    std::string file;
    int index = 0;
    FT_Face face = nullptr;
    if (!MatchFont(font_name, &file, &index) ||
        FT_New_Face(cache.library.get(), file.c_str(), index, &face) != 0)
      return nullptr;
    it = cache.faces.emplace(font_name, FacePtr(face)).first;
  }
  FT_Face face = it->second.get();
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_CELL;
  request.height = static_cast<FT_Long>(size) * 64;
  if (FT_Request_Size(face, &request) != 0) return nullptr;
  return face;
}

// UTF-8 to code points; stray bytes stand for themselves (Latin-1).
std::vector<uint32_t> Decode(const char* text) {
  std::vector<uint32_t> out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    const unsigned char c = *s;
    int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
    if (c >= 0xF5) extra = 0;
    uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
    bool ok = extra > 0;
    for (int i = 1; ok && i <= extra; ++i) {
      if ((s[i] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (ok && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (ok) {
      out.push_back(cp);
      s += extra + 1;
    } else {
      out.push_back(c);
      ++s;
    }
  }
  return out;
}

struct Layout {
  int32_t ascender = 0;  // pixels from the top of a line to its baseline
  int32_t line_height = 0;
};

// A line is exactly the cell height asked for; the baseline sits at the
// font's unrounded ascender within it.
Layout LayoutOf(FT_Face face, int32_t size) {
  Layout l;
  const FT_Long ascender = FT_MulFix(face->ascender, face->size->metrics.y_scale);
  l.ascender = static_cast<int32_t>((ascender + 32) >> 6);
  l.line_height = size;
  return l;
}

// What a walk over a text needs of a glyph, kept per glyph for one call: a
// long text repeats few glyphs, and loading one at a large size is costly.
struct GlyphFacts {
  bool loaded = false;
  bool outline = false;  // box holds the outline's control box (26.6)
  FT_Pos advance = 0;
  FT_BBox box{};
};

class GlyphCache {
 public:
  explicit GlyphCache(FT_Face face) : face_(face) {}

  const GlyphFacts& Facts(FT_UInt glyph) {
    auto [it, added] = facts_.try_emplace(glyph);
    if (added && Load(glyph)) {
      it->second.loaded = true;
      it->second.advance = face_->glyph->advance.x;
      it->second.outline = face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
      if (it->second.outline) FT_Outline_Get_CBox(&face_->glyph->outline, &it->second.box);
    }
    return it->second;
  }

  // Puts the glyph into the face's slot, unless it is there already.
  bool Load(FT_UInt glyph) {
    if (inSlot_ && slotGlyph_ == glyph) return true;
    inSlot_ = FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT) == 0;
    slotGlyph_ = glyph;
    return inSlot_;
  }

  // The slot was changed (rendered): the next Load loads again.
  void SlotChanged() { inSlot_ = false; }

 private:
  FT_Face face_;
  std::unordered_map<FT_UInt, GlyphFacts> facts_;
  bool inSlot_ = false;
  FT_UInt slotGlyph_ = 0;
};

// Walks the glyphs of each line with their pen positions (26.6 pixels).
template <typename Visit>
void ForEachGlyph(FT_Face face, GlyphCache& cache, const std::vector<uint32_t>& text, Visit visit) {
  const bool kerning = FT_HAS_KERNING(face);
  FT_Long pen = 0;
  int32_t line = 0;
  FT_UInt previous = 0;
  for (uint32_t cp : text) {
    if (cp == '\n') {
      pen = 0;
      ++line;
      previous = 0;
      continue;
    }
    if (cp == '\r') continue;
    const FT_UInt glyph = FT_Get_Char_Index(face, cp);
    if (kerning && previous && glyph) {
      FT_Vector delta;
      if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x;
    }
    const GlyphFacts& facts = cache.Facts(glyph);
    if (!facts.loaded) continue;
    visit(glyph, facts, pen, line);
    pen += facts.advance;
    previous = glyph;
  }
}

// Where rendered glyphs land: a clip rectangle of the image and the ink.
struct InkTarget {
  PixelView image;
  int32_t left, top, right, bottom;
  double opacity;
  uint8_t colour[3];
  TextInk ink;

  // Lays one pixel of coverage (1-255) onto the image; px and py are inside.
  void Put(uint8_t* row, int64_t px, uint8_t coverage) const {
    const double a = coverage / 255.0 * opacity;
    if (image.bits == 1 || image.bits == 8) {
      if (a < 0.5) return;
      if (image.bits == 1) SetBit(row, static_cast<uint32_t>(px), ink.index != 0);
      else row[px] = ink.index;
      return;
    }
    uint8_t* p = row + static_cast<size_t>(px) * (image.bits / 8);
    for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(colour[k] * a + p[k] * (1.0 - a)));
  }
};

// Glyphs whose bitmap would pass this many pixels are rasterised straight
// onto the clip rectangle instead of into a bitmap of their own, so that a
// huge size costs what lands on the image, not the glyph's whole area.
constexpr uint64_t kLargestGlyphBitmap = uint64_t{1} << 22;

struct SpanContext {
  const InkTarget* target;
  int64_t originX;  // image column of the outline's x = 0
  int64_t baseY;    // image row below the outline's y = 0
};

void PutSpans(int y, int count, const FT_Span* spans, void* user) {
  const auto& ctx = *static_cast<const SpanContext*>(user);
  const InkTarget& t = *ctx.target;
  const int64_t py = ctx.baseY - 1 - y;
  if (py < t.top || py >= t.bottom) return;
  uint8_t* row = t.image.row(static_cast<uint32_t>(py));
  for (int i = 0; i < count; ++i) {
    if (spans[i].coverage == 0) continue;
    const int64_t from = std::max<int64_t>(ctx.originX + spans[i].x, t.left);
    const int64_t to = std::min<int64_t>(ctx.originX + spans[i].x + spans[i].len, t.right);
    for (int64_t px = from; px < to; ++px) t.Put(row, px, spans[i].coverage);
  }
}

}  // namespace

int DrawTextLine(PixelView image, const char* text, const char* font_name, int32_t size, int32_t x, int32_t y,
                 const Rect& clip, TextInk ink) {
  if (image.empty() || text == nullptr || font_name == nullptr || size <= 0) return KitResult(kErrBadParam);
  if (image.bits != 1 && image.bits != 8 && image.bits != 24 && image.bits != 32) return KitResult(kErrBadParam);
  FT_Face face = FaceFor(font_name, size);
  if (face == nullptr) return KitResult(kErrFont);
  const Layout layout = LayoutOf(face, size);
  const int32_t left = std::max<int32_t>(clip.left, 0), top = std::max<int32_t>(clip.top, 0);
  const int32_t right = std::min<int32_t>(clip.right, static_cast<int32_t>(image.width));
  const int32_t bottom = std::min<int32_t>(clip.bottom, static_cast<int32_t>(image.height));
  const double opacity = std::clamp(t_textOpacity, 0.0, 1.0);
  const uint8_t colour[3] = {RedOf(ink.colour), GreenOf(ink.colour), BlueOf(ink.colour)};
  const std::vector<uint32_t> code_points = Decode(text);
  if (left >= right || top >= bottom) return KitResult(kErrOk);
  const InkTarget target{image, left, top, right, bottom, opacity, {colour[0], colour[1], colour[2]}, ink};
  GlyphCache cache(face);
  FT_Library library = Cache().library.get();

  ForEachGlyph(face, cache, code_points, [&](FT_UInt glyph, const GlyphFacts& facts, FT_Long pen, int32_t line) {
    // Positions are worked out in 64 bits: a start near the end of the
    // int range plus the pen and bearings would overflow, and such glyphs
    // are simply clipped.
    const int64_t originX = int64_t{x} + (pen >> 6);
    const int64_t baseY = int64_t{y} + int64_t{line} * layout.line_height + layout.ascender;
    if (facts.outline) {
      // A glyph wholly outside the clip is not rendered at all (its box
      // widened by a pixel each way against rounding).
      const int64_t boxLeft = originX + (facts.box.xMin >> 6) - 1, boxRight = originX + ((facts.box.xMax + 63) >> 6) + 1;
      const int64_t boxTop = baseY - ((facts.box.yMax + 63) >> 6) - 1, boxBottom = baseY - (facts.box.yMin >> 6) + 1;
      if (boxRight <= left || boxLeft >= right || boxBottom <= top || boxTop >= bottom) return;
      const uint64_t area = static_cast<uint64_t>(boxRight - boxLeft) * static_cast<uint64_t>(boxBottom - boxTop);
      if (area > kLargestGlyphBitmap) {
        if (!cache.Load(glyph)) return;
        SpanContext context{&target, originX, baseY};
        FT_Raster_Params params{};
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.gray_spans = PutSpans;
        params.user = &context;
        // The rasteriser's clip, a pixel wider each way than the picture's
        // (PutSpans clips exactly).
        params.clip_box = {static_cast<FT_Pos>(left - originX - 1), static_cast<FT_Pos>(baseY - bottom - 1),
                           static_cast<FT_Pos>(right - originX + 1), static_cast<FT_Pos>(baseY - top + 1)};
        FT_Outline_Render(library, &face->glyph->outline, &params);
        return;
      }
    }
    if (!cache.Load(glyph)) return;
    cache.SlotChanged();
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    const int64_t gx = originX + face->glyph->bitmap_left;
    const int64_t gy = baseY - face->glyph->bitmap_top;
    for (uint32_t r = 0; r < bm.rows; ++r) {
      const int64_t py = gy + r;
      if (py < top || py >= bottom) continue;
      const uint8_t* cover = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
      uint8_t* row = image.row(static_cast<uint32_t>(py));
      for (uint32_t c = 0; c < bm.width; ++c) {
        const int64_t px = gx + c;
        if (px < left || px >= right || cover[c] == 0) continue;
        target.Put(row, px, cover[c]);
      }
    }
  });
  return KitResult(kErrOk);
}

}  // namespace pvl::imaging

bool IS40_GetTextLineSize(const char* text, const char* font_name, int32_t size, uint32_t* width,
                          uint32_t* height) {
  using namespace pvl::imaging;
  if (text == nullptr || font_name == nullptr || width == nullptr || height == nullptr || size <= 0) {
    KitResult(kErrBadParam);
    return false;
  }
  FT_Face face = FaceFor(font_name, size);
  if (face == nullptr) {
    KitResult(kErrFont);
    return false;
  }
  const Layout layout = LayoutOf(face, size);
  FT_Long widest = 0;
  int32_t lines = 1;
  const std::vector<uint32_t> code_points = Decode(text);
  for (uint32_t cp : code_points) lines += cp == '\n';
  GlyphCache cache(face);
  ForEachGlyph(face, cache, code_points, [&](FT_UInt, const GlyphFacts& facts, FT_Long pen, int32_t) {
    widest = std::max(widest, pen + facts.advance);
  });
  *width = static_cast<uint32_t>((widest + 63) >> 6);
  *height = static_cast<uint32_t>(layout.line_height * lines);
  KitResult(kErrOk);
  return true;
}

void IS40_SetTextTransparency(double opacity) {
  pvl::imaging::t_textOpacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
}

double IS40_GetTextTransparency() { return pvl::imaging::t_textOpacity; }
