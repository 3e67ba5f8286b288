#include "platform/imaging/metafile.h"

#include "platform/imaging/metafile_libraries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_types.h"

using namespace pvl::imaging;

namespace {

constexpr double kScreenDpi = 96.0;
constexpr uint32_t kMaxMetafileSide = 16384;  // rendered pixels per side

// The drawing libraries, once a caller has bound those of its kind.
const MetafileLibraries& Lib() { return BoundMetafileLibraries(); }

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > (size_t{1} << 30)) break;
  }
  bool ok = !std::ferror(file) && bytes.size() <= (size_t{1} << 30);
  std::fclose(file);
  return ok;
}

bool IsEmf(const std::vector<uint8_t>& b) {
  return b.size() >= 88 && b[0] == 1 && b[1] == 0 && b[2] == 0 && b[3] == 0 &&
         std::memcmp(b.data() + 40, " EMF", 4) == 0;
}

// WMF through libwmf's raster device, which draws with exact 24-bit
// colours and the pens' own widths. The device always starts from a white
// page and keeps the page in its private state, whose first member is the
// page: the play's begin and end are wrapped to paint the page with the
// caller's background and to copy it out before the device frees it.
// Bitmaps are drawn here, pixel for pixel: the device stretches them by a
// pixel and blends neighbours, which blurs a bitmap shown at its own size.
struct WmfPage {
  void (*begin)(wmfAPI*) = nullptr;
  void (*end)(wmfAPI*) = nullptr;
  uint32_t background = 0, width = 0, height = 0;
  wmfD_Rect bbox{};
  GlobalBlock pixels;
};

thread_local WmfPage* tPage = nullptr;  // the page of the play running on this thread

int* PagePixels(wmfAPI* api) {
  wmf_gd_t* ddata = WMF_GD_GetData(api);
  void* image = ddata && ddata->gd_data ? *static_cast<void**>(ddata->gd_data) : nullptr;
  return api->err == wmf_E_None && image ? Lib().wmf_gd_image_pixels(image) : nullptr;
}

void BeginPage(wmfAPI* api) {
  tPage->begin(api);
  if (int* p = PagePixels(api)) {
    uint32_t bg = tPage->background;
    int colour = (RedOf(bg) << 16) | (GreenOf(bg) << 8) | BlueOf(bg);
    std::fill_n(p, size_t{tPage->width} * tPage->height, colour);
  }
}

void EndPage(wmfAPI* api) {
  if (const int* p = PagePixels(api)) {
    size_t count = size_t{tPage->width} * tPage->height;
    tPage->pixels = AllocGlobalBlock(count * 3);
    if (uint8_t* out = tPage->pixels.get()) {
      for (size_t i = 0; i < count; ++i, out += 3) {
        out[0] = static_cast<uint8_t>(p[i] >> 16);
        out[1] = static_cast<uint8_t>(p[i] >> 8);
        out[2] = static_cast<uint8_t>(p[i]);
      }
    }
  }
  tPage->end(api);
}

// The span [from, to) of page pixels whose centres lie between two device
// coordinates mapped onto the page (low to high, whichever way round).
struct PageSpan {
  double low, high;
  uint32_t from, to;
  bool reversed;
};

PageSpan SpanOf(double a, double b, double origin, double extent, uint32_t pixels) {
  PageSpan s{};
  double scale = pixels / extent;
  s.low = (a - origin) * scale;
  s.high = (b - origin) * scale;
  s.reversed = s.high < s.low;
  if (s.reversed) std::swap(s.low, s.high);
  if (!(std::isfinite(s.low) && std::isfinite(s.high) && s.high > s.low)) return s;
  s.from = static_cast<uint32_t>(std::clamp(std::ceil(s.low - 0.5), 0.0, double(pixels)));
  s.to = static_cast<uint32_t>(std::clamp(std::ceil(s.high - 0.5), 0.0, double(pixels)));
  return s;
}

// Which of `count` source pixels covers the page pixel at `at`.
uint32_t SourceIndex(const PageSpan& s, uint32_t at, uint32_t count) {
  double t = std::floor((at + 0.5 - s.low) / (s.high - s.low) * count);
  uint32_t i = static_cast<uint32_t>(std::clamp(t, 0.0, double(count - 1)));
  return s.reversed ? count - 1 - i : i;
}

