/*
 * Implements the Rijndael cipher. The S-box, its inverse and the round tables are computed at
 * compile time from field arithmetic. SetKey expands the key into encryption round keys and
 * derives decryption round keys for the equivalent inverse cipher; block calls before a SetKey
 * throw. EncryptBlock and DecryptBlock run table-driven rounds over four, six or eight columns.
 * The buffer functions walk whole blocks in ECB, CBC or CFB, and m_chain carries from one buffer
 * call to the next.
 */
#include "setup-support/rijndael_cipher.h"

#include <algorithm>
#include <cstring>

namespace {

// Tables are derived from the field arithmetic at compile time rather than
// typed in, so a wrong digit cannot slip into them.

constexpr uint8_t Xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Shift-and-add multiplication in GF(2^8): each set bit of b XORs in the current a, which Xtime
// doubles every step; Multiply(a, 3) is a ^ Xtime(a).
constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b) {
    if (b & 1) product ^= a;
    a = Xtime(a);
    b >>= 1;
  }
  return product;
}

// Callers rotate by 1 to 4, so both shifts stay below 8.
constexpr uint8_t Rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

constexpr std::array<uint8_t, 256> MakeSbox() {
  std::array<uint8_t, 256> box{};
  for (int x = 0; x < 256; ++x) {
    // The multiplicative inverse is x^254 (0 maps to 0).
    uint8_t inverse = 1;
    uint8_t power = static_cast<uint8_t>(x);
    // Square-and-multiply over the bits of 254: power is squared each step, and it is folded into
    // inverse where a bit is set. For nonzero x, x^255 is 1, so x^254 is x^-1.
    for (int e = 254; e; e >>= 1) {
      if (e & 1) inverse = Multiply(inverse, power);
      power = Multiply(power, power);
    }
    if (x == 0) inverse = 0;
    // The affine step: the inverse XORed with its four left rotations and the constant.
    box[x] = static_cast<uint8_t>(inverse ^ Rotl8(inverse, 1) ^ Rotl8(inverse, 2) ^ Rotl8(inverse, 3) ^
                                  Rotl8(inverse, 4) ^ 0x63);
  }
  return box;
}

constexpr std::array<uint8_t, 256> kSbox = MakeSbox();

constexpr std::array<uint8_t, 256> MakeInverse(const std::array<uint8_t, 256>& box) {
  std::array<uint8_t, 256> inverse{};
  // Each slot is written exactly once because the S-box is a permutation of 0 to 255.
  for (int x = 0; x < 256; ++x) inverse[box[x]] = static_cast<uint8_t>(x);
  return inverse;
}

constexpr std::array<uint8_t, 256> kInverseSbox = MakeInverse(kSbox);

// Big-endian packing: b0 becomes the top byte, which Byte(w, 0) reads back as row 0.
constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return (uint32_t{b0} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | b3;
}

constexpr uint32_t Rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Round tables: the contribution of one state byte in row 0 to its column
// after SubBytes and MixColumns (encryption) or InvSubBytes and
// InvMixColumns (decryption); rows 1 to 3 are byte rotations of it.
struct RoundTables {
  std::array<std::array<uint32_t, 256>, 4> te{};
  std::array<std::array<uint32_t, 256>, 4> td{};
};

constexpr RoundTables MakeRoundTables() {
  RoundTables t{};
  for (int x = 0; x < 256; ++x) {
    uint8_t s = kSbox[x];
    uint8_t si = kInverseSbox[x];
    // e is the MixColumns column 2, 1, 1, 3 applied to the S-box output; d is the InvMixColumns
    // column 14, 9, 13, 11 applied to the inverse S-box output.
    uint32_t e = Word(Multiply(s, 2), s, s, Multiply(s, 3));
    uint32_t d = Word(Multiply(si, 14), Multiply(si, 9), Multiply(si, 13), Multiply(si, 11));
    for (int r = 0; r < 4; ++r) {
      // Row 0 is taken as it is, because Rotr32 by 0 would shift a 32-bit value by 32.
      t.te[r][x] = r ? Rotr32(e, 8 * r) : e;
      t.td[r][x] = r ? Rotr32(d, 8 * r) : d;
    }
  }
  return t;
}

