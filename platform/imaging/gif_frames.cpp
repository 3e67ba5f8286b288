#include "platform/imaging/gif_frames.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/imaging/byte_buffer.h"
#include "platform/imaging/flip.h"
#include "platform/imaging/gif_io.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_types.h"
#include "platform/imaging/pixel_view.h"
#include "platform/imaging/rotate.h"
#include "platform/win/debug_output.h"

namespace pvl::imaging {
namespace {

// What ended a walk over the records: the end of the data (a trailer, or
// data that stops between two records), or damage inside a frame.
enum class WalkEnd { kEnd, kDamaged };

bool IsTurn(GifFrameTurn turn) {
  return turn == GifFrameTurn::kClockwise || turn == GifFrameTurn::kCounterClockwise;
}

// The screen's pixel aspect ((byte + 15) / 64, a pixel's width over its
// height; 0 where none is given) after the turn: a quarter turn swaps the
// pixel's sides.
GifByteType TurnedAspect(GifByteType aspect, GifFrameTurn turn) {
  if (aspect == 0 || !IsTurn(turn)) return aspect;
  const int ratio = aspect + 15;
  return static_cast<GifByteType>(std::clamp((64 * 64 + ratio / 2) / ratio - 15, 1, 255));
}

// A frame's rectangle on a screen of width x height, after the turn.
struct Rect {
  uint32_t left, top, width, height;
};

Rect TurnedRect(const Rect& r, uint32_t width, uint32_t height, GifFrameTurn turn) {
  switch (turn) {
    case GifFrameTurn::kClockwise: return {height - (r.top + r.height), r.left, r.height, r.width};
    case GifFrameTurn::kCounterClockwise: return {r.top, width - (r.left + r.width), r.height, r.width};
    case GifFrameTurn::kFlipVertical: return {r.left, height - (r.top + r.height), r.width, r.height};
    default: return {width - (r.left + r.width), r.top, r.width, r.height};
  }
}

// The type of the next record; false at the trailer or where the data ends.
// Bytes that start no record where one is due (a second file's header glued
// on after a frame, a stray block terminator) are stepped over to the next
// record, as readers that show such files do: stopping there would lose the
// frames that follow.
bool NextRecord(GifFileType* gif, GifRecordType& type) {
  for (;;) {
    if (DGifGetRecordType(gif, &type) == GIF_OK) return type != TERMINATE_RECORD_TYPE;
    if (gif->Error != D_GIF_ERR_WRONG_RECORD) return false;
  }
}

// Skips the frame's compressed data; false when it is cut short, or when it
// is too short to hold the pixels the frame claims: each code of the data
// (one bit at the least) stands for no more pixels than the longest string
// of the code table (4096). Such a frame fails once read; it is refused
// here, before room is made for its pixels.
bool SkipFrameData(GifFileType* gif) {
  const uint64_t pixels = uint64_t(std::max(gif->Image.Width, 0)) * uint64_t(std::max(gif->Image.Height, 0));
  uint64_t bytes = 0;
  int codeSize = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
  while (block) {
    bytes += block[0];
    if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
  }
  return pixels <= bytes * 8 * 4096;
}

// Reads the frame's indices in plain row order; false when the data is cut
// short or the frame is empty or too large to hold. Every row is written
// before it is used, so the buffer is not cleared first: a frame that claims
// far more pixels than its data holds fails at its first missing row
// without a pass over all of them.
bool ReadFrame(GifFileType* gif, ByteBuffer& pixels) {
  const GifImageDesc& desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0 || !SizeAllowed(desc.Width, desc.Height, 8)) return false;
  const auto width = static_cast<size_t>(desc.Width), rows = static_cast<size_t>(desc.Height);
  pixels.resize(width * rows);
  auto row = [&](size_t y) { return DGifGetLine(gif, pixels.data() + y * width, desc.Width) == GIF_OK; };
  if (desc.Interlace) {
    static const size_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (size_t y = kStart[pass]; y < rows; y += kStep[pass])
        if (!row(y)) return false;
  } else {
    for (size_t y = 0; y < rows; ++y)
      if (!row(y)) return false;
  }
  return true;
}

// The indices of a frame turned into out (which gets the turned size).
bool TurnFrame(ByteBuffer& pixels, uint32_t width, uint32_t height, GifFrameTurn turn, ByteBuffer& out) {
  if (!IsTurn(turn)) {
    const PixelView view = WholeImage(pixels.data(), width, height, 8);
    const int rc = turn == GifFrameTurn::kFlipVertical ? FlipVertical(view) : FlipHorizontal(view);
    out.swap(pixels);
    return rc == kErrOk;
  }
  out.resize(pixels.size());
  return RotateQuarterTurns(WholeImage(pixels.data(), width, height, 8), WholeImage(out.data(), height, width, 8),
                            turn == GifFrameTurn::kClockwise ? 90 : 270) == kErrOk;
}

// The screen that holds every frame, and whether the file has extensions
// (it is then written as GIF89a).
struct Layout {
  GifFrameCount count;
  uint32_t width = 0, height = 0;
  bool extensions = false;
};

Layout Measure(Source& source) {
  Layout layout;
  GifReader gif = OpenGifReader(source);
  if (!gif) return layout;
  layout.width = static_cast<uint32_t>(std::max(gif->SWidth, 0));
  layout.height = static_cast<uint32_t>(std::max(gif->SHeight, 0));
  GifRecordType type;
  while (NextRecord(gif.get(), type)) {
    if (type == EXTENSION_RECORD_TYPE) {
      layout.extensions = true;
      int code = 0;
      GifByteType* ext = nullptr;
      bool ok = DGifGetExtension(gif.get(), &code, &ext) == GIF_OK;
      while (ok && ext) ok = DGifGetExtensionNext(gif.get(), &ext) == GIF_OK;
      if (!ok) {
        layout.count.damaged = true;
        return layout;
      }
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      ++layout.count.frames;
      if (DGifGetImageDesc(gif.get()) != GIF_OK || !SkipFrameData(gif.get())) {
        layout.count.damaged = true;
        return layout;
      }
      const GifImageDesc& desc = gif->Image;
      layout.width = std::max<uint32_t>(layout.width, static_cast<uint32_t>(desc.Left + desc.Width));
      layout.height = std::max<uint32_t>(layout.height, static_cast<uint32_t>(desc.Top + desc.Height));
    }
  }
  return layout;
}

// An extension record as read: its label and its data blocks.
struct Extension {
  int label = 0;
  std::vector<std::string> blocks;
};

bool ReadExtension(GifFileType* in, Extension& ext) {
  GifByteType* block = nullptr;
  if (DGifGetExtension(in, &ext.label, &block) != GIF_OK) return false;
  while (block) {
    ext.blocks.emplace_back(reinterpret_cast<const char*>(block + 1), block[0]);
    if (DGifGetExtensionNext(in, &block) != GIF_OK) return false;
  }
  return true;
}

std::string KindOf(int label) {
  switch (label) {
    case GRAPHICS_EXT_FUNC_CODE: return "graphic control extension";
    case COMMENT_EXT_FUNC_CODE: return "comment extension";
    case PLAINTEXT_EXT_FUNC_CODE: return "plain text extension";
    case APPLICATION_EXT_FUNC_CODE: return "application extension";
    default: {
      static const char kHex[] = "0123456789ABCDEF";
      return std::string("extension 0x") + kHex[(label >> 4) & 15] + kHex[label & 15];
    }
  }
}

// Why the extension cannot be written so that every reader takes it alike;
// empty when it can. An extension without data blocks is a label and a
// zero: giflib's record reader ends it there, but its whole-file reader and
// other readers take that zero as an empty first block and read one more
// length, which swallows the record after it. The kinds that start with a
// header block of a fixed size are read by that size.
std::string WhyMalformed(const Extension& ext) {
  if (ext.blocks.empty()) return "it holds no data block";
  const size_t first = ext.blocks.front().size();
  if (ext.label == GRAPHICS_EXT_FUNC_CODE && first != 4) return "its block is not 4 bytes long";
  if (ext.label == APPLICATION_EXT_FUNC_CODE && first != 11) return "its first block is no 11-byte identifier";
  if (ext.label == PLAINTEXT_EXT_FUNC_CODE && first != 12) return "its first block is no 12-byte text grid";
  return {};
}

// Copies an extension record to the writer, well formed: one that cannot
// be is left out, and a graphic control keeps only the block that readers
// take from it. What was left out is added to notes.
bool CopyExtension(GifFileType* in, GifFileType* out, uint32_t framesBefore, std::vector<std::string>& notes) {
  Extension ext;
  if (!ReadExtension(in, ext)) return false;
  const std::string where =
      framesBefore == 0 ? " before the first frame" : " after frame " + std::to_string(framesBefore);
  if (const std::string why = WhyMalformed(ext); !why.empty()) {
    notes.push_back(KindOf(ext.label) + where + " left out: " + why);
    return true;
  }
  if (ext.label == GRAPHICS_EXT_FUNC_CODE && ext.blocks.size() > 1) {
    ext.blocks.resize(1);
    notes.push_back("blocks after the first of the " + KindOf(ext.label) + where + " left out");
  }
  if (EGifPutExtensionLeader(out, ext.label) != GIF_OK) return false;
  for (const std::string& block : ext.blocks)
    if (EGifPutExtensionBlock(out, static_cast<int>(block.size()), block.data()) != GIF_OK) return false;
  return EGifPutExtensionTrailer(out) == GIF_OK;
}

bool CopyTurnedFrame(GifFileType* in, GifFileType* out, const Layout& layout, GifFrameTurn turn) {
  if (DGifGetImageDesc(in) != GIF_OK) return false;
  ByteBuffer pixels, turned;
  if (!ReadFrame(in, pixels)) return false;
  const GifImageDesc& desc = in->Image;
  const Rect from{static_cast<uint32_t>(desc.Left), static_cast<uint32_t>(desc.Top),
                  static_cast<uint32_t>(desc.Width), static_cast<uint32_t>(desc.Height)};
  if (!TurnFrame(pixels, from.width, from.height, turn, turned)) return false;
  const Rect to = TurnedRect(from, layout.width, layout.height, turn);
  // giflib's writer drops the table of the frame before, without releasing
  // it, when a frame has none of its own.
  if (!desc.ColorMap && out->Image.ColorMap) {
    GifFreeMapObject(out->Image.ColorMap);
    out->Image.ColorMap = nullptr;
  }
  if (EGifPutImageDesc(out, static_cast<int>(to.left), static_cast<int>(to.top), static_cast<int>(to.width),
                       static_cast<int>(to.height), false, desc.ColorMap) != GIF_OK)
    return false;
  for (uint32_t y = 0; y < to.height; ++y)
    if (EGifPutLine(out, turned.data() + size_t{y} * to.width, static_cast<int>(to.width)) != GIF_OK) return false;
  return true;
}

}  // namespace

