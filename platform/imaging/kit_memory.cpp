/*
 * Allocates pixel blocks and keeps one freed large block per thread for reuse. Blocks under 8 MiB
 * come straight from malloc or calloc with capacity 0. Larger blocks are rounded up to a multiple
 * of 2 MiB, aligned for huge pages, and carry their capacity in the deleter, which offers them to
 * the thread's cache when they are freed.
 */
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
  // The cache holds on to larger blocks: a freed block replaces the kept one only when it is at
  // least as big, and otherwise it is freed.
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
  // Example: a 9 MiB request rounds up to 10 MiB.
  size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block == nullptr) {
    // Memory is short: drop the kept block and try once more.
    ReleaseBlockCache();
    block = std::aligned_alloc(kHugePage, rounded);
    if (block == nullptr) return GlobalBlock();
  }
  ::madvise(block, rounded, MADV_HUGEPAGE);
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
