// Encryption of one short text for storing in the registry: the text is
// zero-padded to whole 16-byte blocks (at most 256 bytes), encrypted with
// AES-128 in ECB mode under the caller's key, and written as upper-case
// hexadecimal; decryption turns such a text back. No key, chain block or
// other secret is built in: the chain block is all zeros and the key is
// always the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CNameCipher {
 public:
  // Direction 0 encrypts, any other value decrypts. `text` is replaced by the
  // result; on a cipher failure it stays as it was. Only the first 15
  // characters of `key` count (null: empty). Returns the result's length.
  size_t Transform(int direction, std::string& text, const char* key);

  // Two upper-case hexadecimal digits.
  static std::string ByteToHex(uint8_t value);
  // The value of the pair at `text`: only "0"-"9" and "A"-"F" count, and the
  // pair stops at the first other character with the value read so far.
  static uint8_t HexToByte(const char* text);
  static std::string BufferToHex(const uint8_t* data, size_t size);
  // Decodes `count` pairs of `text` into `out`.
  static void HexToBuffer(const char* text, uint8_t* out, size_t count);
};
