/*
 * JPEG reading and writing on libjpeg, fed from the kit's Source and Dest through buffered source
 * and destination managers. Each entry point puts a context (codec struct, error manager, I/O
 * manager) on the heap, and a worker sets a setjmp so that a fatal libjpeg error comes back there
 * and the codec is destroyed. Decoding checks the frame against the data's size and the kit's
 * limits before allocating, then reads scanlines, turning CMYK into RGB or grey itself. Markers
 * read from a file, and the markers and text to write, live in the thread's State, which the read,
 * set, copy and write calls share. JpegRowReader streams rows into a resample for reading at a
 * chosen size.
 */
#include "platform/imaging/jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "platform/imaging/decoded_image.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/pixel_view.h"
#include "platform/imaging/resample.h"

using namespace pvl::imaging;

namespace {

// Bytes per refill of the source manager and per flush of the destination manager (65536).
constexpr size_t kIoBuffer = 1 << 16;

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the setjmp of the call that started the codec. Only
// plain data lives in the frames between, and the C++ objects the caller
// owns are declared before the setjmp.
struct ErrorManager {
  // pub must stay the first member: libjpeg holds only a pointer to it, and ErrorExit and
  // EmitMessage cast that pointer back to the whole ErrorManager.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  // Set by EmitMessage when libjpeg warns that the data ended early; Decode and
  // JpegRowReader::Finish turn it into failure.
  bool truncated = false;
};

// Never returns. The longjmp lands in the setjmp of whichever worker is running, which then sees 1
// instead of 0, destroys the codec and fails.
void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// level < 0 is a warning; higher levels are trace messages. Nothing is printed, and only the
// premature-end warning is remembered.
void EmitMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  // Warnings only; a premature end of data means the file was cut short.
  if (level < 0 && err->pub.msg_code == JWRN_JPEG_EOF) err->truncated = true;
}

void OutputMessage(j_common_ptr) {}

// jpeg_std_error fills every field with libjpeg's defaults first, so the three handlers must be
// replaced after it. Callers run this before they set cinfo.err and before jpeg_create_*, which
// can already raise errors.
void InitError(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
}

// pub first for the same cast as ErrorManager. The buffer is 64 KiB, which is why the contexts
// holding this manager are created with make_unique.
struct SourceManager {
  jpeg_source_mgr pub;
  Source* source;
  JOCTET buffer[kIoBuffer];
  // Set once the source gave no more bytes; later refills hand over the two EOI bytes again
  // without reading.
  bool eof;
};

void InitSource(j_decompress_ptr) {}

// libjpeg calls this when bytes_in_buffer reaches zero. It always returns TRUE, because suspension
// is not used.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  size_t got = src->eof ? 0 : src->source->Read(src->buffer, kIoBuffer);
  // A source that keeps giving bytes is read up to kIoBuffer at a time.
  if (got == 0) {
    // Cut short: hand libjpeg an EOI so that it ends with a warning.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // An EOI ends the image where the data stops, so libjpeg finishes what it has instead of
    // failing. WARNMS above has already set truncated through EmitMessage.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
    src->eof = true;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = got;
  return TRUE;
}