void DrawBitmap(wmfAPI* api, wmfBMP_Draw_t* draw) {
  int* page = PagePixels(api);
  const WmfPage& p = *tPage;
  wmfBMP& bmp = draw->bmp;
  if (!page || !bmp.data || draw->crop.w == 0 || draw->crop.h == 0 || draw->crop.x + draw->crop.w > bmp.width ||
      draw->crop.y + draw->crop.h > bmp.height)
    return;
  PageSpan xs = SpanOf(draw->pt.x, draw->pt.x + draw->crop.w * draw->pixel_width, p.bbox.TL.x,
                       double(p.bbox.BR.x) - p.bbox.TL.x, p.width);
  PageSpan ys = SpanOf(draw->pt.y, draw->pt.y + draw->crop.h * draw->pixel_height, p.bbox.TL.y,
                       double(p.bbox.BR.y) - p.bbox.TL.y, p.height);
  const MetafileLibraries& lib = Lib();
  for (uint32_t y = ys.from; y < ys.to; ++y) {
    // Rows are stored bottom up: the top row of the picture is the last.
    uint32_t row = draw->crop.y + draw->crop.h - 1 - SourceIndex(ys, y, draw->crop.h);
    int* out = page + size_t{y} * p.width;
    for (uint32_t x = xs.from; x < xs.to; ++x) {
      wmfRGB rgb{};
      int opacity = lib.wmf_ipa_bmp_color(api, &bmp, &rgb, draw->crop.x + SourceIndex(xs, x, draw->crop.w), row);
      if (opacity <= 0) continue;
      auto mix = [opacity](int over, int under) { return (over * opacity + under * (255 - opacity) + 127) / 255; };
      int under = out[x];
      out[x] = (mix(rgb.r, (under >> 16) & 0xFF) << 16) | (mix(rgb.g, (under >> 8) & 0xFF) << 8) | mix(rgb.b, under & 0xFF);
    }
  }
}

// Opens the WMF for the raster device and finds its natural size at 96 dpi;
// with a page, plays it onto the page as well.
bool PlayWmf(std::vector<uint8_t>& bytes, uint32_t& width, uint32_t& height, WmfPage* page) {
  wmfAPI_Options options{};
  options.function = Lib().wmf_gd_function;
  unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  wmfAPI* api = nullptr;
  if (Lib().wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api) Lib().wmf_api_destroy(api);
    return false;
  }
  bool ok = false;
  wmfD_Rect bbox;
  unsigned int w = 0, h = 0;
  if (Lib().wmf_mem_open(api, bytes.data(), static_cast<long>(bytes.size())) == wmf_E_None &&
      Lib().wmf_scan(api, 0, &bbox) == wmf_E_None &&
      Lib().wmf_display_size(api, &w, &h, kScreenDpi, kScreenDpi) == wmf_E_None && w > 0 && h > 0 &&
      w <= kMaxMetafileSide && h <= kMaxMetafileSide) {
    width = w;
    height = h;
    ok = true;
    if (page) {
      // The page is handed back by the wrapped end, so the device is told
      // to write no file of its own; it still wants a format it supports.
      wmf_gd_t* ddata = WMF_GD_GetData(api);
      auto* fr = static_cast<wmfFunctionReference*>(api->function_reference);
      ok = (ddata->flags & (WMF_GD_SUPPORTS_PNG | WMF_GD_SUPPORTS_JPEG)) != 0;
      if (ok) {
        ddata->type = (ddata->flags & WMF_GD_SUPPORTS_PNG) ? wmf_gd_png : wmf_gd_jpeg;
        ddata->flags &= ~(WMF_GD_OUTPUT_FILE | WMF_GD_OUTPUT_MEMORY);
        ddata->bbox = bbox;
        ddata->width = w;
        ddata->height = h;
        page->begin = fr->device_begin;
        page->end = fr->device_end;
        page->width = w;
        page->height = h;
        page->bbox = bbox;
        fr->device_begin = BeginPage;
        fr->device_end = EndPage;
        fr->bmp_draw = DrawBitmap;
        tPage = page;
        ok = Lib().wmf_play(api, 0, &bbox) == wmf_E_None && page->pixels;
        tPage = nullptr;
      }
    }
  }
  Lib().wmf_mem_close(api);
  Lib().wmf_api_destroy(api);
  return ok;
}

