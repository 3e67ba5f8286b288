/*
 * Tests CCpuInfo against a made-up processor. Each test fills g_leaves with the registers CPUID
 * would return for chosen leaves, builds a CCpuInfo on FakeCpuid, which answers from that map, and
 * checks the vendor, model name, cache sizes and feature flags it derives. SetProcessor must come
 * first in each case, because it clears the map and the fault flag before SetBrand and single-leaf
 * assignments add to it. The map and g_fault are shared by every test, so each test rebuilds them
 * instead of relying on earlier state. Only the last test runs the real instruction, and only on
 * x86-64.
 */
#include "common/cpu_info.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <map>

namespace {

// The answers of a made-up processor, leaf by leaf; a sub-leaf other than 0
// is keyed as Sub(leaf, subleaf).
std::map<uint64_t, std::array<uint32_t, 4>> g_leaves;
// When set, every FakeCpuid call fails, which CCpuInfo treats as a processor without CPUID.
bool g_fault = false;

// Subleaf 0 gives the bare leaf as key, so g_leaves[2] and Sub(2, 0) are one entry; Sub(4, 3) puts
// 3 in the high 32 bits.
uint64_t Sub(uint32_t leaf, uint32_t subleaf) { return leaf | (uint64_t{subleaf} << 32); }

bool FakeCpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
  if (g_fault) return false;
  const auto it = g_leaves.find(Sub(leaf, subleaf));
  if (it == g_leaves.end()) return true;  // zeros, as for a leaf beyond the maximum
  // Copies all four 32-bit registers, in the eax, ebx, ecx, edx order that every array here uses.
  std::memcpy(regs, it->second.data(), 16);
  return true;
}

// Leaf 0 with a 12-character vendor and leaf 1 with a signature.
void SetProcessor(const char* vendor, uint32_t family, uint32_t model, uint32_t edx = 0) {
  g_leaves.clear();
  g_fault = false;
  uint32_t b, d, c;
  // CPUID returns the vendor in ebx, edx, ecx, in that order, so characters 4..7 go to d and 8..11
  // go to c, and the entry is stored as {eax, ebx, ecx, edx} = {2, b, c, d}.
  std::memcpy(&b, vendor, 4);
  std::memcpy(&d, vendor + 4, 4);
  std::memcpy(&c, vendor + 8, 4);
  // A maximum basic leaf of 2 keeps leaf 4 out of reach, so the leaf-2 descriptors are the only
  // basic cache source unless a test raises it.
  g_leaves[0] = {2, b, c, d};
  // Stepping is always 3; family 6, model 8 gives eax 0x683.
  g_leaves[1] = {(family << 8) | (model << 4) | 3, 0, 0, edx};
}

void SetBrand(const char* brand48) {
  // A maximum extended leaf of 0x80000008 covers the three brand leaves; tests that need a lower
  // maximum overwrite this entry afterwards.
  g_leaves[0x80000000u] = {0x80000008u, 0, 0, 0};
  for (uint32_t i = 0; i < 3; ++i) {
    std::array<uint32_t, 4> r{};
    // Each brand leaf carries the next 16 of the 48 bytes.
    std::memcpy(r.data(), brand48 + 16 * i, 16);
    g_leaves[0x80000002u + i] = r;
  }
}

TEST(CpuInfo, VendorsAndManufacturers) {
  const struct {
    const char* vendor;
    int number;
    const char* maker;
  } cases[] = {{"AMD ISBETTER", 0, "Advanced Micro Devices"},
               {"GenuineIntel", 1, "Intel Corporation"},
               {"TransmetaCPU", 8, "Transmeta"},
               {"SomethingNew", 9, "Unknown Manufacturer"}};
  for (const auto& c : cases) {
    SetProcessor(c.vendor, 6, 1);
    CCpuInfo cpu(FakeCpuid);
    EXPECT_EQ(cpu.GetVendorString(), c.vendor);
    // The numbers are CCpuInfo's own vendor codes; an unknown vendor string still comes back as
    // given while the maker falls back to the unknown name.
    EXPECT_EQ(cpu.GetVendor(), c.number);
    EXPECT_EQ(cpu.GetManufacturerName(), c.maker);
  }
  SetProcessor("GenuineIntel", 6, 8);
  CCpuInfo cpu(FakeCpuid);
  EXPECT_EQ(cpu.GetFamilyId(), "6");
  EXPECT_EQ(cpu.GetModelId(), "8");
  EXPECT_EQ(cpu.GetSteppingCode(), "3");
  // With no brand leaves, family 6 model 8 is named from CCpuInfo's table; the trailing blank is
  // part of the expected text.
  EXPECT_EQ(cpu.GetModelName(), "Pentium\u00ae III (0.18 \u00b5m) With 256 KB On-Die L2 Cache ");
}