constexpr RoundTables kTables = MakeRoundTables();

inline uint8_t Byte(uint32_t w, int row) { return static_cast<uint8_t>(w >> (24 - 8 * row)); }

// ShiftRows offsets of rows 1 to 3 by the number of columns.
struct Shifts {
  int c1, c2, c3;
};
// Eight columns (32-byte blocks) shift rows by 1, 3 and 4; four and six columns shift them by 1, 2
// and 3.
constexpr Shifts ShiftsFor(int columns) { return columns == 8 ? Shifts{1, 3, 4} : Shifts{1, 2, 3}; }

uint32_t SubWord(uint32_t w) {
  return Word(kSbox[Byte(w, 0)], kSbox[Byte(w, 1)], kSbox[Byte(w, 2)], kSbox[Byte(w, 3)]);
}

uint32_t InvMixColumn(uint32_t w) {
  // The decryption tables hold InvSubBytes, so the bytes go through the
  // S-box first to leave InvMixColumns alone.
  return kTables.td[0][kSbox[Byte(w, 0)]] ^ kTables.td[1][kSbox[Byte(w, 1)]] ^
         kTables.td[2][kSbox[Byte(w, 2)]] ^ kTables.td[3][kSbox[Byte(w, 3)]];
}

// Folds the first AddRoundKey into loading; column j comes from bytes 4j to 4j+3.
void LoadState(const uint8_t* in, uint32_t* state, int columns, const uint32_t* key) {
  for (int j = 0; j < columns; ++j)
    state[j] = Word(in[4 * j], in[4 * j + 1], in[4 * j + 2], in[4 * j + 3]) ^ key[j];
}

void StoreWord(uint32_t w, uint8_t* out) {
  out[0] = Byte(w, 0);
  out[1] = Byte(w, 1);
  out[2] = Byte(w, 2);
  out[3] = Byte(w, 3);
}

// Columns are either a compile-time constant (the 16-byte path) or the
// cipher's own count.
template <typename Columns>
void Encrypt(const uint8_t* in, uint8_t* out, Columns columns, int rounds, const auto& keys) {
  const int nb = columns;
  const Shifts sh = ShiftsFor(nb);
  // Eight words hold the largest block of 32 bytes.
  uint32_t state[8];
  uint32_t next[8];
  LoadState(in, state, nb, keys[0].data());
  // Each inner round does SubBytes, ShiftRows, MixColumns and AddRoundKey as four lookups per
  // column. Row r of column j comes from column (j + c_r) mod nb; with four columns, column 0
  // takes row 1 from column 1, row 2 from column 2 and row 3 from column 3.
  for (int round = 1; round < rounds; ++round) {
    const uint32_t* rk = keys[round].data();
    for (int j = 0; j < nb; ++j) {
      next[j] = kTables.te[0][Byte(state[j], 0)] ^ kTables.te[1][Byte(state[(j + sh.c1) % nb], 1)] ^
                kTables.te[2][Byte(state[(j + sh.c2) % nb], 2)] ^
                kTables.te[3][Byte(state[(j + sh.c3) % nb], 3)] ^ rk[j];
    }
    // A separate next array is needed because each new column reads four old ones, and updating
    // state in place would mix two rounds.
    std::copy(next, next + nb, state);
  }
  // The last round has no MixColumns, so it uses the plain S-box bytes and then the last round
  // key.
  const uint32_t* rk = keys[rounds].data();
  for (int j = 0; j < nb; ++j) {
    uint32_t w = Word(kSbox[Byte(state[j], 0)], kSbox[Byte(state[(j + sh.c1) % nb], 1)],
                      kSbox[Byte(state[(j + sh.c2) % nb], 2)], kSbox[Byte(state[(j + sh.c3) % nb], 3)]);
    StoreWord(w ^ rk[j], out + 4 * j);
  }
}