// The header's device bounds (pixels) and frame (0.01 mm), left, top,
// right, bottom each; the reader stands after them.
struct EmfRects {
  int32_t bl, bt, br, bb;
  int32_t fl, ft, fr, fb;
};

EmfRects ReadEmfRects(ByteReader& r) {
  r.Skip(8);
  EmfRects e{};
  for (int32_t* v : {&e.bl, &e.bt, &e.br, &e.bb, &e.fl, &e.ft, &e.fr, &e.fb}) *v = static_cast<int32_t>(r.Le32());
  return e;
}

// The frame of an EMF (0.01 mm) at 96 dpi, else its device bounds.
bool EmfNaturalSize(const std::vector<uint8_t>& bytes, uint32_t& width, uint32_t& height) {
  ByteReader r(bytes);
  const auto [bl, bt, br, bb, fl, ft, fr, fb] = ReadEmfRects(r);
  if (!r.ok()) return false;
  double w = (double(fr) - fl) * kScreenDpi / 2540.0, h = (double(fb) - ft) * kScreenDpi / 2540.0;
  if (!(w >= 1 && h >= 1)) {
    w = double(br) - bl + 1;
    h = double(bb) - bt + 1;
  }
  if (!(w >= 1 && h >= 1) || w > kMaxMetafileSide || h > kMaxMetafileSide) return false;
  width = static_cast<uint32_t>(std::lround(w));
  height = static_cast<uint32_t>(std::lround(h));
  return width > 0 && height > 0;
}

// Where the frame lies in the device pixels of the drawing: the frame is
// in 0.01 mm, the reference device gives pixels per millimetre.
struct EmfGeometry {
  int32_t boundsLeft, boundsTop, boundsWidth, boundsHeight;
  double frameLeft, frameTop, frameWidth, frameHeight;
};

bool ReadEmfGeometry(const std::vector<uint8_t>& bytes, EmfGeometry& g) {
  ByteReader r(bytes);
  const auto [bl, bt, br, bb, fl, ft, fr, fb] = ReadEmfRects(r);
  r.Skip(32);
  int32_t devW = static_cast<int32_t>(r.Le32()), devH = static_cast<int32_t>(r.Le32());
  int32_t mmW = static_cast<int32_t>(r.Le32()), mmH = static_cast<int32_t>(r.Le32());
  if (!r.ok() || devW <= 0 || devH <= 0 || mmW <= 0 || mmH <= 0) return false;
  double bw = double(br) - bl, bh = double(bb) - bt;
  if (!(bw >= 1 && bh >= 1 && bw <= kMaxMetafileSide && bh <= kMaxMetafileSide)) return false;
  double sx = double(devW) / (mmW * 100.0), sy = double(devH) / (mmH * 100.0);
  g = EmfGeometry{bl, bt, static_cast<int32_t>(bw), static_cast<int32_t>(bh),
                  fl * sx, ft * sy, (double(fr) - fl) * sx, (double(fb) - ft) * sy};
  if (!(g.frameWidth > 0 && g.frameHeight > 0)) return false;
  // A frame within a pixel of the bounds differs only by the rounding to
  // 0.01 mm: the bounds are drawn as they are, unscaled.
  if (std::fabs(g.frameLeft - bl) < 1 && std::fabs(g.frameTop - bt) < 1 && std::fabs(g.frameWidth - bw) < 1 &&
      std::fabs(g.frameHeight - bh) < 1) {
    g.frameLeft = bl;
    g.frameTop = bt;
    g.frameWidth = bw;
    g.frameHeight = bh;
  }
  return true;
}