TEST(CpuInfo, NoCpuidLeavesEverythingUnknown) {
  SetProcessor("GenuineIntel", 6, 8);
  // Set after SetProcessor, so the leaves exist but every query fails; each getter must report -1
  // or false instead of using the map.
  g_fault = true;
  CCpuInfo cpu(FakeCpuid);
  EXPECT_FALSE(cpu.HasCpuid());
  EXPECT_EQ(cpu.GetVendor(), -1);
  EXPECT_EQ(cpu.GetFamilyId(), "-1");
  EXPECT_EQ(cpu.GetClockSpeed(), -1);
  EXPECT_EQ(cpu.GetCacheSize(CCpuInfo::kL1Cache), -1);
  // Even asking for all 32 bits gives false, since nothing was detected.
  EXPECT_FALSE(cpu.HasFeatures(0xFFFFFFFFu));
}

TEST(CpuInfo, CacheDescriptors) {
  const struct {
    std::array<uint32_t, 4> leaf2;
    int l1, l2, l3;
  } cases[] = {
      {{0x0A060001u, 0, 0, 0}, 16, -1, -1},          // 8 KB instruction + 8 KB data
      {{0x00004001u, 0, 0, 0}, -1, 0, -1},           // no L2 or L3
      {{0x00414001u, 0, 0, 0}, -1, 128, -1},         // 0x41 after 0x40
      {{0x00002C01u, 0, 0x00000006u, 0}, -1, -1, -1},  // 0x2C stops before anything is kept
      {{0x00700001u, 0x8D, 0, 0x50u}, 12, -1, 3072},  // trace cache, L3 and a TLB
  };
  for (const auto& c : cases) {
    SetProcessor("GenuineIntel", 6, 8);
    // Set after SetProcessor so each case starts from a fresh map; there are no extended leaves,
    // so these descriptors are the only cache source.
    g_leaves[2] = c.leaf2;
    CCpuInfo cpu(FakeCpuid);
    EXPECT_EQ(cpu.GetCacheSize(CCpuInfo::kL1Cache), c.l1) << std::hex << c.leaf2[0];
    EXPECT_EQ(cpu.GetCacheSize(CCpuInfo::kL2Cache), c.l2) << std::hex << c.leaf2[0];
    EXPECT_EQ(cpu.GetCacheSize(CCpuInfo::kL3Cache), c.l3) << std::hex << c.leaf2[0];
    EXPECT_EQ(cpu.HasFeatures(CCpuInfo::kL1Known), c.l1 != -1);
  }
  // Uses the last case's leaves; 0x1234 is not one of the cache levels, so the answer is -1.
  EXPECT_EQ(CCpuInfo(FakeCpuid).GetCacheSize(0x1234), -1);
}

TEST(CpuInfo, ExtendedCacheLeavesWinOverDescriptors) {
  SetProcessor("AuthenticAMD", 6, 8);
  g_leaves[0x80000000u] = {0x80000006u, 0, 0, 0};
  // L1 data size (ecx) and instruction size (edx) sit in bits 31..24 in KB, so 64 + 64 gives the
  // 128 below.
  g_leaves[0x80000005u] = {0, 0, 64u << 24, 64u << 24};
  // L2 size in KB sits in bits 31..16 of ecx; edx is 0, so L3 stays unknown.
  g_leaves[0x80000006u] = {0, 0, 512u << 16, 0};
  g_leaves[2] = {0x00004001u, 0, 0, 0};
  CCpuInfo cpu(FakeCpuid);
  EXPECT_EQ(cpu.GetCacheSize(CCpuInfo::kL1Cache), 128);
  EXPECT_EQ(cpu.GetCacheSize(CCpuInfo::kL2Cache), 512);
  EXPECT_EQ(cpu.GetCacheSize(CCpuInfo::kL3Cache), -1);
}

