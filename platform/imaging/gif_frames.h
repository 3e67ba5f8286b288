// GIF files as a whole: every frame counted, or every frame turned
// or flipped on its palette indices (no colour is touched, no frame lost).
#pragma once

#include <cstdint>

#include "platform/imaging/kit_io.h"

namespace pvl::imaging {

enum class GifFrameTurn { kClockwise, kCounterClockwise, kFlipVertical, kFlipHorizontal };

// The frames of the file, up to the end of its data; a file that stops
// between two records ends there, as readers take it. Bytes between two
// records that start no record are passed over. damaged is set when a
// frame's own data is cut short or unreadable.
struct GifFrameCount {
  uint32_t frames = 0;
  bool damaged = false;
};
GifFrameCount CountGifFrames(Source& source);

// Writes the file with every frame turned: the screen turned with them (its
// pixel aspect too), each frame's place on it moved to match, so an area no
// frame covers stays uncovered; colour tables, background and extensions
// (timing, disposal, transparency, looping, comments, application data)
// copied as they are, each where it stood. An extension that cannot be
// written well formed (no data block, a header block of the wrong size) is
// left out and a graphic control keeps only its first block, each with a
// debug output line. A frame
// that reaches past the screen grows the screen to hold it. Bytes between
// records that start no record are left out. Interlaced
// frames are written in plain row order. kErrOk, or the kit error.
int32_t TurnGifFrames(Source& source, Dest& dest, GifFrameTurn turn);

}  // namespace pvl::imaging
