/*
 * Allocates COM strings as one malloc block: a 32-bit byte length, the UTF-16 characters, then a
 * NUL. The BSTR points at the characters, so freeing and measuring step back four bytes to reach
 * the block and its stored length.
 */
#include "platform/win/bstr.h"

#include <cstdlib>
#include <cstring>
#include <new>

BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
  // Keeps the byte length, plus header and NUL, within the 32-bit length field.
  if (length > (UINT32_MAX - 8) / 2) return nullptr;
  size_t bytes = size_t{length} * 2;
  auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + bytes + 2));
  if (!block) return nullptr;
  uint32_t byte_length = static_cast<uint32_t>(bytes);
  std::memcpy(block, &byte_length, sizeof byte_length);
  auto* chars = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
  if (text) std::memcpy(chars, text, bytes);
  else std::memset(chars, 0, bytes);
  // The block's two extra bytes hold this NUL, which the stored length leaves out.
  chars[length] = u'\0';
  return chars;
}

BSTR SysAllocString(const char16_t* text) {
  if (!text) return nullptr;
  uint32_t n = 0;
  while (text[n]) ++n;
  return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

uint32_t SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t byte_length;
  std::memcpy(&byte_length, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof byte_length);
  return byte_length / 2;
}
