#include "platform/imaging/kit_memory.h"

#include <sys/mman.h>

#include <cstring>

namespace pvl::imaging {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kLargeFrom = size_t{8} << 20;
constexpr size_t kMaxCached = size_t{512} << 20;

struct BlockCache {
  uint8_t* block = nullptr;
  size_t capacity = 0;
  // Set once the thread has given a large block back: it works through
  // images one after another, and a new large block will be kept and
  // reused.
  bool reusing = false;
  ~BlockCache() { std::free(block); }
};

BlockCache& Cache() {
  thread_local BlockCache cache;
  return cache;
}

}  // namespace

void GlobalBlockFree::operator()(uint8_t* block) const noexcept {
  if (block == nullptr) return;
  BlockCache& cache = Cache();
  if (capacity >= kLargeFrom) cache.reusing = true;
  if (capacity >= kLargeFrom && capacity <= kMaxCached && capacity >= cache.capacity) {
    std::free(cache.block);
    cache.block = block;
    cache.capacity = capacity;
    return;
  }
  std::free(block);
}

GlobalBlock AllocGlobalBlock(size_t size) {
  if (size == 0) return GlobalBlock();
  if (size < kLargeFrom) return GlobalBlock(static_cast<uint8_t*>(std::malloc(size)));
  BlockCache& cache = Cache();
  // A kept block serves when it is not much larger than needed.
  if (cache.block && cache.capacity >= size && cache.capacity - size <= size / 2 + kHugePage) {
    GlobalBlock reused(cache.block, GlobalBlockFree{cache.capacity});
    cache.block = nullptr;
    cache.capacity = 0;
    return reused;
  }
  // Huge pages pay only for a block that is used again: faulting one in
  // zeroes (and may first compact) two megabytes at a time, which costs a
  // one-shot buffer more than its 4 KB pages would. The first large block
  // of a thread is plain memory; once the thread reuses blocks, the new
  // ones are huge-page backed.
  const bool huge = cache.reusing;
  const size_t rounded = huge ? (size + kHugePage - 1) / kHugePage * kHugePage : size;
  auto allocate = [&] { return huge ? std::aligned_alloc(kHugePage, rounded) : std::malloc(rounded); };
  void* block = allocate();
  if (block == nullptr) {
    // Memory is short: drop the kept block and try once more.
    ReleaseBlockCache();
    block = allocate();
    if (block == nullptr) return GlobalBlock();
  }
  if (huge) ::madvise(block, rounded, MADV_HUGEPAGE);
  return GlobalBlock(static_cast<uint8_t*>(block), GlobalBlockFree{rounded});
}

GlobalBlock AllocZeroedGlobalBlock(size_t size) {
  if (size == 0) return GlobalBlock();
  if (size < kLargeFrom) return GlobalBlock(static_cast<uint8_t*>(std::calloc(size, 1)));
  GlobalBlock block = AllocGlobalBlock(size);
  if (block) std::memset(block.get(), 0, size);
  return block;
}

void ReleaseBlockCache() {
  BlockCache& cache = Cache();
  std::free(cache.block);
  cache.block = nullptr;
  cache.capacity = 0;
}

}  // namespace pvl::imaging
