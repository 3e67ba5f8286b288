#include "platform/win/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include "platform/win/last_error.h"

namespace pvl::win {

size_t PageSize() {
  static const size_t size = [] {
    long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t{4096};
  }();
  return size;
}

void* ReserveMemory(size_t size) {
  if (size == 0) return nullptr;
  // No swap is set aside for a reservation: only committed pages count.
  void* p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  return p;
}

bool CommitMemory(void* address, size_t size) {
  if (size == 0) return true;
  if (::mprotect(address, size, PROT_READ | PROT_WRITE) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool DecommitMemory(void* address, size_t size) {
  if (size == 0) return true;
  // A fresh no-access mapping over the range frees its pages at once and
  // makes later commits read as zeros, as a new commit must.
  void* p = ::mmap(address, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool ReleaseMemory(void* address, size_t size) {
  if (!address) return true;
  if (::munmap(address, size) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace pvl::win