// Trace: 100 bytes buffered and count 70000. The loop takes the 100, refills 65536 and leaves
// 69900; it takes those 65536, refills again and leaves 4364, which is then stepped over inside
// the buffer. Past the end each refill gives only the two EOI bytes, so the loop still ends.
void SkipInputData(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  if (count <= 0) return;
  while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// bytes_in_buffer 0 makes libjpeg's first read call FillInputBuffer. Restart resync uses libjpeg's
// own routine.
void AttachSource(j_decompress_ptr cinfo, SourceManager& manager, Source& source) {
  manager.pub.init_source = InitSource;
  manager.pub.fill_input_buffer = FillInputBuffer;
  manager.pub.skip_input_data = SkipInputData;
  manager.pub.resync_to_restart = jpeg_resync_to_restart;
  manager.pub.term_source = TermSource;
  manager.pub.bytes_in_buffer = 0;
  manager.pub.next_input_byte = nullptr;
  manager.source = &source;
  manager.eof = false;
  cinfo->src = &manager.pub;
}

// libjpeg's own ceiling for the memory of one codec (its whole-image
// coefficient and sample arrays): past it the codec fails with an error
// instead of asking the system for more.
constexpr long kLibjpegMemoryLimit = static_cast<long>(2 * kMaxBufferBytes);

// mem exists only after jpeg_create_decompress, and the large arrays are requested at
// jpeg_start_decompress, so the callers set this between the two.
void LimitMemory(j_common_ptr cinfo) { cinfo->mem->max_memory_to_use = kLibjpegMemoryLimit; }

// Bytes of the file after what libjpeg has read so far; -1 when the
// source's size is unknown.
int64_t BytesAfterHeader(const SourceManager& manager) {
  // At eof every byte has been handed to libjpeg, so nothing is left after it.
  if (manager.eof) return 0;
  // Tell is the source position after the last refill, which is ahead of libjpeg by what is still
  // buffered.
  const int64_t size = manager.source->Size(), at = manager.source->Tell();
  if (size < 0 || at < 0) return -1;
  // Trace: size 100000, Tell 65536, 60000 still buffered. libjpeg stands at 5536, which leaves
  // 94464 bytes.
  return std::max<int64_t>(0, size - (at - static_cast<int64_t>(manager.pub.bytes_in_buffer)));
}

// Checks the frame libjpeg has just read (jpeg_read_header) before any
// large allocation. wholeFrame: the caller holds the coefficients of the
// whole image (a transform, or a file of several scans), which must keep
// the kit's limits. In any case a Huffman-coded file spends at least one
// bit on every 8x8 block of every component, so the bytes after the header
// bound the blocks a frame can really fill: a small file claiming a huge
// size is refused as damaged before memory is committed for it.
int32_t CheckFrame(j_decompress_ptr cinfo, int64_t dataBytes, bool wholeFrame) {
  // Blocks of all components are summed for the one-bit-per-block bound below.
  uint64_t blocks = 0;
  for (int i = 0; i < cinfo->num_components; ++i) {
    const jpeg_component_info& c = cinfo->comp_info[i];
    // Trace for 4000x3000 at 4:2:0: luma is 500x375 = 187500 blocks, and each chroma component is
    // 250x188 = 47000. The total of 281500 blocks needs at least 35188 data bytes.
    const uint64_t componentBlocks = uint64_t{c.width_in_blocks} * c.height_in_blocks;
    // 64 coefficients (DCTSIZE2) of one JCOEF each per block, held for the whole component when
    // wholeFrame is set.
    if (wholeFrame && componentBlocks * DCTSIZE2 * sizeof(JCOEF) > kMaxBufferBytes) return kErrOutOfMemory;
    blocks += componentBlocks;
  }
  if (wholeFrame && (cinfo->image_width > kMaxDimension || cinfo->image_height > kMaxDimension ||
                     uint64_t{cinfo->image_width} * cinfo->image_height > kMaxPixels))
    return kErrOutOfMemory;
  // The bound is skipped for arithmetic coding, which can spend less than a bit on a block, and
  // when the size is unknown (dataBytes -1).
  if (!cinfo->arith_code && dataBytes >= 0 && blocks > static_cast<uint64_t>(dataBytes) * 8) return kErrBadJPG;
  return kErrOk;
}

// pub first so that the callbacks can cast cinfo->dest back; failed records a write that fell
// short.
struct DestManager {
  jpeg_destination_mgr pub;
  Dest* dest;
  JOCTET buffer[kIoBuffer];
  bool failed;
};

// Called by jpeg_start_compress: the whole buffer starts free.
void InitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<DestManager*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kIoBuffer;
}

// Called when the buffer is full, so all kIoBuffer bytes are written. A failed write is only
// recorded: returning TRUE lets libjpeg run to the end, and Encode reports failed afterwards.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<DestManager*>(cinfo->dest);
  if (!d->dest->Write(d->buffer, kIoBuffer)) d->failed = true;
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kIoBuffer;
  return TRUE;
}

// Called by jpeg_finish_compress: writes the partly filled tail of the buffer, if any.
void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<DestManager*>(cinfo->dest);
  size_t used = kIoBuffer - d->pub.free_in_buffer;
  if (used && !d->dest->Write(d->buffer, used)) d->failed = true;
}

// Everything one decode needs, allocated before the setjmp.
struct DecodeContext {
  // Members stay at fixed addresses in the heap across a longjmp; err and src must be set up
  // before cinfo uses them.
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  SourceManager src;
};

// Matches the 5-byte "JFIF\0" identifier at the start of the segment data; IsAdobeApp14 does the
// same for "Adobe" in APP14.
bool IsJfifApp0(const JpegMarker& m) {
  return m.code == JPEG_APP0 && m.data.size() >= 5 && std::memcmp(m.data.data(), "JFIF\0", 5) == 0;
}
bool IsAdobeApp14(const JpegMarker& m) {
  return m.code == JPEG_APP0 + 14 && m.data.size() >= 5 && std::memcmp(m.data.data(), "Adobe", 5) == 0;
}

