// The Rijndael block cipher with 16-, 24- and 32-byte keys and blocks (a
// 16-byte block is AES), and the ECB, CBC and CFB chaining of whole buffers.
// Failures (a bad key or block length, a buffer that is not made of whole
// blocks, use before a key was set) throw pvl::setup::CipherError with the
// message the callers know.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace pvl::setup {

class CipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace pvl::setup

class CRijndaelCipher {
 public:
  // Chaining modes of EncryptBuffer and DecryptBuffer; any other number
  // works as ECB.
  enum Mode { ECB = 0, CBC = 1, CFB = 2 };

  static constexpr int kMaxBlockLength = 32;
  static constexpr int kMaxRounds = 14;

  CRijndaelCipher() = default;
  virtual ~CRijndaelCipher();

  // Key and block lengths are 16, 24 or 32 bytes. The chain block (block
  // length bytes; null stands for zeros) starts both the initial and the
  // current chain.
  void SetKey(const uint8_t* key, const uint8_t* chain, int keyLength = 16, int blockLength = 16);

  // One block; `in` and `out` may be the same.
  void EncryptBlock(const uint8_t* in, uint8_t* out) const;
  void DecryptBlock(const uint8_t* in, uint8_t* out) const;
  // The same for 16-byte blocks with the column count fixed at compile time.
  void EncryptBlock16(const uint8_t* in, uint8_t* out) const;
  void DecryptBlock16(const uint8_t* in, uint8_t* out) const;

  // `size` bytes, a whole number of blocks; `in` and `out` may be the same.
  // The current chain carries over from one call to the next.
  void EncryptBuffer(const uint8_t* in, uint8_t* out, size_t size, int mode = ECB);
  void DecryptBuffer(const uint8_t* in, uint8_t* out, size_t size, int mode = ECB);

  // block ^= other, over the block length.
  void XorBlock(uint8_t* block, const uint8_t* other) const;

  int KeyLength() const { return m_keyLength; }
  int BlockLength() const { return m_blockLength; }
  int Rounds() const { return m_rounds; }

 private:
  using RoundKeys = std::array<std::array<uint32_t, kMaxBlockLength / 4>, kMaxRounds + 1>;

  void RequireKey() const;
  void CheckBufferSize(size_t size) const;

  int m_keyLength = 0;
  int m_blockLength = 0;
  int m_rounds = 0;
  RoundKeys m_encryptKeys{};
  RoundKeys m_decryptKeys{};  // for the equivalent inverse cipher
  std::array<uint8_t, kMaxBlockLength> m_initialChain{};
  std::array<uint8_t, kMaxBlockLength> m_chain{};
  bool m_initialised = false;
};
