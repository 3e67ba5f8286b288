// Reserved and committed virtual memory, as a growable buffer needs it: a
// range of address space is reserved without access, and pages inside it are
// committed (made readable and writable) or decommitted (their contents
// dropped, access removed) as the buffer grows and shrinks.
#pragma once

#include <cstddef>

namespace pvl::win {

// The size of one page of memory (bytes).
size_t PageSize();

// Reserves size bytes of address space without access; null on failure.
void* ReserveMemory(size_t size);
// Makes [address, address + size) readable and writable; the range must lie
// inside one reservation and start on a page. Committed pages keep their
// contents; new ones read as zeros.
bool CommitMemory(void* address, size_t size);
// Drops the pages' contents and removes access; the range stays reserved.
bool DecommitMemory(void* address, size_t size);
// Gives a whole reservation back.
bool ReleaseMemory(void* address, size_t size);

}  // namespace pvl::win
