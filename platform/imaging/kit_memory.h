// Pixel blocks handed out by the kit's readers ("global blocks").
//
// A reader returns one contiguous block that the caller owns; the image
// object adopts it as is. A GlobalBlock moves around like any unique_ptr.
//
// Large blocks are backed by huge pages where the system offers them, and
// the last large block a thread freed is kept for its next large
// allocation: loading, converting and freeing images of one size in turn
// then reuses memory that is already mapped instead of faulting in and
// zeroing fresh pages each time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pvl::imaging {

struct GlobalBlockFree {
  size_t capacity = 0;  // bytes of a large block; 0 for a plain one
  void operator()(uint8_t* block) const noexcept;
};
using GlobalBlock = std::unique_ptr<uint8_t, GlobalBlockFree>;

// Allocates an uninitialised block; null when the memory cannot be had or
// size is 0. Sets no kit error: the caller decides what the failure means.
GlobalBlock AllocGlobalBlock(size_t size);

// Same, zero-filled.
GlobalBlock AllocZeroedGlobalBlock(size_t size);

// Releases the large block the calling thread keeps for reuse.
void ReleaseBlockCache();

}  // namespace pvl::imaging