GifFrameCount CountGifFrames(Source& source) { return Measure(source).count; }

int32_t TurnGifFrames(Source& source, Dest& dest, GifFrameTurn turn) {
  const Layout layout = Measure(source);
  // The turned screen must stay a GIF screen (16-bit sides).
  if (layout.count.frames == 0 || layout.count.damaged || layout.width == 0 || layout.height == 0 ||
      layout.width > 65535 || layout.height > 65535) {
    SetLastError(kErrBadGIF);
    return kErrBadGIF;
  }
  GifReader in = OpenGifReader(source);
  if (!in) {
    SetLastError(kErrBadGIF);
    return kErrBadGIF;
  }
  GifWriteTarget target{&dest, false};
  int error = 0;
  GifFileType* out = EGifOpen(&target, GifWriteFn, &error);
  if (!out) {
    SetLastError(kErrBadGIF);
    return kErrBadGIF;
  }
  EGifSetGifVersion(out, layout.extensions);
  const uint32_t width = IsTurn(turn) ? layout.height : layout.width;
  const uint32_t height = IsTurn(turn) ? layout.width : layout.height;
  out->AspectByte = TurnedAspect(in->AspectByte, turn);
  bool ok = EGifPutScreenDesc(out, static_cast<int>(width), static_cast<int>(height), in->SColorResolution,
                              in->SBackGroundColor, in->SColorMap) == GIF_OK;
  GifRecordType type;
  uint32_t frames = 0;
  std::vector<std::string> notes;
  while (ok && NextRecord(in.get(), type)) {
    if (type == EXTENSION_RECORD_TYPE) {
      ok = CopyExtension(in.get(), out, frames, notes);
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      ok = CopyTurnedFrame(in.get(), out, layout, turn);
      ++frames;
    }
  }
  if (EGifCloseFile(out, &error) != GIF_OK) ok = false;
  if (ok)
    for (const std::string& note : notes) pvl::win::OutputDebugText("Turned GIF: " + note);
  const int32_t result = ok ? kErrOk : target.failed ? kErrFileWrite : kErrBadGIF;
  SetLastError(result);
  return result;
}

}  // namespace pvl::imaging