// Each ink's complement is multiplied by the black's complement. Trace, not inverted: C0 M255 Y255
// K0 becomes c255 m0 y0 k255, so out is 255,0,0. Inverted input is used as it is. outBytes 4 adds
// alpha 255; the grey path calls this with width 1 for a single pixel.
void CmykRowToRgb(const uint8_t* in, uint8_t* out, uint32_t width, size_t outBytes,
                  bool inverted) {
  for (uint32_t x = 0; x < width; ++x, in += 4, out += outBytes) {
    uint32_t c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) {
      c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k;
    }
    // Inverted (Adobe) values: 255 is no ink.
    out[0] = static_cast<uint8_t>(c * k / 255);
    out[1] = static_cast<uint8_t>(m * k / 255);
    out[2] = static_cast<uint8_t>(y * k / 255);
    if (outBytes == 4) out[3] = 255;
  }
}

// Decodes into rows of `bytes` per pixel (1 grey, 3 RGB, 4 RGBA).
bool Decode(DecodeContext& ctx, Source& source, uint32_t bytes, GlobalBlock& pixels,
            uint32_t& width, uint32_t& height, std::vector<uint8_t>& cmykRow) {
  j_decompress_ptr cinfo = &ctx.cinfo;
  // setjmp returns 0 now. After a libjpeg error it returns again with 1, and the codec is
  // destroyed.
  if (setjmp(ctx.err.jump)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  jpeg_create_decompress(cinfo);
  LimitMemory(reinterpret_cast<j_common_ptr>(cinfo));
  AttachSource(cinfo, ctx.src, source);
  // TRUE requires an image, so a tables-only stream raises an error through ErrorExit.
  jpeg_read_header(cinfo, TRUE);
  // jpeg_has_multiple_scans is true for progressive and similar files, where libjpeg buffers the
  // whole frame's coefficients, so only then are the kit's memory limits applied.
  if (const int32_t frame = CheckFrame(cinfo, BytesAfterHeader(ctx.src), jpeg_has_multiple_scans(cinfo));
      frame != kErrOk) {
    jpeg_destroy_decompress(cinfo);
    SetLastError(frame);
    return false;
  }
  const ThreadState& state = State();
  // The thread's factors (IS40_SetJPGDCTScaleFactors) go in before jpeg_calc_output_dimensions,
  // which derives the output size from them; 1/2 turns 4000x3000 into 2000x1500.
  cinfo->scale_num = static_cast<unsigned>(state.jpegScaleNum);
  cinfo->scale_denom = static_cast<unsigned>(state.jpegScaleDenom);
  // libjpeg turns YCCK into CMYK, so both come out as CMYK rows.
  bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  if (bytes == 1) cinfo->out_color_space = JCS_GRAYSCALE;
  else if (cmyk) cinfo->out_color_space = JCS_CMYK;
  else cinfo->out_color_space = bytes == 4 ? JCS_EXT_RGBA : JCS_RGB;
  // Grey output of a CMYK file goes through RGB first.
  bool cmykToGrey = cmyk && bytes == 1;
  // Overrides the grey choice made above: libjpeg does not convert CMYK to grey, so CMYK rows are
  // read and turned into grey below.
  if (cmykToGrey) cinfo->out_color_space = JCS_CMYK;
  jpeg_calc_output_dimensions(cinfo);
  // Checked on the scaled output size, before the allocation.
  if (!SizeAllowed(cinfo->output_width, cinfo->output_height, bytes * 8)) {
    jpeg_destroy_decompress(cinfo);
    SetLastError(kErrOutOfMemory);
    return false;
  }
  // The whole image in one block with packed rows of width * bytes, no padding.
  pixels = AllocGlobalBlock(size_t{cinfo->output_width} * cinfo->output_height * bytes);
  if (!pixels) {
    jpeg_destroy_decompress(cinfo);
    SetLastError(kErrOutOfMemory);
    return false;
  }
  jpeg_start_decompress(cinfo);
  width = cinfo->output_width;
  height = cinfo->output_height;
  size_t row = size_t{width} * bytes;
  // Files with an Adobe APP14 segment store CMYK inverted; the flag tells CmykRowToRgb which
  // convention to apply.
  bool inverted = cinfo->saw_Adobe_marker;
  if (cinfo->out_color_space == JCS_CMYK) {
    // One CMYK row of 4 bytes per pixel, converted into the packed output row after each read.
    cmykRow.resize(size_t{width} * 4);
    while (cinfo->output_scanline < height) {
      uint8_t* out = pixels.get() + row * cinfo->output_scanline;
      JSAMPROW rows[1] = {cmykRow.data()};
      // output_scanline grows with this call, so out was taken from its old value first.
      jpeg_read_scanlines(cinfo, rows, 1);
      if (cmykToGrey) {
        uint8_t rgb[3];
        const uint8_t* in = cmykRow.data();
        for (uint32_t x = 0; x < width; ++x, in += 4) {
          CmykRowToRgb(in, rgb, 1, 3, inverted);
          // Luma weights 0.299, 0.587 and 0.114 in thousandths: pure red 255,0,0 gives 76245 /
          // 1000 = 76.
          out[x] = static_cast<uint8_t>((rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114) / 1000);
        }
      } else {
        CmykRowToRgb(cmykRow.data(), out, width, bytes, inverted);
      }
    }
  } else {
    while (cinfo->output_scanline < height) {
      JSAMPROW rows[16];
      // Up to 16 row pointers straight into the output block per call; height 40 is read as 16, 16
      // and 8.
      uint32_t n = std::min<uint32_t>(16, height - cinfo->output_scanline);
      for (uint32_t i = 0; i < n; ++i) rows[i] = pixels.get() + row * (cinfo->output_scanline + i);
      // It may return fewer rows than asked; the loop works from output_scanline again each time.
      jpeg_read_scanlines(cinfo, rows, n);
    }
  }
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  // A file cut short still fills every row (behind the faked EOI), but it is reported as a
  // failure.
  return !ctx.err.truncated;
}

// Reads up to the first scan header only, with no decompression. saveMarkers keeps APP0 to APP15
// and COM, each up to 0xFFFF bytes, the most a segment can hold.
bool ReadHeader(DecodeContext& ctx, Source& source, bool saveMarkers,
                std::vector<JpegMarker>* markers, uint32_t& width, uint32_t& height,
                uint32_t& bpp, Density* density, uint32_t* mcuW, uint32_t* mcuH) {
  j_decompress_ptr cinfo = &ctx.cinfo;
  if (setjmp(ctx.err.jump)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  jpeg_create_decompress(cinfo);
  AttachSource(cinfo, ctx.src, source);
  if (saveMarkers) {
    for (int i = 0; i < 16; ++i) jpeg_save_markers(cinfo, JPEG_APP0 + i, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
  }
  jpeg_read_header(cinfo, TRUE);
  width = cinfo->image_width;
  height = cinfo->image_height;
  // One component gives 8, four give 32, and any other count 24. The size is the stored one,
  // before any DCT scaling.
  bpp = cinfo->num_components == 1 ? 8 : cinfo->num_components == 4 ? 32 : 24;
  if (density) {
    *density = Density{};
    // The density is filled only from a JFIF header; otherwise it stays at Density{}.
    if (cinfo->saw_JFIF_marker) {
      density->x = cinfo->X_density;
      density->y = cinfo->Y_density;
      density->unit = cinfo->density_unit;
    }
  }
  // MCU size is the largest sampling factors times 8; 4:2:0 (h 2, v 2) gives 16x16. A
  // single-component scan always uses 8x8 blocks, whatever its factors.
  if (mcuW && mcuH) {
    int maxH = 1, maxV = 1;
    for (int i = 0; i < cinfo->num_components; ++i) {
      maxH = std::max(maxH, cinfo->comp_info[i].h_samp_factor);
      maxV = std::max(maxV, cinfo->comp_info[i].v_samp_factor);
    }
    *mcuW = static_cast<uint32_t>(cinfo->num_components == 1 ? 8 : maxH * 8);
    *mcuH = static_cast<uint32_t>(cinfo->num_components == 1 ? 8 : maxV * 8);
  }
  if (markers) {
    markers->clear();
    // Copied out because marker_list lives in the codec's memory, which jpeg_destroy_decompress
    // below releases.
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
      markers->push_back(JpegMarker{m->marker, std::vector<uint8_t>(m->data, m->data + m->data_length)});
  }
  jpeg_destroy_decompress(cinfo);
  return true;
}

struct EncodeContext {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  DestManager dest;
};

bool Encode(EncodeContext& ctx, Dest& dest, const uint8_t* pixels, uint32_t width,
            uint32_t height, uint32_t bpp, size_t rowBytes, int32_t quality,
            const Density& jfif, bool progressive, const ThreadState& state) {
  j_compress_ptr cinfo = &ctx.cinfo;
  if (setjmp(ctx.err.jump)) {
    jpeg_destroy_compress(cinfo);
    return false;
  }
  jpeg_create_compress(cinfo);
  ctx.dest.pub.init_destination = InitDestination;
  ctx.dest.pub.empty_output_buffer = EmptyOutputBuffer;
  ctx.dest.pub.term_destination = TermDestination;
  ctx.dest.dest = &dest;
  ctx.dest.failed = false;
  cinfo->dest = &ctx.dest.pub;
  cinfo->image_width = width;
  cinfo->image_height = height;
  // The 32-bit input is taken as RGBX: the fourth byte of each pixel is passed over.
  if (bpp == 8) {
    cinfo->input_components = 1;
    cinfo->in_color_space = JCS_GRAYSCALE;
  } else if (bpp == 32) {
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_EXT_RGBX;
  } else {
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
  }
  // jpeg_set_defaults derives the JPEG colour space and tables from the input fields set above, so
  // it comes after them; quality and progression then adjust those defaults. TRUE keeps the
  // quantisation values to baseline range.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, std::clamp(quality, 1, 100), TRUE);
  if (progressive) jpeg_simple_progression(cinfo);
  cinfo->write_JFIF_header = TRUE;
  // Units outside 0 to 2 are written as 0, which means aspect ratio only.
  cinfo->density_unit = static_cast<UINT8>(jfif.unit >= 0 && jfif.unit <= 2 ? jfif.unit : 0);
  cinfo->X_density = static_cast<UINT16>(std::clamp(jfif.x, 0.0, 65535.0));
  cinfo->Y_density = static_cast<UINT16>(std::clamp(jfif.y, 0.0, 65535.0));
  // A zero density is written as a 1:1 aspect ratio.
  if (cinfo->X_density == 0 || cinfo->Y_density == 0) {
    cinfo->X_density = cinfo->Y_density = 1;
    cinfo->density_unit = 0;
  }
  // Markers must go after jpeg_start_compress, which writes SOI and the JFIF header, and before
  // the first scanline.
  jpeg_start_compress(cinfo, TRUE);
  for (const JpegMarker& m : state.jpegOutputMarkers) {
    // libjpeg writes its own JFIF header here, and an Adobe segment describes another file's
    // colour transform. 65533 is the largest data a segment can carry, since its 16-bit length
    // counts its own two bytes.
    if (IsJfifApp0(m) || IsAdobeApp14(m) || m.data.size() > 65533) continue;
    jpeg_write_marker(cinfo, m.code, m.data.data(), static_cast<unsigned>(m.data.size()));
  }
  for (const std::string& text : state.jpegOutputText) {
    if (text.size() > 65533) continue;
    jpeg_write_marker(cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(text.data()),
                      static_cast<unsigned>(text.size()));
  }
  // Input rows are rowBytes apart in the caller's buffer, handed to libjpeg 16 at a time.
  while (cinfo->next_scanline < height) {
    JSAMPROW rows[16];
    uint32_t n = std::min<uint32_t>(16, height - cinfo->next_scanline);
    for (uint32_t i = 0; i < n; ++i)
      rows[i] = const_cast<JSAMPROW>(pixels + rowBytes * (cinfo->next_scanline + i));
    jpeg_write_scanlines(cinfo, rows, n);
  }
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  // libjpeg finished, yet a write that fell short still makes this fail.
  return !ctx.dest.failed;
}

}  // namespace

// Header only; the size is the stored one, not the DCT-scaled output.
bool IS40_GetJPGDims(Source& source, uint32_t& width, uint32_t& height, uint32_t& bitsPerPixel,
                     Density* density) {
  auto ctx = std::make_unique<DecodeContext>();
  InitError(ctx->err);
  ctx->cinfo.err = &ctx->err.pub;
  bool ok = ReadHeader(*ctx, source, false, nullptr, width, height, bitsPerPixel, density,
                       nullptr, nullptr);
  SetLastError(ok ? kErrOk : kErrBadJPG);
  return ok;
}

bool IS40_GetJPGMCUSize(Source& source, uint32_t& mcuWidth, uint32_t& mcuHeight) {
  auto ctx = std::make_unique<DecodeContext>();
  InitError(ctx->err);
  ctx->cinfo.err = &ctx->err.pub;
  uint32_t w, h, bpp;
  bool ok = ReadHeader(*ctx, source, false, nullptr, w, h, bpp, nullptr, &mcuWidth, &mcuHeight);
  SetLastError(ok ? kErrOk : kErrBadJPG);
  return ok;
}

// Later decodes on this thread use the factors; a value below 1 is refused and the previous
// factors stay.
void IS40_SetJPGDCTScaleFactors(int32_t num, int32_t denom) {
  ThreadState& state = State();
  if (num < 1 || denom < 1) {
    SetLastError(kErrBadParam);
    return;
  }
  state.jpegScaleNum = num;
  state.jpegScaleDenom = denom;
  SetLastError(kErrOk);
}

GlobalBlock IS40_ReadJPG(Source& source, uint32_t& width, uint32_t& height,
                         uint32_t bitsPerPixel) {
  width = height = 0;
  // 32 maps to 4 bytes, 24 to 3 and up to 8 to 1. The second test refuses depths such as 4 that
  // map to 1 but are not 1 or 8.
  uint32_t bytes = bitsPerPixel == 32 ? 4 : bitsPerPixel == 24 ? 3 : bitsPerPixel <= 8 ? 1 : 0;
  if (bytes == 0 || (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
    SetLastError(kErrBadParam);
    return nullptr;
  }
  auto ctx = std::make_unique<DecodeContext>();
  InitError(ctx->err);
  ctx->cinfo.err = &ctx->err.pub;
  GlobalBlock pixels;
  std::vector<uint8_t> cmykRow;
  // Cleared so that a failure Decode gives no code of its own (a libjpeg error) can be told apart
  // below and reported as kErrBadJPG.
  SetLastError(kErrOk);
  uint32_t w = 0, h = 0;
  if (!Decode(*ctx, source, bytes, pixels, w, h, cmykRow)) {
    if (IS40_GetLastError() == kErrOk) SetLastError(kErrBadJPG);
    return nullptr;
  }
  // 1-bit output is decoded as 8-bit grey and then reduced by AdaptDepth.
  if (bitsPerPixel == 1) {
    DecodedImage grey;
    grey.kind = DecodedImage::kGrey;
    grey.width = w;
    grey.height = h;
    grey.pixels = std::move(pixels);
    pixels = AdaptDepth(grey, 1, nullptr, nullptr);
    if (!pixels) return nullptr;
  }
  // width and height are set only on success and stay 0 otherwise.
  width = w;
  height = h;
  SetLastError(kErrOk);
  return pixels;
}

// Header of an in-memory file only, always checked as a whole frame: kErrOk, kErrOutOfMemory, or
// kErrBadJPG when the data is too short or the header fails.
int32_t pvl::imaging::CheckJpegTransformLimits(const uint8_t* data, size_t size) {
  auto ctx = std::make_unique<DecodeContext>();
  InitError(ctx->err);
  ctx->cinfo.err = &ctx->err.pub;
  SourcePtr source = OpenBufferSource(data, size);
  j_decompress_ptr cinfo = &ctx->cinfo;
  if (setjmp(ctx->err.jump)) {
    jpeg_destroy_decompress(cinfo);
    return kErrBadJPG;
  }
  jpeg_create_decompress(cinfo);
  AttachSource(cinfo, ctx->src, *source);
  jpeg_read_header(cinfo, TRUE);
  const int32_t result = CheckFrame(cinfo, BytesAfterHeader(ctx->src), true);
  jpeg_destroy_decompress(cinfo);
  return result;
}

bool pvl::imaging::ReadJpegMarkers(Source& source, std::vector<JpegMarker>& markers) {
  auto ctx = std::make_unique<DecodeContext>();
  InitError(ctx->err);
  ctx->cinfo.err = &ctx->err.pub;
  uint32_t w, h, bpp;
  bool ok = ReadHeader(*ctx, source, true, &markers, w, h, bpp, nullptr, nullptr, nullptr);
  SetLastError(ok ? kErrOk : kErrBadJPG);
  return ok;
}

// The thread's input markers are replaced only when the read succeeds.
bool IS40_ReadJPGMarkers(Source& source) {
  std::vector<JpegMarker> markers;
  bool ok = ReadJpegMarkers(source, markers);
  if (ok) State().jpegInputMarkers = std::move(markers);
  return ok;
}

const std::vector<JpegMarker>& IS40_GetJPGInputMarkers() { return State().jpegInputMarkers; }
void IS40_ClearJPGOutputMarkers() { State().jpegOutputMarkers.clear(); }
void IS40_ClearJPGOutputText() { State().jpegOutputText.clear(); }
void IS40_SetJPGOutputMarkers(std::vector<JpegMarker> markers) {
  State().jpegOutputMarkers = std::move(markers);
}
void IS40_AddJPGOutputText(const std::string& text) { State().jpegOutputText.push_back(text); }
// The copy may include a JFIF or Adobe segment; the writers skip those.
void IS40_CopyJPGInputMetadataToOutputMetadata() {
  State().jpegOutputMarkers = State().jpegInputMarkers;
}

// 65500 is libjpeg's largest image side. rowBytes must hold at least one packed row.
int32_t IS40_WriteJPG(Dest& dest, const uint8_t* pixels, uint32_t width, uint32_t height,
                      uint32_t bitsPerPixel, size_t rowBytes, int32_t quality,
                      const Density& jfif, bool progressive) {
  if (pixels == nullptr || width == 0 || height == 0 || width > 65500 || height > 65500 ||
      (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) ||
      rowBytes < size_t{width} * (bitsPerPixel / 8)) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  auto ctx = std::make_unique<EncodeContext>();
  InitError(ctx->err);
  ctx->cinfo.err = &ctx->err.pub;
  bool ok = Encode(*ctx, dest, pixels, width, height, bitsPerPixel, rowBytes, quality, jfif,
                   progressive, State());
  // A short write is told apart from a libjpeg error through the destination manager's flag.
  int32_t result = ok ? kErrOk : (ctx->dest.failed ? kErrFileWrite : kErrBadJPG);
  SetLastError(result);
  return result;
}

// Rewrites the header segments without decoding: SOI, the file's own JFIF APP0, then the thread's
// output markers, then the kept segments (non-APP ones and Adobe APP14) in their order, then
// everything from the scan on. Other APP and COM segments are dropped.
int32_t IS40_CopyJPGWithNewMarkers(Source& source, Dest& dest, uint32_t /*options*/) {
  bool ok = false;
  // The whole file is read from its start into memory.
  ByteBuffer bytes = (source.Seek(0, 0), source.ReadRest(ok));
  auto fail = [](int32_t code) {
    SetLastError(code);
    return code;
  };
  if (!ok) return fail(kErrFileRead);
  // The file must open with SOI (FF D8).
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return fail(kErrBadJPG);
  std::vector<uint8_t> out{0xFF, 0xD8};
  auto putMarker = [&out](int code, const uint8_t* data, size_t size) {
    size_t length = size + 2;
    out.insert(out.end(), {0xFF, static_cast<uint8_t>(code), static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length)});
    out.insert(out.end(), data, data + size);
  };
  // Keep a JFIF APP0 first, as JFIF wants, then the new markers.
  size_t at = 2;
  std::vector<std::pair<size_t, size_t>> kept;  // other header segments
  for (;;) {
    // Each segment starts with 0xFF, and at least the marker and a 2-byte length must remain.
    if (at + 4 > bytes.size() || bytes[at] != 0xFF) return fail(kErrBadJPG);
    uint8_t code = bytes[at + 1];
    // 0xFF fill bytes may stand before a marker and are stepped over one by one.
    if (code == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (code == 0xDA) break;  // start of scan: the rest is copied as it is
    // Big-endian, counting its own two bytes but not the marker. Trace: FF E1 00 10 is an 18-byte
    // segment, so the next one starts at at + 18.
    size_t length = (size_t{bytes[at + 2]} << 8) | bytes[at + 3];
    if (length < 2 || at + 2 + length > bytes.size()) return fail(kErrBadJPG);
    // APP0 to APP15 (E0 to EF) and COM (FE).
    bool app = (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
    JpegMarker probe{code, std::vector<uint8_t>(bytes.begin() + at + 4, bytes.begin() + at + 2 + length)};
    // Written at once so that it directly follows SOI.
    if (app && IsJfifApp0(probe)) putMarker(code, probe.data.data(), probe.data.size());
    else if (!app || IsAdobeApp14(probe)) kept.emplace_back(at, length + 2);
    at += 2 + length;
  }
  // Written after JFIF and before the kept segments.
  for (const JpegMarker& m : State().jpegOutputMarkers) {
    // The file's own JFIF and Adobe segments stay; they describe its data.
    if (IsJfifApp0(m) || IsAdobeApp14(m) || m.data.size() > 65533) continue;
    putMarker(m.code, m.data.data(), m.data.size());
  }
  for (auto [offset, size] : kept) out.insert(out.end(), bytes.begin() + offset, bytes.begin() + offset + size);
  // From the scan header to the end of the file, as it is.
  out.insert(out.end(), bytes.begin() + at, bytes.end());
  if (!dest.Write(out.data(), out.size())) return fail(kErrFileWrite);
  SetLastError(kErrOk);
  return kErrOk;
}

namespace {

// Hands the decoder's rows to a resample one at a time, as 24-bit RGB.
class JpegRowReader final : public pvl::imaging::RowReader {
 public:
  // ctx must outlive the reader. Start is called first, then ReadRow once per row, then Finish.
  explicit JpegRowReader(DecodeContext& ctx) : ctx_(ctx) {}

  // Reads the header and starts the decode as IS40_ReadJPG does for 24 bits.
  bool Start(Source& source) {
    j_decompress_ptr cinfo = &ctx_.cinfo;
    // The setjmp is in Start's own frame; a libjpeg error during Start lands here and fails.
    if (setjmp(ctx_.err.jump)) return Fail();
    jpeg_create_decompress(cinfo);
    // Set right after creation, so the destructor destroys the codec after any later failure,
    // including a longjmp.
    created_ = true;
    LimitMemory(reinterpret_cast<j_common_ptr>(cinfo));
    AttachSource(cinfo, ctx_.src, source);
    jpeg_read_header(cinfo, TRUE);
    if (const int32_t frame = CheckFrame(cinfo, BytesAfterHeader(ctx_.src), jpeg_has_multiple_scans(cinfo));
        frame != kErrOk) {
      SetLastError(frame);
      return false;
    }
    const ThreadState& state = State();
    cinfo->scale_num = static_cast<unsigned>(state.jpegScaleNum);
    cinfo->scale_denom = static_cast<unsigned>(state.jpegScaleDenom);
    cmyk_ = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    // Always 3-byte RGB; CMYK rows are converted one by one in DecodeRow.
    cinfo->out_color_space = cmyk_ ? JCS_CMYK : JCS_RGB;
    jpeg_calc_output_dimensions(cinfo);
    if (!SizeAllowed(cinfo->output_width, cinfo->output_height, 24)) {
      SetLastError(kErrOutOfMemory);
      return false;
    }
    jpeg_start_decompress(cinfo);
    if (cmyk_) cmykRow_.resize(size_t{cinfo->output_width} * 4);
    return true;
  }

  // The output size after DCT scaling; valid only after Start succeeded.
  uint32_t width() const { return ctx_.cinfo.output_width; }
  uint32_t height() const { return ctx_.cinfo.output_height; }

  bool ReadRow(uint8_t* row) override {
    // Each call needs its own setjmp: Start's frame is gone once Start returns, so a jump there
    // could no longer land.
    if (setjmp(ctx_.err.jump)) return Fail();
    DecodeRow(row);
    return true;
  }

  // Ends the decode after the last row; false when the file was damaged or
  // cut short.
  bool Finish() {
    j_decompress_ptr cinfo = &ctx_.cinfo;
    if (setjmp(ctx_.err.jump)) return Fail();
    jpeg_finish_decompress(cinfo);
    // Checked after jpeg_finish_decompress, because the faked EOI only warns.
    if (ctx_.err.truncated) return Fail();
    return true;
  }

  ~JpegRowReader() override {
    if (created_) jpeg_destroy_decompress(&ctx_.cinfo);
  }

 private:
  // An earlier, more specific error is kept.
  bool Fail() {
    if (IS40_GetLastError() == kErrOk) SetLastError(kErrBadJPG);
    return false;
  }

  // Apart from ReadRow, so that nothing of its frame changes after setjmp.
  [[gnu::noinline]] void DecodeRow(uint8_t* row) {
    j_decompress_ptr cinfo = &ctx_.cinfo;
    // CMYK is decoded into cmykRow_ and then converted into row; RGB goes straight into row.
    JSAMPROW rows[1] = {cmyk_ ? cmykRow_.data() : row};
    jpeg_read_scanlines(cinfo, rows, 1);
    if (cmyk_) CmykRowToRgb(cmykRow_.data(), row, cinfo->output_width, 3, cinfo->saw_Adobe_marker);
  }

  DecodeContext& ctx_;
  bool created_ = false;
  bool cmyk_ = false;
  std::vector<uint8_t> cmykRow_;
};

}  // namespace

// The reader is started, which checks the header and the frame, before the target is allocated.
// ResampleRows pulls rows through ReadRow, and Finish runs after the last one.
GlobalBlock IS40_ReadJPGResized(Source& source, uint32_t targetWidth, uint32_t targetHeight, int32_t method,
                                uint32_t& width, uint32_t& height) {
  width = height = 0;
  if (targetWidth == 0 || targetHeight == 0 || !SizeAllowed(targetWidth, targetHeight, 24)) {
    SetLastError(kErrBadParam);
    return nullptr;
  }
  auto ctx = std::make_unique<DecodeContext>();
  InitError(ctx->err);
  ctx->cinfo.err = &ctx->err.pub;
  // Cleared so that failures without a code of their own can be reported as kErrBadJPG.
  SetLastError(kErrOk);
  JpegRowReader reader(*ctx);
  if (!reader.Start(source)) return nullptr;
  GlobalBlock pixels = AllocGlobalBlock(size_t{targetWidth} * targetHeight * 3);
  if (!pixels) {
    SetLastError(kErrOutOfMemory);
    return nullptr;
  }
  const PixelView target = WholeImage(pixels.get(), targetWidth, targetHeight, 24);
  // An error set by the reader is kept; anything else is reported as damage.
  if (ResampleRows(reader, reader.width(), reader.height(), 24, target, method) != kErrOk) {
    if (IS40_GetLastError() == kErrOk) SetLastError(kErrBadJPG);
    return nullptr;
  }
  // A file cut short fails here even though every target row was filled.
  if (!reader.Finish()) return nullptr;
  width = targetWidth;
  height = targetHeight;
  SetLastError(kErrOk);
  return pixels;
}
