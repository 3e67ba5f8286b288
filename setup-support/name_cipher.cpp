#include "setup-support/name_cipher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/text_helpers.h"
#include "setup-support/rijndael_cipher.h"

namespace {

constexpr size_t kBlock = 16;
constexpr size_t kMaxData = 256;
constexpr size_t kKeyCharacters = 15;  // the 16th key byte stays zero

// Whole blocks with room for at least one zero byte, except that texts of
// 256 characters and more are cut to 256 bytes.
size_t DataSize(size_t textLength) { return std::min(kBlock * (textLength / kBlock + 1), kMaxData); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string CNameCipher::ByteToHex(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

uint8_t CNameCipher::HexToByte(const char* text) {
  unsigned value = 0;
  for (int i = 0; i < 2; ++i) {
    int digit = HexDigit(text[i]);
    if (digit < 0) break;  // also stops at the terminating NUL
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<uint8_t>(value);
}

std::string CNameCipher::BufferToHex(const uint8_t* data, size_t size) {
  std::string hex;
  hex.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) hex += ByteToHex(data[i]);
  return hex;
}

void CNameCipher::HexToBuffer(const char* text, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = HexToByte(text + 2 * i);
}

size_t CNameCipher::Transform(int direction, std::string& text, const char* key) {
  const size_t dataSize = DataSize(text.size());

  uint8_t keyBytes[kBlock] = {};
  if (key) std::memcpy(keyBytes, key, strnlen(key, kKeyCharacters));
  const uint8_t zeroChain[kBlock] = {};

  try {
    CRijndaelCipher cipher;
    cipher.SetKey(keyBytes, zeroChain, 16, 16);

    // One byte more than the data, so the trimmed text always ends inside
    // the buffer, also when it fills all 256 bytes.
    std::vector<char> buffer(dataSize + 1, '\0');
    auto* data = reinterpret_cast<uint8_t*>(buffer.data());
    if (direction == 0) {
      std::memcpy(buffer.data(), text.data(), std::min(text.size(), dataSize));
      // Trimming moves the text to the front; bytes behind its new end keep
      // what they held and are encrypted with it.
      TrimCharsToBuffer(buffer.data(), buffer.data(), buffer.size(), 'B', ' ');
      cipher.EncryptBuffer(data, data, dataSize, CRijndaelCipher::ECB);
      text = BufferToHex(data, dataSize);
    } else {
      std::vector<char> hex(text.begin(), text.end());
      hex.push_back('\0');
      size_t hexLength = TrimCharsToBuffer(hex.data(), hex.data(), hex.size(), 'B', ' ');
      HexToBuffer(hex.data(), data, std::min(hexLength / 2, dataSize));
      cipher.DecryptBuffer(data, data, dataSize, CRijndaelCipher::ECB);
      text.assign(buffer.data(), strnlen(buffer.data(), dataSize));
    }
  } catch (const pvl::setup::CipherError&) {
    // The text stays as it was.
  }
  return text.size();
}
