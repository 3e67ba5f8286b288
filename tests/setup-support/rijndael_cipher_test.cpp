/*
 * Checks CRijndaelCipher: single blocks against published answers for 16-, 24- and 32-byte keys
 * and blocks, and buffer chaining in ECB, CBC and CFB. It also round-trips wide blocks in place
 * and checks the CipherError messages. SetKey takes the key, an initial chain and both lengths,
 * and must come before any buffer call. The chain carries from one buffer call to the next.
 */
#include "setup-support/rijndael_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads pairs of hex digits; an odd last digit is ignored.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Lower case, to match the vectors below.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

struct KnownAnswer {
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 appendix B and C, and Gladman's published values for the 24- and
// 32-byte blocks of the Rijndael proposal.
const KnownAnswer kKnownAnswers[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e03707344a4093822299f31d",
     "b24d275489e82bb8f7375e0d5fcdb1f481757c538b65148a"},
    {"2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d",
     "725ae43b5f3161de806a7c93e0bca93c967ec1ae1b71e1cf"},
    {"2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d",
     "0ebacf199e3315c2e34b24fcc7c46ef4388aa475d66c194c"},
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "7d15479076b69a46ffb3b3beae97ad8313f622f67fedb487de9f06b9ed9c8f19"},
    {"2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "5d7101727bb25781bf6715b0e6955282b9610e23a43c2eb062699f0ebf5887b2"},
    {"2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a"},
};

TEST(RijndaelCipher, MatchesPublishedVectorsForEveryKeyAndBlockLength) {
  for (const KnownAnswer& v : kKnownAnswers) {
    std::vector<uint8_t> key = Bytes(v.key), plain = Bytes(v.plain);
    CRijndaelCipher cipher;
    cipher.SetKey(key.data(), nullptr, static_cast<int>(key.size()), static_cast<int>(plain.size()));
    // Rounds are max(key, block bytes) / 4 + 6: a 16-byte key with a 32-byte block gives 32 / 4 +
    // 6 = 14.
    EXPECT_EQ(cipher.Rounds(), static_cast<int>(std::max(key.size(), plain.size())) / 4 + 6);

    std::vector<uint8_t> out(plain.size());
    cipher.EncryptBlock(plain.data(), out.data());
    EXPECT_EQ(Hex(out), v.cipher) << "key " << v.key << " block " << plain.size();
    // The same buffer serves as input and output.
    cipher.DecryptBlock(out.data(), out.data());  // in place
    EXPECT_EQ(Hex(out), v.plain) << "key " << v.key << " block " << plain.size();
  }
}

// NIST SP 800-38A, AES-128, the first two blocks of F.1.1, F.2.1 and F.3.13.
TEST(RijndaelCipher, ChainsBuffersInEcbCbcAndCfbModes) {
  const auto key = Bytes("2b7e151628aed2a6abf7158809cf4f3c");
  const auto iv = Bytes("000102030405060708090a0b0c0d0e0f");
  const auto plain = Bytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  struct {
    int mode;
    const char* cipher;
  } cases[] = {
      {CRijndaelCipher::ECB, "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"},
      {CRijndaelCipher::CBC, "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
      {CRijndaelCipher::CFB, "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"},
      {7, "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"},  // unknown: ECB
  };
  for (const auto& c : cases) {
    CRijndaelCipher enc;
    // Each cipher is keyed afresh, so its chain starts at the initial vector.
    enc.SetKey(key.data(), iv.data(), 16, 16);
    std::vector<uint8_t> out(plain.size());
    // Two calls of one block each: the chain carries over between them.
    enc.EncryptBuffer(plain.data(), out.data(), 16, c.mode);
    enc.EncryptBuffer(plain.data() + 16, out.data() + 16, 16, c.mode);
    EXPECT_EQ(Hex(out), c.cipher) << "mode " << c.mode;

    CRijndaelCipher dec;
    dec.SetKey(key.data(), iv.data(), 16, 16);
    // One 32-byte call must undo two 16-byte calls, so chaining across calls equals chaining
    // within one.
    dec.DecryptBuffer(out.data(), out.data(), out.size(), c.mode);  // one call, in place
    EXPECT_EQ(out, plain) << "mode " << c.mode;
  }
}

TEST(RijndaelCipher, WideBlocksRoundTripInEveryModeInPlace) {
  std::vector<uint8_t> key(32), chain(32), data(96);
  // Bytes i * 7 + 3, taken modulo 256.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  for (size_t i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i), chain[i] = static_cast<uint8_t>(255 - i);
  for (int block : {24, 32}) {
    for (int mode : {0, 1, 2}) {
      CRijndaelCipher enc, dec;
      // A 24-byte key with 24- and 32-byte blocks gives 12 and 14 rounds; each buffer is three
      // blocks long.
      enc.SetKey(key.data(), chain.data(), 24, block);
      dec.SetKey(key.data(), chain.data(), 24, block);
      std::vector<uint8_t> buffer(data.begin(), data.begin() + 3 * block);
      enc.EncryptBuffer(buffer.data(), buffer.data(), buffer.size(), mode);
      // Guards against a mode that leaves the data unchanged, which would make the round trip pass
      // trivially.
      EXPECT_NE(buffer, std::vector<uint8_t>(data.begin(), data.begin() + 3 * block));
      dec.DecryptBuffer(buffer.data(), buffer.data(), buffer.size(), mode);
      EXPECT_EQ(buffer, std::vector<uint8_t>(data.begin(), data.begin() + 3 * block))
          << "block " << block << " mode " << mode;
    }
  }
}

TEST(RijndaelCipher, RefusesBadKeysBuffersAndUseBeforeAKey) {
  // Returns the CipherError message, or "(no error)" when nothing is thrown; other exceptions pass
  // through.
  auto message = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const pvl::setup::CipherError& e) {
      return e.what();
    }
    return "(no error)";
  };
  uint8_t key[32] = {};
  uint8_t data[48] = {};
  CRijndaelCipher fresh;
  EXPECT_EQ(message([&] { fresh.SetKey(nullptr, nullptr, 16, 16); }), "Empty key");
  // 20 is none of the allowed key lengths 16, 24 and 32.
  EXPECT_EQ(message([&] { fresh.SetKey(key, nullptr, 20, 16); }), "Incorrect key length");
  EXPECT_EQ(message([&] { fresh.SetKey(key, nullptr, 16, 8); }), "Incorrect block length");
  // The failed SetKey calls above leave the object without a key, so buffer and XorBlock calls
  // still refuse.
  EXPECT_EQ(message([&] { fresh.EncryptBuffer(data, data, 16); }), "Object not Initialized");
  EXPECT_EQ(message([&] { fresh.DecryptBuffer(data, data, 16); }), "Object not Initialized");
  EXPECT_EQ(message([&] { fresh.XorBlock(data, data + 16); }), "Object not Initialized");

  CRijndaelCipher keyed;
  keyed.SetKey(key, nullptr, 16, 24);
  // A length of 0 counts as not a multiple, and 32 is not a multiple of the 24-byte block; 48, two
  // blocks, passes.
  EXPECT_EQ(message([&] { keyed.EncryptBuffer(data, data, 0); }), "Data not multiple of Block Size");
  EXPECT_EQ(message([&] { keyed.DecryptBuffer(data, data, 32); }), "Data not multiple of Block Size");
  EXPECT_EQ(message([&] { keyed.EncryptBuffer(data, data, 48); }), "(no error)");
}

}  // namespace