template <typename Columns>
void Decrypt(const uint8_t* in, uint8_t* out, Columns columns, int rounds, const auto& keys) {
  const int nb = columns;
  const Shifts sh = ShiftsFor(nb);
  // InvShiftRows shifts the other way: with four columns, row 1 of column j is read from column j
  // + 3.
  const int b1 = nb - sh.c1, b2 = nb - sh.c2, b3 = nb - sh.c3;  // InvShiftRows
  uint32_t state[8];
  uint32_t next[8];
  LoadState(in, state, nb, keys[0].data());
  for (int round = 1; round < rounds; ++round) {
    const uint32_t* rk = keys[round].data();
    for (int j = 0; j < nb; ++j) {
      next[j] = kTables.td[0][Byte(state[j], 0)] ^ kTables.td[1][Byte(state[(j + b1) % nb], 1)] ^
                kTables.td[2][Byte(state[(j + b2) % nb], 2)] ^
                kTables.td[3][Byte(state[(j + b3) % nb], 3)] ^ rk[j];
    }
    std::copy(next, next + nb, state);
  }
  const uint32_t* rk = keys[rounds].data();
  for (int j = 0; j < nb; ++j) {
    uint32_t w = Word(kInverseSbox[Byte(state[j], 0)], kInverseSbox[Byte(state[(j + b1) % nb], 1)],
                      kInverseSbox[Byte(state[(j + b2) % nb], 2)],
                      kInverseSbox[Byte(state[(j + b3) % nb], 3)]);
    StoreWord(w ^ rk[j], out + 4 * j);
  }
}

using FourColumns = std::integral_constant<int, 4>;

bool IsValidLength(int length) { return length == 16 || length == 24 || length == 32; }

}  // namespace

CRijndaelCipher::~CRijndaelCipher() = default;