TEST(CpuInfo, BrandStringLeadingBlanksOnlyTrimmedForIntel) {
  char brand[49] = {};
  // "%-48s" left-aligns and pads with blanks to exactly 48 characters for SetBrand; the 49th byte
  // holds the terminator.
  std::snprintf(brand, sizeof brand, "%-48s", "   Fast Chip");
  SetProcessor("GenuineIntel", 15, 2);
  SetBrand(brand);
  EXPECT_EQ(CCpuInfo(FakeCpuid).GetModelName().substr(0, 9), "Fast Chip");
  SetProcessor("AuthenticAMD", 15, 2);
  SetBrand(brand);
  // For AMD the three leading blanks stay.
  EXPECT_EQ(CCpuInfo(FakeCpuid).GetModelName().substr(0, 12), "   Fast Chip");
  // An Intel family 6 names itself by its brand string when it has one...
  SetProcessor("GenuineIntel", 6, 5);
  SetBrand(brand);
  EXPECT_EQ(CCpuInfo(FakeCpuid).GetModelName().substr(0, 9), "Fast Chip");
  // ...and from the table when it has no extended leaves: such a processor
  // answers leaf 0x80000000 with the data of its highest basic leaf.
  SetProcessor("GenuineIntel", 6, 5);
  SetBrand(brand);
  // A maximum extended leaf below 0x80000000 means no extended leaves, so the brand string is
  // ignored and family 6 model 5 is named from the table.
  g_leaves[0x80000000u] = {2, 0, 0, 0};
  EXPECT_EQ(CCpuInfo(FakeCpuid).GetModelName(), "Pentium\u00ae II (0.25 \u00b5m)");
}

// A current Intel processor: family 6, a brand string, no leaf-0x80000005
// sizes, leaf 2 pointing on to leaf 4, and the deterministic cache leaf.
TEST(CpuInfo, ModernIntelUsesBrandStringAndDeterministicCacheLeaf) {
  char brand[49] = {};
  std::snprintf(brand, sizeof brand, "%-48s", "Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz");
  SetProcessor("GenuineIntel", 6, 14);
  // Raising the maximum basic leaf to 0x16 brings leaf 4 into reach.
  g_leaves[0][0] = 0x16;
  SetBrand(brand);
  g_leaves[2] = {0x00FEFF01u, 0, 0, 0};
  // Bits 31..16 of ecx give a 256 KB L2, which leaf 4 overrides while it is reachable.
  g_leaves[0x80000006u] = {0, 0, (256u << 16) | 64u, 0};
  const auto cache = [](uint32_t type, uint32_t level, uint32_t ways, uint32_t sets) {
    // Leaf-4 layout: type in bits 4..0 and level in bits 7..5 of eax, ways minus 1 in bits 31..22
    // and line size minus 1 in ebx, sets minus 1 in ecx; size is ways x line x sets, e.g. 12 x 64
    // x 64 = 49152 bytes = 48 KB.
    return std::array<uint32_t, 4>{type | (level << 5), ((ways - 1) << 22) | 63u, sets - 1, 0};
  };
  g_leaves[Sub(4, 0)] = cache(1, 1, 12, 64);      // 48 KB data
  g_leaves[Sub(4, 1)] = cache(2, 1, 8, 64);       // 32 KB instructions
  g_leaves[Sub(4, 2)] = cache(3, 2, 20, 1024);    // 1.25 MB
  g_leaves[Sub(4, 3)] = cache(3, 3, 12, 16384);   // 12 MB
  CCpuInfo cpu(FakeCpuid);
  EXPECT_EQ(cpu.GetModelName().substr(0, 40), "Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz");
  // L1 adds data and instruction caches: 48 + 32 = 80 KB.
  EXPECT_EQ(cpu.GetCacheSize(CCpuInfo::kL1Cache), 80);
  // 20 x 64 x 1024 bytes = 1280 KB; L3 below is 12 x 64 x 16384 bytes = 12288 KB.
  EXPECT_EQ(cpu.GetCacheSize(CCpuInfo::kL2Cache), 1280);
  EXPECT_EQ(cpu.GetCacheSize(CCpuInfo::kL3Cache), 12288);
  EXPECT_TRUE(cpu.HasFeatures(CCpuInfo::kL3Known));

  // Without leaf 4 the extended leaf still gives L2; its empty L1 field
  // stays unknown instead of reading 0.
  g_leaves[0][0] = 2;
  CCpuInfo older(FakeCpuid);
  EXPECT_EQ(older.GetCacheSize(CCpuInfo::kL1Cache), -1);
  EXPECT_EQ(older.GetCacheSize(CCpuInfo::kL2Cache), 256);
  EXPECT_EQ(older.GetCacheSize(CCpuInfo::kL3Cache), -1);
}

