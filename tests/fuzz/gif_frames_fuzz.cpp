// The frame walk of animated GIFs on arbitrary bytes: every frame counted,
// then the file turned and flipped whole, and each file so written walked
// and turned again (it must be a GIF whose frames all read).
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/imaging/gif_frames.h"
#include "platform/imaging/kit_io.h"

namespace {

using pvl::imaging::GifFrameTurn;

// The file written by the turn; empty when the turn refused the input.
std::vector<uint8_t> Turned(const uint8_t* data, size_t size, GifFrameTurn turn) {
  auto source = pvl::imaging::OpenBufferSource(data, size);
  pvl::imaging::MemoryDest dest;
  if (pvl::imaging::TurnGifFrames(*source, dest, turn) != 0) return {};
  return std::move(dest.Bytes());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pvl::imaging;
  GifFrameCount count;
  {
    auto source = OpenBufferSource(data, size);
    count = CountGifFrames(*source);
  }
  if (count.frames == 0) return 0;
  for (GifFrameTurn turn : {GifFrameTurn::kClockwise, GifFrameTurn::kCounterClockwise, GifFrameTurn::kFlipVertical,
                            GifFrameTurn::kFlipHorizontal}) {
    const std::vector<uint8_t> once = Turned(data, size, turn);
    if (once.empty()) continue;
    // What the turn writes holds every frame, whole: a turn of it succeeds.
    auto source = OpenBufferSource(once.data(), once.size());
    const GifFrameCount again = CountGifFrames(*source);
    if (again.damaged || again.frames != count.frames) std::abort();
    if (Turned(once.data(), once.size(), turn).empty()) std::abort();
  }
  return 0;
}