bool EmfToSvg(std::vector<uint8_t>& bytes, std::string& svg, uint32_t& width, uint32_t& height) {
  if (!EmfNaturalSize(bytes, width, height)) return false;
  // The converter scales the drawing's bounds to the size it is given: at
  // the bounds' own size it draws in device pixels, and an outer view then
  // maps the frame onto the picture, so the picture shows the frame (with
  // its margins) as other programs do, not just the bounds.
  EmfGeometry g{};
  bool framed = ReadEmfGeometry(bytes, g);
  generatorOptions options{};
  options.nameSpace = const_cast<char*>("svg");
  options.verbose = false;
  options.emfplus = true;
  options.svgDelimiter = true;
  options.imgWidth = framed ? g.boundsWidth : width;
  options.imgHeight = framed ? g.boundsHeight : height;
  char* out = nullptr;
  size_t length = 0;
  int ok = Lib().emf2svg(reinterpret_cast<char*>(bytes.data()), bytes.size(), &out, &length, &options);
  if (ok && out && length) svg.assign(out, length);
  std::free(out);
  if (!ok || svg.empty()) return false;
  if (framed) {
    size_t root = svg.find("<svg:svg");
    if (root == std::string::npos) return true;
    char view[256];
    std::snprintf(view, sizeof view,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%u\" height=\"%u\" "
                  "viewBox=\"%.4f %.4f %.4f %.4f\" preserveAspectRatio=\"none\">",
                  width, height, g.frameLeft - g.boundsLeft, g.frameTop - g.boundsTop, g.frameWidth, g.frameHeight);
    svg = svg.substr(0, root) + view + svg.substr(root) + "</svg>";
  }
  return true;
}

// Draws the SVG onto width x height pixels filled with the background.
GlobalBlock RenderSvg(const std::string& svg, uint32_t width, uint32_t height, uint32_t background) {
  GError* error = nullptr;
  RsvgHandle* handle = Lib().rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (error) Lib().g_error_free(error);
  if (!handle) return nullptr;
  cairo_surface_t* surface = Lib().cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
  GlobalBlock pixels;
  if (Lib().cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_t* cr = Lib().cairo_create(surface);
    Lib().cairo_set_source_rgb(cr, RedOf(background) / 255.0, GreenOf(background) / 255.0, BlueOf(background) / 255.0);
    Lib().cairo_paint(cr);
    RsvgRectangle viewport{0, 0, double(width), double(height)};
    GError* renderError = nullptr;
    gboolean drawn = Lib().rsvg_handle_render_document(handle, cr, &viewport, &renderError);
    if (renderError) Lib().g_error_free(renderError);
    Lib().cairo_destroy(cr);
    Lib().cairo_surface_flush(surface);
    if (drawn) {
      pixels = AllocGlobalBlock(size_t{width} * height * 3);
      if (pixels) {
        const uint8_t* data = Lib().cairo_image_surface_get_data(surface);
        int stride = Lib().cairo_image_surface_get_stride(surface);
        for (uint32_t y = 0; y < height; ++y) {
          const uint32_t* in = reinterpret_cast<const uint32_t*>(data + size_t(stride) * y);
          uint8_t* out = pixels.get() + size_t{y} * width * 3;
          for (uint32_t x = 0; x < width; ++x, out += 3) {
            out[0] = static_cast<uint8_t>(in[x] >> 16);
            out[1] = static_cast<uint8_t>(in[x] >> 8);
            out[2] = static_cast<uint8_t>(in[x]);
          }
        }
      }
    }
  }
  Lib().cairo_surface_destroy(surface);
  Lib().g_object_unref(handle);
  return pixels;
}

}  // namespace

bool IS40_GetMetafileDims(const std::string& path, uint32_t& width, uint32_t& height) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) {
    SetLastError(kErrFileOpen);
    return false;
  }
  if (IsEmf(bytes)) {
    bool ok = EmfNaturalSize(bytes, width, height);
    SetLastError(ok ? kErrOk : kErrBadWMF);
    return ok;
  }
  if (!BindMetafileLibraries(MetafileKind::kWmf)) {
    SetLastError(kErrDeviceUnsupported);
    return false;
  }
  bool ok = PlayWmf(bytes, width, height, nullptr);
  SetLastError(ok ? kErrOk : kErrBadWMF);
  return ok;
}

GlobalBlock IS40_ReadMetafile(const std::string& path, uint32_t& width, uint32_t& height,
                              uint32_t /*flags*/, uint32_t background) {
  width = height = 0;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) {
    SetLastError(kErrFileOpen);
    return nullptr;
  }
  if (!BindMetafileLibraries(IsEmf(bytes) ? MetafileKind::kEmf : MetafileKind::kWmf)) {
    SetLastError(kErrDeviceUnsupported);
    return nullptr;
  }
  uint32_t w = 0, h = 0;
  GlobalBlock pixels;
  if (IsEmf(bytes)) {
    std::string svg;
    if (EmfToSvg(bytes, svg, w, h)) pixels = RenderSvg(svg, w, h, background);
  } else {
    WmfPage page;
    page.background = background;
    if (PlayWmf(bytes, w, h, &page)) pixels = std::move(page.pixels);
  }
  if (!pixels) {
    SetLastError(kErrBadWMF);
    return nullptr;
  }
  width = w;
  height = h;
  SetLastError(kErrOk);
  return pixels;
}

