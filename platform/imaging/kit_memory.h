// Pixel blocks handed out by the kit's readers ("global blocks").
//
// A reader returns one contiguous block that the caller owns; the image
// object adopts it as is. The block is released with free(), so a
// GlobalBlock can be moved around like any unique_ptr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pvl::imaging {

struct GlobalBlockFree {
  void operator()(uint8_t* block) const noexcept { std::free(block); }
};
using GlobalBlock = std::unique_ptr<uint8_t, GlobalBlockFree>;

// Allocates an uninitialised block; null when the memory cannot be had or
// size is 0. Sets no kit error: the caller decides what the failure means.
inline GlobalBlock AllocGlobalBlock(size_t size) {
  if (size == 0) return GlobalBlock();
  return GlobalBlock(static_cast<uint8_t*>(std::malloc(size)));
}

// Same, zero-filled.
inline GlobalBlock AllocZeroedGlobalBlock(size_t size) {
  if (size == 0) return GlobalBlock();
  return GlobalBlock(static_cast<uint8_t*>(std::calloc(size, 1)));
}

}  // namespace pvl::imaging