TEST(CpuInfo, AmdL3FromExtendedLeaf) {
  SetProcessor("AuthenticAMD", 15, 1);
  g_leaves[0x80000000u] = {0x80000008u, 0, 0, 0};
  // 32 KB data plus 32 KB instruction gives 64.
  g_leaves[0x80000005u] = {0, 0, 32u << 24, 32u << 24};
  // L3 size sits in bits 31..18 of edx in 512 KB units: 32 x 512 = 16384 KB.
  g_leaves[0x80000006u] = {0, 0, 512u << 16, 32u << 18};  // 32 x 512 KB
  CCpuInfo cpu(FakeCpuid);
  EXPECT_EQ(cpu.GetCacheSize(CCpuInfo::kL1Cache), 64);
  EXPECT_EQ(cpu.GetCacheSize(CCpuInfo::kL2Cache), 512);
  EXPECT_EQ(cpu.GetCacheSize(CCpuInfo::kL3Cache), 16384);
}

TEST(CpuInfo, FeaturesHyperThreadingSerialAndExtendedFlags) {
  // Standard leaf-1 edx bits: 23 MMX, 25 SSE, 28 hyper-threading, 18 serial number, 9 local APIC;
  // bit 4, the time-stamp counter, stays clear.
  const uint32_t edx = (1u << 23) | (1u << 25) | (1u << 9) | (1u << 28) | (1u << 18);
  SetProcessor("GenuineIntel", 6, 8, edx);
  // ebx holds APIC id 7 in bits 31..24 and a logical processor count of 2 in bits 23..16.
  g_leaves[1][1] = (7u << 24) | (2u << 16);
  // Leaf 3's ebx, ecx and edx form the serial expected below, each split into two lowercase groups
  // of four hex digits.
  g_leaves[3] = {0, 0x01020304u, 0x05060708u, 0x090A0B0Cu};
  CCpuInfo intel(FakeCpuid);
  EXPECT_TRUE(intel.HasFeatures(CCpuInfo::kMmx));
  // SSE is set and 3DNow is not, yet this holds, so HasFeatures answers whether any of the given
  // bits is present; the next line is false because neither is.
  EXPECT_TRUE(intel.HasFeatures(CCpuInfo::kSse | CCpuInfo::k3dNow));
  EXPECT_FALSE(intel.HasFeatures(CCpuInfo::kSse2 | CCpuInfo::k3dNow));
  EXPECT_TRUE(intel.HasHyperThreading());
  EXPECT_EQ(intel.GetLogicalProcessorsPerPackage(), 2);
  EXPECT_EQ(intel.GetApicId(), 7);
  EXPECT_EQ(intel.GetSerialNumber(), "0102-0304-0506-0708-090a-0b0c");
  EXPECT_EQ(intel.GetClockSpeed(), -1);  // no time-stamp counter

  SetProcessor("AuthenticAMD", 6, 8, edx);
  g_leaves[0x80000000u] = {0x80000007u, 0, 0, 0};
  g_leaves[0x80000001u] = {0, 0, 0, (1u << 31) | (1u << 22) | (1u << 19)};
  // edx 0x5 sets bits 0 and 2, read as temperature diode and voltage id, but not bit 1, frequency
  // id.
  g_leaves[0x80000007u] = {0, 0, 0, 0x5};
  CCpuInfo amd(FakeCpuid);
  // Bit 28 and the count are set as for Intel, but with an AMD vendor neither hyper-threading nor
  // a count is reported.
  EXPECT_FALSE(amd.HasHyperThreading());
  EXPECT_EQ(amd.GetLogicalProcessorsPerPackage(), -1);
  EXPECT_TRUE(amd.HasFeatures(CCpuInfo::k3dNow));
  EXPECT_TRUE(amd.HasFeatures(CCpuInfo::kMmxExtensions));
  EXPECT_TRUE(amd.HasFeatures(CCpuInfo::kExtendedBit22));
  EXPECT_FALSE(amd.HasFeatures(CCpuInfo::kTemperatureDiode));  // not detected on construction
  amd.DetectPowerManagement();
  EXPECT_TRUE(amd.HasFeatures(CCpuInfo::kTemperatureDiode));
  EXPECT_TRUE(amd.HasFeatures(CCpuInfo::kVoltageId));
  EXPECT_FALSE(amd.HasFeatures(CCpuInfo::kFrequencyId));
}

#if defined(__x86_64__)
TEST(CpuInfo, ThisProcessorIsIdentifiedAndClocked) {
  // Default construction runs the real CPUID instead of FakeCpuid.
  CCpuInfo cpu;
  EXPECT_TRUE(cpu.HasCpuid());
  EXPECT_EQ(cpu.GetVendorString().size(), 12u);
  EXPECT_TRUE(cpu.HasFeatures(CCpuInfo::kSse2));
  EXPECT_GT(cpu.GetClockSpeed(), 0);
  // Every x86-64 processor has a brand string.
  EXPECT_NE(cpu.GetModelName().find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(cpu.GetModelName().find("Unknown"), std::string::npos);
}
#endif

}  // namespace