namespace {

// A bottom-up 24-bit DIB (BITMAPINFOHEADER and rows padded to 4 bytes).
void AppendDib(std::vector<uint8_t>& out, const uint8_t* pixels, uint32_t width, uint32_t height,
               size_t rowBytes, size_t& bitsSize) {
  size_t stride = (size_t{width} * 3 + 3) & ~size_t{3};
  bitsSize = stride * height;
  PutLe32(out, 40);
  PutLe32(out, width);
  PutLe32(out, height);
  PutLe16(out, 1);
  PutLe16(out, 24);
  PutLe32(out, 0);
  PutLe32(out, static_cast<uint32_t>(bitsSize));
  PutLe32(out, 3780);  // 96 dpi in pixels per metre
  PutLe32(out, 3780);
  PutLe32(out, 0);
  PutLe32(out, 0);
  size_t start = out.size();
  out.resize(start + bitsSize, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = pixels + rowBytes * y;
    uint8_t* o = out.data() + start + stride * (height - 1 - y);
    for (uint32_t x = 0; x < width; ++x, in += 3, o += 3) {
      o[0] = in[2];
      o[1] = in[1];
      o[2] = in[0];
    }
  }
}

std::vector<uint8_t> BuildWmf(const uint8_t* pixels, uint32_t width, uint32_t height, size_t rowBytes) {
  std::vector<uint8_t> out;
  // Placeable header: bounds in units of 1/96 inch.
  PutLe32(out, 0x9AC6CDD7u);
  PutLe16(out, 0);
  PutLe16(out, 0);
  PutLe16(out, 0);
  PutLe16(out, width);
  PutLe16(out, height);
  PutLe16(out, 96);
  PutLe32(out, 0);
  uint16_t checksum = 0;
  for (int i = 0; i < 10; ++i) checksum ^= static_cast<uint16_t>(out[i * 2] | (out[i * 2 + 1] << 8));
  PutLe16(out, checksum);
  size_t headerAt = out.size();
  out.resize(out.size() + 18, 0);  // metafile header, filled in below
  auto record = [&out](uint16_t function, std::initializer_list<uint16_t> params) {
    PutLe32(out, static_cast<uint32_t>(3 + params.size()));
    PutLe16(out, function);
    for (uint16_t p : params) PutLe16(out, p);
  };
  record(0x020B, {0, 0});                                        // SETWINDOWORG
  record(0x020C, {static_cast<uint16_t>(height), static_cast<uint16_t>(width)});  // SETWINDOWEXT
  size_t dibAt = out.size();
  PutLe32(out, 0);  // size, filled in below
  PutLe16(out, 0x0F43);  // STRETCHDIB
  PutLe32(out, 0x00CC0020u);  // SRCCOPY
  PutLe16(out, 0);  // DIB_RGB_COLORS
  for (uint32_t v : {height, width, 0u, 0u, height, width, 0u, 0u}) PutLe16(out, v);
  size_t bitsSize = 0;
  AppendDib(out, pixels, width, height, rowBytes, bitsSize);
  if (out.size() & 1) out.push_back(0);
  uint32_t dibWords = static_cast<uint32_t>((out.size() - dibAt) / 2);
  for (int i = 0; i < 4; ++i) out[dibAt + i] = static_cast<uint8_t>(dibWords >> (8 * i));
  record(0x0000, {});  // end of file
  std::vector<uint8_t> header;
  PutLe16(header, 1);
  PutLe16(header, 9);
  PutLe16(header, 0x0300);
  PutLe32(header, static_cast<uint32_t>((out.size() - headerAt) / 2));
  PutLe16(header, 0);
  PutLe32(header, dibWords);
  PutLe16(header, 0);
  std::copy(header.begin(), header.end(), out.begin() + static_cast<std::ptrdiff_t>(headerAt));
  return out;
}

std::vector<uint8_t> BuildEmf(const uint8_t* pixels, uint32_t width, uint32_t height, size_t rowBytes) {
  std::vector<uint8_t> out;
  uint32_t frameW = static_cast<uint32_t>(std::lround(width * 2540.0 / kScreenDpi));
  uint32_t frameH = static_cast<uint32_t>(std::lround(height * 2540.0 / kScreenDpi));
  // Header (with both extensions): 108 bytes.
  PutLe32(out, 1);
  PutLe32(out, 108);
  // Bounds and frame reach to the far edge, so that renderers that take
  // right - left as the width draw the bitmap at exactly its size.
  for (uint32_t v : {0u, 0u, width, height}) PutLe32(out, v);    // bounds
  for (uint32_t v : {0u, 0u, frameW, frameH}) PutLe32(out, v);  // frame
  PutLe32(out, 0x464D4520u);
  PutLe32(out, 0x10000u);
  size_t bytesAt = out.size();
  PutLe32(out, 0);  // file size
  PutLe32(out, 3);  // records
  PutLe16(out, 1);  // handles
  PutLe16(out, 0);
  PutLe32(out, 0);
  PutLe32(out, 0);
  PutLe32(out, 0);
  PutLe32(out, 1920);  // reference device in pixels and millimetres: exactly 96 dpi
  PutLe32(out, 1440);
  PutLe32(out, 508);
  PutLe32(out, 381);
  PutLe32(out, 0);
  PutLe32(out, 0);
  PutLe32(out, 0);
  PutLe32(out, 508000);
  PutLe32(out, 381000);
  // EMR_STRETCHDIBITS.
  size_t recordAt = out.size();
  PutLe32(out, 81);
  PutLe32(out, 0);  // size, filled in below
  for (uint32_t v : {0u, 0u, width - 1, height - 1}) PutLe32(out, v);
  for (uint32_t v : {0u, 0u, 0u, 0u, width, height}) PutLe32(out, v);  // dest x, y; src x, y, cx, cy
  PutLe32(out, 80);          // offset of the bitmap header
  PutLe32(out, 40);          // its size
  PutLe32(out, 120);         // offset of the bits
  size_t bitsSizeAt = out.size();
  PutLe32(out, 0);
  PutLe32(out, 0);           // DIB_RGB_COLORS
  PutLe32(out, 0x00CC0020u);  // SRCCOPY
  PutLe32(out, width);
  PutLe32(out, height);
  size_t bitsSize = 0;
  AppendDib(out, pixels, width, height, rowBytes, bitsSize);
  uint32_t recordSize = static_cast<uint32_t>(out.size() - recordAt);
  for (int i = 0; i < 4; ++i) {
    out[recordAt + 4 + i] = static_cast<uint8_t>(recordSize >> (8 * i));
    out[bitsSizeAt + i] = static_cast<uint8_t>(bitsSize >> (8 * i));
  }
  // EMR_EOF.
  PutLe32(out, 14);
  PutLe32(out, 20);
  PutLe32(out, 0);
  PutLe32(out, 16);
  PutLe32(out, 20);
  uint32_t total = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[bytesAt + i] = static_cast<uint8_t>(total >> (8 * i));
  return out;
}

}  // namespace

int32_t IS40_WriteRGBToMetafile(Dest& dest, const uint8_t* pixels, uint32_t width, uint32_t height,
                                size_t rowBytes, int32_t kind) {
  bool wmf = kind == 0;
  if (!pixels || width == 0 || height == 0 || (kind != 0 && kind != 1) || rowBytes < size_t{width} * 3 ||
      (wmf ? (width > 32767 || height > 32767 || size_t{width} * height * 3 > (size_t{1} << 31))
           : size_t{width} * height * 3 > (size_t{1} << 31))) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  std::vector<uint8_t> bytes = wmf ? BuildWmf(pixels, width, height, rowBytes) : BuildEmf(pixels, width, height, rowBytes);
  if (!dest.Write(bytes.data(), bytes.size())) {
    SetLastError(kErrFileWrite);
    return kErrFileWrite;
  }
  SetLastError(kErrOk);
  return kErrOk;
}

std::string IS40_MetafileLibraryProblem(const std::string& path) {
  std::vector<uint8_t> head(88);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  return MetafileLibraryProblem(IsEmf(head) ? MetafileKind::kEmf : MetafileKind::kWmf);
}