void CRijndaelCipher::SetKey(const uint8_t* key, const uint8_t* chain, int keyLength,
                             int blockLength) {
  if (!key) throw pvl::setup::CipherError("Empty key");
  if (!IsValidLength(keyLength)) throw pvl::setup::CipherError("Incorrect key length");
  if (!IsValidLength(blockLength)) throw pvl::setup::CipherError("Incorrect block length");

  m_keyLength = keyLength;
  m_blockLength = blockLength;
  // The larger length decides: a 16-byte key with a 32-byte block gives 32 / 4 + 6 = 14 rounds.
  m_rounds = std::max(keyLength, blockLength) / 4 + 6;  // 10, 12 or 14
  m_initialChain.fill(0);
  // Only blockLength bytes are copied; the rest stays zero from the fill.
  if (chain) std::memcpy(m_initialChain.data(), chain, static_cast<size_t>(blockLength));
  m_chain = m_initialChain;

  // Key expansion into (rounds + 1) * columns words.
  const int nk = keyLength / 4;
  const int nb = blockLength / 4;
  // A 16-byte key and block need 4 * 11 = 44 words.
  const int total = nb * (m_rounds + 1);
  // Sized for the largest case: 8 * 15 = 120 words.
  uint32_t w[kMaxBlockLength / 4 * (kMaxRounds + 1)];
  for (int i = 0; i < nk; ++i) w[i] = Word(key[4 * i], key[4 * i + 1], key[4 * i + 2], key[4 * i + 3]);
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint32_t temp = w[i - 1];
    // Every nk-th word is rotated left one byte, passed through SubWord and XORed with rcon in its
    // top byte; rcon doubles in the field after each use.
    if (i % nk == 0) {
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t{rcon} << 24);
      rcon = Xtime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      temp = SubWord(temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  for (auto& row : m_encryptKeys) row.fill(0);
  for (auto& row : m_decryptKeys) row.fill(0);
  // Word i belongs to round i / nb, column i % nb.
  for (int i = 0; i < total; ++i) m_encryptKeys[i / nb][i % nb] = w[i];

  // Equivalent inverse cipher: round keys in reverse order, the inner ones
  // passed through InvMixColumns.
  for (int round = 0; round <= m_rounds; ++round) {
    for (int j = 0; j < nb; ++j) {
      uint32_t k = m_encryptKeys[m_rounds - round][j];
      // The outer keys are left unchanged because no InvMixColumns stands next to the first and
      // last AddRoundKey in the equivalent inverse cipher.
      m_decryptKeys[round][j] = (round == 0 || round == m_rounds) ? k : InvMixColumn(k);
    }
  }
  // Set only after every check has passed; a first SetKey that throws leaves block calls failing
  // in RequireKey.
  m_initialised = true;
}

void CRijndaelCipher::RequireKey() const {
  if (!m_initialised) throw pvl::setup::CipherError("Object not Initialized");
}

void CRijndaelCipher::CheckBufferSize(size_t size) const {
  // An empty buffer throws too; with 16-byte blocks, 48 bytes pass and 40 throw.
  if (size == 0 || size % static_cast<size_t>(m_blockLength) != 0)
    throw pvl::setup::CipherError("Data not multiple of Block Size");
}

void CRijndaelCipher::EncryptBlock16(const uint8_t* in, uint8_t* out) const {
  Encrypt(in, out, FourColumns{}, m_rounds, m_encryptKeys);
}

void CRijndaelCipher::DecryptBlock16(const uint8_t* in, uint8_t* out) const {
  Decrypt(in, out, FourColumns{}, m_rounds, m_decryptKeys);
}

void CRijndaelCipher::EncryptBlock(const uint8_t* in, uint8_t* out) const {
  RequireKey();
  // 16-byte blocks take the path with the column count fixed at compile time; other lengths
  // compute their columns at run time.
  if (m_blockLength == 16) return EncryptBlock16(in, out);
  Encrypt(in, out, m_blockLength / 4, m_rounds, m_encryptKeys);
}

void CRijndaelCipher::DecryptBlock(const uint8_t* in, uint8_t* out) const {
  RequireKey();
  if (m_blockLength == 16) return DecryptBlock16(in, out);
  Decrypt(in, out, m_blockLength / 4, m_rounds, m_decryptKeys);
}

void CRijndaelCipher::XorBlock(uint8_t* block, const uint8_t* other) const {
  RequireKey();
  for (int i = 0; i < m_blockLength; ++i) block[i] ^= other[i];
}

void CRijndaelCipher::EncryptBuffer(const uint8_t* in, uint8_t* out, size_t size, int mode) {
  RequireKey();
  CheckBufferSize(size);
  const size_t bl = static_cast<size_t>(m_blockLength);
  uint8_t block[kMaxBlockLength];
  for (size_t at = 0; at < size; at += bl) {
    switch (mode) {
      case CBC:
        // The plaintext is XORed into the chain and the chain encrypted to out. With in equal to
        // out, the input has already been read before out is written. The ciphertext becomes the
        // next chain.
        XorBlock(m_chain.data(), in + at);
        EncryptBlock(m_chain.data(), out + at);
        std::memcpy(m_chain.data(), out + at, bl);
        break;
      case CFB:
        // CFB encrypts the chain and XORs that with the plaintext byte by byte; the ciphertext
        // becomes the chain.
        EncryptBlock(m_chain.data(), block);
        for (size_t i = 0; i < bl; ++i) out[at + i] = in[at + i] ^ block[i];
        std::memcpy(m_chain.data(), out + at, bl);
        break;
      // ECB, and also any mode number other than CBC and CFB.
      default:
        EncryptBlock(in + at, out + at);
        break;
    }
  }
}

void CRijndaelCipher::DecryptBuffer(const uint8_t* in, uint8_t* out, size_t size, int mode) {
  RequireKey();
  CheckBufferSize(size);
  const size_t bl = static_cast<size_t>(m_blockLength);
  uint8_t block[kMaxBlockLength];
  uint8_t input[kMaxBlockLength];  // kept before `out` may overwrite it
  for (size_t at = 0; at < size; at += bl) {
    std::memcpy(input, in + at, bl);
    switch (mode) {
      case CBC:
        // CBC decrypts the saved input and XORs it with the previous chain; the saved ciphertext
        // then becomes the chain, which is why the input copy is needed.
        DecryptBlock(input, out + at);
        XorBlock(out + at, m_chain.data());
        std::memcpy(m_chain.data(), input, bl);
        break;
      case CFB:
        // CFB decryption also runs the forward cipher on the chain.
        EncryptBlock(m_chain.data(), block);
        for (size_t i = 0; i < bl; ++i) out[at + i] = input[i] ^ block[i];
        std::memcpy(m_chain.data(), input, bl);
        break;
      default:
        DecryptBlock(input, out + at);
        break;
    }
  }
}
