/*
 * Reads the processor's vendor, family, model, features, cache sizes and name through a CPUID
 * function that a caller can replace, and estimates the clock speed with the time-stamp counter.
 * The constructor does all the work once, in an order the steps rely on: vendor number and
 * family/model from leaves 0 and 1 come first, because the extended-leaf gate and the name tables
 * branch on them. Cache sizes come from the extended leaves, or failing that from the leaf-2
 * descriptors, and are then replaced by any deterministic cache leaf that reports them. The
 * getters only read stored fields, and -1 means a cache size is unknown.
 */
#include "common/cpu_info.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/win/local_time.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define PVL_HAVE_X86 1
#endif

namespace pvl {

// Runs the instruction with the sub-leaf in ECX and stores EAX, EBX, ECX and EDX in that order.
// Off x86 it reports failure, so CCpuInfo's detection steps do not run.
bool HardwareCpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
#ifdef PVL_HAVE_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(leaf, subleaf, a, b, c, d);
  regs[0] = a, regs[1] = b, regs[2] = c, regs[3] = d;
  return true;
#else
  (void)leaf;
  (void)subleaf;
  (void)regs;
  return false;
#endif
}

}  // namespace pvl

namespace {

// Off x86 the counter reads 0, so CountCycles measures 0 cycles there.
uint64_t ReadTimeStampCounter() {
#ifdef PVL_HAVE_X86
  return __rdtsc();
#else
  return 0;
#endif
}

bool Bit(uint32_t value, int bit) { return ((value >> bit) & 1u) != 0; }

struct VendorEntry {
  const char* id;
  int number;
};
// Each id is matched whole against the 12-character vendor text. Two ids may share one number, and
// DetectVendor gives 9 to any text not listed.
constexpr VendorEntry kVendors[] = {
    {"AuthenticAMD", 0}, {"AMD ISBETTER", 0}, {"GenuineIntel", 1}, {"Geode By NSC", 2},
    {"UMC UMC UMC ", 3}, {"CyrixInstead", 4}, {"NexGenDriven", 5}, {"CentaurHauls", 6},
    {"RiseRiseRise", 7}, {"GenuineTMx86", 8}, {"TransmetaCPU", 8},
};

// Cache levels of the leaf-2 descriptors and their sizes (KB; the trace
// cache in thousands of micro-operations).
enum class CacheKind { kL1Instruction, kL1Data, kTrace, kL2, kL3, kNoL2L3, kTlb };
// Built once, on first use. A descriptor missing from this map stops the decoding; the TLB entries
// are listed so that they are passed over instead of stopping it.
const std::map<uint8_t, std::pair<CacheKind, int>>& Descriptors() {
  using K = CacheKind;
  static const std::map<uint8_t, std::pair<CacheKind, int>> table = {
      {0x06, {K::kL1Instruction, 8}}, {0x08, {K::kL1Instruction, 16}},
      {0x15, {K::kL1Instruction, 16}}, {0x77, {K::kL1Instruction, 16}},
      {0x0A, {K::kL1Data, 8}},  {0x0C, {K::kL1Data, 16}}, {0x10, {K::kL1Data, 16}},
      {0x66, {K::kL1Data, 8}},  {0x67, {K::kL1Data, 16}}, {0x68, {K::kL1Data, 32}},
      {0x70, {K::kTrace, 12}},  {0x71, {K::kTrace, 16}},  {0x72, {K::kTrace, 32}},
      {0x1A, {K::kL2, 96}},     {0x39, {K::kL2, 128}},    {0x3C, {K::kL2, 256}},
      {0x41, {K::kL2, 128}},    {0x42, {K::kL2, 256}},    {0x43, {K::kL2, 512}},
      {0x44, {K::kL2, 1024}},   {0x45, {K::kL2, 2048}},   {0x79, {K::kL2, 128}},
      {0x7A, {K::kL2, 256}},    {0x7B, {K::kL2, 512}},    {0x7C, {K::kL2, 1024}},
      {0x7E, {K::kL2, 256}},    {0x81, {K::kL2, 128}},    {0x82, {K::kL2, 256}},
      {0x83, {K::kL2, 512}},    {0x84, {K::kL2, 1024}},   {0x85, {K::kL2, 2048}},
      {0x22, {K::kL3, 512}},    {0x23, {K::kL3, 1024}},   {0x25, {K::kL3, 2048}},
      {0x29, {K::kL3, 4096}},   {0x88, {K::kL3, 2048}},   {0x89, {K::kL3, 4096}},
      {0x8A, {K::kL3, 8192}},   {0x8D, {K::kL3, 3072}},   {0x40, {K::kNoL2L3, 0}},
      {0x01, {K::kTlb, 0}},     {0x02, {K::kTlb, 0}},     {0x03, {K::kTlb, 0}},
      {0x04, {K::kTlb, 0}},     {0x50, {K::kTlb, 0}},     {0x51, {K::kTlb, 0}},
      {0x52, {K::kTlb, 0}},     {0x5B, {K::kTlb, 0}},     {0x5C, {K::kTlb, 0}},
      {0x5D, {K::kTlb, 0}},     {0x90, {K::kTlb, 0}},     {0x96, {K::kTlb, 0}},
      {0x9B, {K::kTlb, 0}},
  };
  return table;
}

// A linear search of a short key list; returns `otherwise` when no key equals `key`.
const char* Pick(int key, std::initializer_list<std::pair<int, const char*>> names,
                 const char* otherwise) {
  for (const auto& [k, name] : names) {
    if (k == key) return name;
  }
  return otherwise;
}

}  // namespace

// Returns the counter difference around the call, or all ones when the function throws.
uint64_t CClockCounter::CountCycles(void (*function)(int), int argument) {
  const uint64_t before = ReadTimeStampCounter();
  try {
    function(argument);
  } catch (...) {
    return ~uint64_t{0};
  }
  return ReadTimeStampCounter() - before;
}

// Spins on the performance counter for the whole span. With a frequency of 10,000,000 and 50 ms it
// waits 10,000 × 50 = 500,000 ticks. Unsigned subtraction keeps the test right across a counter
// wrap, and a frequency of 0 returns at once.
void CClockCounter::BusyWaitMilliseconds(int milliseconds) {
  const uint64_t frequency = pvl::win::QueryPerformanceFrequency();
  if (frequency == 0) return;
  const uint64_t ticks = frequency / 1000 * static_cast<uint64_t>(milliseconds);
  const uint64_t start = pvl::win::QueryPerformanceCounter();
  while (pvl::win::QueryPerformanceCounter() - start < ticks) {
  }
}

// Makes the same counter calls that BusyWaitMilliseconds makes, without waiting, so its cycle
// count is the call cost to subtract. The volatile sink keeps the reads from being dropped, and
// the unnamed int is there only to fit CountCycles.
void CClockCounter::TimingOverhead(int) {
  volatile uint64_t sink = pvl::win::QueryPerformanceFrequency();
  sink = pvl::win::QueryPerformanceCounter();
  sink = pvl::win::QueryPerformanceCounter() - sink;
  (void)sink;
}

CCpuInfo::CCpuInfo() : CCpuInfo(pvl::HardwareCpuid) {}

CCpuInfo::CCpuInfo(pvl::CpuidFunction cpuid) : cpuid_(cpuid) {
  // Without a working leaf 0, none of the detection steps below run.
  if (!IsCpuidAvailable()) return;
  // Vendor and family/model are read first because DetectFeatures, IsExtendedLeafSupported and
  // DetectModelName branch on them.
  DetectVendor();
  DetectFeatures();
  // The clock is measured only when leaf 1 reports a time-stamp counter.
  if (tsc_) MeasureClockWithCounter();
  // Descriptor decoding runs only when the extended leaves report neither an L1 nor an L2 size.
  if (!DetectExtendedCache()) DecodeCacheDescriptors();
  // The deterministic cache leaves describe every level exactly, where the
  // processor offers them (Intel's leaf 4, AMD's leaf 0x8000001D).
  if (maxBasicLeaf_ >= 4) DetectDeterministicCache(4);
  // The second deterministic leaf is read only for vendor number 0, and only when ECX bit 22 of
  // leaf 0x80000001 is set, which the code takes as the gate for leaf 0x8000001D.
  if (vendor_ == 0 && IsExtendedLeafSupported(0x8000001Du)) {
    uint32_t r[4];
    if (Cpuid(0x80000001u, r) && Bit(r[2], 22)) DetectDeterministicCache(0x8000001Du);
  }
  // A brand string, even an empty one, takes precedence over the table names.
  if (!DetectBrandString()) DetectModelName();
  DetectExtendedFeatures();
  // Relies on serial_, which DetectFeatures sets.
  GetSerialNumberText();
}

// Zeroes the registers first, so a missing or failing function leaves all four at 0 and what the
// caller reads stays defined.
bool CCpuInfo::Cpuid(uint32_t leaf, uint32_t regs[4], uint32_t subleaf) const {
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
  return cpuid_ != nullptr && cpuid_(leaf, subleaf, regs);
}

bool CCpuInfo::IsCpuidAvailable() {
  uint32_t r[4];
  // Leaf 0 returns the highest basic leaf in EAX.
  cpuidAvailable_ = Cpuid(0, r);
  if (cpuidAvailable_) maxBasicLeaf_ = r[0];
  return cpuidAvailable_;
}

void CCpuInfo::DetectVendor() {
  uint32_t r[4];
  Cpuid(0, r);
  // The 12 vendor characters come from EBX, EDX and ECX, in that order; the 13th byte stays 0 as
  // the terminator.
  char id[13] = {};
  std::memcpy(id, &r[1], 4);
  std::memcpy(id + 4, &r[3], 4);
  std::memcpy(id + 8, &r[2], 4);
  vendorString_ = id;
  vendor_ = 9;
  for (const VendorEntry& v : kVendors) {
    if (vendorString_ == v.id) {
      vendor_ = v.number;
      break;
    }
  }
  Cpuid(1, r);
  const uint32_t eax = r[0];
  // Splits leaf 1's EAX into fields. For example, 0x000306A9 gives stepping 9, model 10, family 6,
  // type 0, extended model 3 and extended family 0.
  type_ = static_cast<int>((eax >> 12) & 0xF);
  family_ = static_cast<int>((eax >> 8) & 0xF);
  model_ = static_cast<int>((eax >> 4) & 0xF);
  stepping_ = static_cast<int>(eax & 0xF);
  extendedFamily_ = static_cast<int>((eax >> 20) & 0xFF);
  extendedModel_ = static_cast<int>((eax >> 16) & 0xF);
}

void CCpuInfo::DetectFeatures() {
  uint32_t r[4];
  // Each feature flag is one bit of leaf 1's EDX; a failed call leaves the flags as they were.
  if (!Cpuid(1, r)) return;
  const uint32_t edx = r[3];
  fpu_ = Bit(edx, 0);
  tsc_ = Bit(edx, 4);
  apic_ = Bit(edx, 9);
  mtrr_ = Bit(edx, 12);
  cmov_ = Bit(edx, 15);
  serial_ = Bit(edx, 18);
  acpi_ = Bit(edx, 22);
  mmx_ = Bit(edx, 23);
  sse_ = Bit(edx, 25);
  sse2_ = Bit(edx, 26);
  thermalMonitor_ = Bit(edx, 29);
  ia64_ = Bit(edx, 30);
  // Every x86-64 system saves the SSE state, so a reported SSE is usable;
  // elsewhere nothing is reported at all.
  sseUsable_ = sse_;
  // Only for vendor number 1: EBX bits 16-23 give the logical processor count, and bits 24-31 the
  // initial APIC identifier.
  if (vendor_ == 1) {
    hyperThreading_ = Bit(edx, 28);
    logicalProcessors_ = hyperThreading_ ? static_cast<int>((r[1] >> 16) & 0xFF) : 1;
    if (hyperThreading_ && apic_) apicId_ = static_cast<int>(r[1] >> 24);
  }
}

void CCpuInfo::MeasureClockWithCounter() {
  // Counts the cycles of a 50 ms busy wait, less the cycles of the timing calls alone; a result
  // not above that overhead counts as 0.
  const uint64_t c1 = CClockCounter::CountCycles(CClockCounter::BusyWaitMilliseconds, 50);
  const uint64_t c2 = CClockCounter::CountCycles(CClockCounter::TimingOverhead, 50);
  const uint64_t cycles = c1 > c2 ? c1 - c2 : 0;
  // Reduces cycles per 50 ms to cycles per microsecond, that is MHz. For example, 150,000,000
  // cycles give 150,000,000 / 50 / 1000 = 3000.
  clock_ = std::make_unique<CClockCounter>(static_cast<int64_t>(cycles / 50 / 1000));
}

bool CCpuInfo::IsExtendedLeafSupported(uint32_t leaf) const {
  const int f = family_, m = model_;
  // For each listed vendor, processors below a family/model threshold are taken to have no
  // extended leaves, without asking; other vendors go straight to the CPUID test.
  switch (vendor_) {
    case 0:
      if (f < 5 || (f == 5 && m < 6)) return false;
      break;
    case 4:
      if (f < 5 || (f == 5 && m < 4) || (f == 6 && m < 5)) return false;
      break;
    case 6:
      if (f < 5 || (f == 5 && m < 8)) return false;
      break;
    case 8:
      if (f < 5) return false;
      break;
    default:
      break;
  }
  // A processor without extended leaves answers leaf 0x80000000 with the
  // data of a basic leaf, whose EAX lacks the top bit.
  uint32_t r[4];
  if (!Cpuid(0x80000000u, r)) return false;
  // The requested leaf must also not exceed the highest extended leaf, which leaf 0x80000000
  // returns in EAX.
  return (r[0] & 0x80000000u) != 0 && r[0] >= leaf;
}

// A size of 0 in the extended cache leaves means "not reported" (Intel
// leaves leaf 0x80000005 and the L3 field empty).
bool CCpuInfo::DetectExtendedCache() {
  uint32_t r[4];
  // All three levels start as unknown; the result decides whether the leaf-2 descriptors are
  // decoded instead.
  l1_ = l2_ = l3_ = -1;
  if (IsExtendedLeafSupported(0x80000005u) && Cpuid(0x80000005u, r)) {
    // ECX bits 24-31 hold the L1 data size and EDX bits 24-31 the L1 instruction size, both in KB;
    // their sum is kept.
    const int l1 = static_cast<int>((r[2] >> 24) + (r[3] >> 24));
    if (l1 > 0) l1_ = l1;
  }
  if (IsExtendedLeafSupported(0x80000006u) && Cpuid(0x80000006u, r)) {
    // ECX bits 16-31 give the L2 size in KB. EDX bits 18-31 count L3 in 512 KB units, so a field
    // of 16 gives 8192 KB.
    const int l2 = static_cast<int>(r[2] >> 16);
    const int l3 = static_cast<int>(r[3] >> 18) * 512;  // in units of 512 KB
    if (l2 > 0) l2_ = l2;
    if (l3 > 0) l3_ = l3;
  }
  // An L3 size alone does not count as a result, so descriptor decoding still runs in that case.
  return l1_ != -1 || l2_ != -1;
}

// Sub-leaf by sub-leaf: type (1 data, 2 instruction, 3 unified; 0 ends the
// list), level, and the size as ways x partitions x line size x sets.
void CCpuInfo::DetectDeterministicCache(uint32_t leaf) {
  int l1 = 0, l2 = 0, l3 = 0;
  // At most 64 sub-leaves are read; a failed call returns before anything is stored.
  for (uint32_t sub = 0; sub < 64; ++sub) {
    uint32_t r[4];
    if (!Cpuid(leaf, r, sub)) return;
    const uint32_t type = r[0] & 0x1F;
    if (type == 0) break;
    const uint32_t level = (r[0] >> 5) & 0x7;
    // Each field holds its value minus one. For example, 8 ways, 1 partition, 64-byte lines and 64
    // sets give 8 × 1 × 64 × 64 = 32768 bytes, which is 32 KB.
    const uint64_t bytes = (uint64_t{(r[1] >> 22) & 0x3FF} + 1) * (uint64_t{(r[1] >> 12) & 0x3FF} + 1) *
                           (uint64_t{r[1] & 0xFFF} + 1) * (uint64_t{r[2]} + 1);
    // Capped at 2^24 KB so the conversion to int cannot overflow.
    const int kilobytes = static_cast<int>(std::min<uint64_t>(bytes / 1024, uint64_t{1} << 24));
    // Types above 3 are skipped but do not end the list.
    if (type > 3) continue;
    // L1 sums its data and instruction caches; for L2 and L3 the largest single cache is kept.
    if (level == 1) l1 += kilobytes;
    if (level == 2) l2 = std::max(l2, kilobytes);
    if (level == 3) l3 = std::max(l3, kilobytes);
  }
  // Only positive sizes replace what earlier steps found.
  if (l1 > 0) l1_ = l1;
  if (l2 > 0) l2_ = l2;
  if (l3 > 0) l3_ = l3;
}

void CCpuInfo::DecodeCacheDescriptors() {
  int instruction = -1, data = -1, trace = -1, l2 = -1, l3 = -1;
  uint32_t r[4];
  if (!Cpuid(2, r)) return;
  // AL says how many times leaf 2 must be called to get every descriptor.
  const int rounds = static_cast<int>(r[0] & 0xFF);
  for (int round = 0; round < rounds; ++round) {
    if (round > 0 && !Cpuid(2, r)) return;
    uint8_t bytes[15];
    // The 15 descriptor bytes are EAX bits 8-31 (AL is the count), then EBX, ECX and EDX, each
    // starting from its low byte.
    for (int i = 0; i < 3; ++i) bytes[i] = static_cast<uint8_t>(r[0] >> (8 * (i + 1)));
    for (int reg = 1; reg < 4; ++reg) {
      for (int i = 0; i < 4; ++i) bytes[3 + (reg - 1) * 4 + i] = static_cast<uint8_t>(r[reg] >> (8 * i));
    }
    for (uint8_t d : bytes) {
      if (d == 0) continue;
      const auto it = Descriptors().find(d);
      if (it == Descriptors().end()) return;  // unknown descriptor: keep what was there
      const auto [kind, size] = it->second;
      // When several descriptors of one kind appear, the largest size is kept.
      auto raise = [size = size](int& level) { level = std::max(level, size); };
      switch (kind) {
        case CacheKind::kL1Instruction: raise(instruction); break;
        case CacheKind::kL1Data: raise(data); break;
        case CacheKind::kTrace: raise(trace); break;
        case CacheKind::kL2: raise(l2); break;
        case CacheKind::kL3: raise(l3); break;
        case CacheKind::kNoL2L3:
          // The no-L2 descriptor sets L2 to 0 only if no L2 has been seen yet; a later L2
          // descriptor still raises it.
          if (l2 == -1) l2 = 0;
          break;
        case CacheKind::kTlb: break;
      }
    }
  }
  // A split L1 is summed: 8 KB instruction plus 8 KB data gives 16. With only one known, that one
  // is used; with neither, the trace size stands in, which may be -1.
  if (instruction != -1 && data != -1) {
    l1_ = instruction + data;
  } else if (instruction != -1 || data != -1) {
    l1_ = std::max(instruction, data);
  } else {
    l1_ = trace;
  }
  // Overwrites all three levels, with -1 for any level no descriptor named.
  l2_ = l2;
  l3_ = l3;
}

bool CCpuInfo::DetectBrandString() {
  // All three brand leaves must exist. Each gives 16 bytes in EAX, EBX, ECX, EDX order, and the
  // 49th byte stays the terminator.
  if (!IsExtendedLeafSupported(0x80000002u) || !IsExtendedLeafSupported(0x80000003u) ||
      !IsExtendedLeafSupported(0x80000004u)) {
    return false;
  }
  char name[49] = {};
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t r[4];
    Cpuid(0x80000002u + i, r);
    std::memcpy(name + 16 * i, r, 16);
  }
  const char* start = name;
  // For vendor 1, leading blanks and NULs are skipped. An all-blank string leaves start at the
  // end, so the name is empty but still counted as found.
  if (vendor_ == 1) {
    while (start < name + 48 && (*start == ' ' || *start == '\0')) ++start;
  }
  modelName_ = start;
  return true;
}

void CCpuInfo::DetectModelName() {
  const int f = family_, m = model_;
  // Stays null only for vendor 1, family 15, with an extended family other than 0 or 1; modelName_
  // is then left as it was.
  const char* name = nullptr;
  switch (vendor_) {
    case 0:
      if (f == 4) {
        name = Pick(m, {{3, "80486DX2"}, {7, "80486DX2 WriteBack"}, {8, "80486DX4"},
                        {9, "80486DX4 WriteBack"}, {14, "5x86"}, {15, "5x86WB"}},
                    "Unknown 80486 family");
      } else if (f == 5) {
        name = Pick(m, {{0, "SSA5 (PR75, PR90, PR100)"}, {1, "5k86 (PR120, PR133)"},
                        {2, "5k86 (PR166)"}, {3, "5k86 (PR200)"}, {6, "K6 (0.30 \u00b5m)"},
                        {7, "K6 (0.25 \u00b5m)"}, {8, "K6-2"}, {9, "K6-III"},
                        {13, "K6-2+ or K6-III+ (0.18 \u00b5m)"}},
                    "Unknown 80586 family");
      } else if (f == 6) {
        name = Pick(m, {{1, "Athlon\u2122 (0.25 \u00b5m)"}, {2, "Athlon\u2122 (0.18 \u00b5m)"},
                        {3, "Duron\u2122 (SF core)"}, {4, "Athlon\u2122 (Thunderbird core)"},
                        {6, "Athlon\u2122 (Palomino core)"}, {7, "Duron\u2122 (Morgan core)"},
                        {8, multiprocessing_ ? "Athlon\u2122 MP (Thoroughbred core)"
                                             : "Athlon\u2122 XP (Thoroughbred core)"}},
                    "Unknown K7 family");
      } else {
        name = "Unknown AMD family";
      }
      break;
    case 1:
      if (f == 3) {
        name = "Newer i80386 family";
      } else if (f == 4) {
        name = Pick(m, {{0, "i80486DX-25/33"}, {1, "i80486DX-50"}, {2, "i80486SX"},
                        {3, "i80486DX2"}, {4, "i80486SL"}, {5, "i80486SX2"},
                        {7, "i80486DX2 WriteBack"}, {8, "i80486DX4"}, {9, "i80486DX4 WriteBack"}},
                    "Unknown 80486 family");
      } else if (f == 5) {
        name = Pick(m, {{0, "P5 A-Step"}, {1, "P5"}, {2, "P54C"}, {3, "P24T OverDrive"},
                        {4, "P55C"}, {7, "P54C"}, {8, "P55C (0.25\u00b5m)"}},
                    "Unknown Pentium\u00ae family");
      } else if (f == 6) {
        name = Pick(
            m,
            {{0, "P6 A-Step"}, {1, "P6"}, {3, "Pentium\u00ae II (0.28 \u00b5m)"},
             {5, "Pentium\u00ae II (0.25 \u00b5m)"}, {6, "Pentium\u00ae II With On-Die L2 Cache"},
             {7, "Pentium\u00ae III (0.25 \u00b5m)"},
             {8, "Pentium\u00ae III (0.18 \u00b5m) With 256 KB On-Die L2 Cache "},
             {10, "Pentium\u00ae III (0.18 \u00b5m) With 1 Or 2 MB On-Die L2 Cache "},
             {11, "Pentium\u00ae III (0.13 \u00b5m) With 256 Or 512 KB On-Die L2 Cache "}},
            "Unknown P6 family");
      } else if (f == 7) {
        name = "Intel Merced (IA-64)";
      } else if (f == 15) {
        if (extendedFamily_ == 0) {
          name = Pick(m, {{0, "Pentium\u00ae IV (0.18 \u00b5m)"}, {1, "Pentium\u00ae IV (0.18 \u00b5m)"},
                          {2, "Pentium\u00ae IV (0.13 \u00b5m)"}},
                      "Unknown Pentium 4 family");
        } else if (extendedFamily_ == 1) {
          name = "Intel McKinley (IA-64)";
        }
      } else {
        name = "Unknown Intel family";
      }
      break;
    case 2:
      name = "Cx486SLC \\ DLC \\ Cx486S A-Step";
      break;
    case 3:
      name = f == 4 ? Pick(m, {{1, "U5D"}, {2, "U5S"}}, "Unknown UMC family") : "Unknown UMC family";
      break;
    case 4:
      if (f == 4) {
        name = Pick(m, {{4, "MediaGX GX, GXm"}, {9, "5x86"}}, "Unknown Cx5x86 family");
      } else if (f == 5) {
        name = Pick(m, {{2, "Cx6x86"}, {4, "MediaGX GXm"}}, "Unknown Cx6x86 family");
      } else if (f == 6) {
        name = Pick(m, {{0, "6x86MX"}, {5, "Cyrix M2 Core"}, {6, "WinChip C5A Core"},
                        {7, "WinChip C5B\\C5C Core"}, {8, "WinChip C5C-T Core"}},
                    "Unknown 6x86MX\\Cyrix III family");
      } else {
        name = "Unknown Cyrix family";
      }
      break;
    case 5:
      name = (f == 5 && m == 0) ? "Nx586 or Nx586FPU" : "Unknown NexGen family";
      break;
    case 6:
      if (f == 5) {
        name = Pick(m, {{4, "C6"}, {8, "C2"}, {9, "C3"}}, "Unknown IDT\\Centaur family");
      } else if (f == 6 && m == 6) {
        name = "VIA Cyrix III - Samuel";
      } else {
        name = "Unknown IDT\\Centaur family";
      }
      break;
    case 7:
      name = f == 5 ? Pick(m, {{0, "mP6 (0.25 \u00b5m)"}, {2, "mP6 (0.18 \u00b5m)"}}, "Unknown Rise family")
                    : "Unknown Rise family";
      break;
    case 8:
      if (f == 5) {
        name = m == 4 ? "Crusoe TM3x00 and TM5x00" : "Unknown Crusoe family";
      } else {
        name = "Unknown Transmeta family";
      }
      break;
    default:
      name = "Unknown family";
      break;
  }
  if (name != nullptr) modelName_ = name;
}

void CCpuInfo::DetectExtendedFeatures() {
  // Vendor 1 is skipped entirely, so its extended flags keep whatever they held.
  if (vendor_ == 1 || !IsExtendedLeafSupported(0x80000001u)) return;
  uint32_t r[4];
  if (!Cpuid(0x80000001u, r)) return;
  const uint32_t edx = r[3];
  threeDNow_ = Bit(edx, 31);
  threeDNowExt_ = Bit(edx, 30);
  multiprocessing_ = Bit(edx, 19);
  // The MMX-extensions bit is 22 for vendor 0 and 24 for vendor 4; other vendors do not set
  // mmxExtensions_ here. extendedBit22_ records bit 22 for every vendor that reaches this point.
  if (vendor_ == 0) mmxExtensions_ = Bit(edx, 22);
  if (vendor_ == 4) mmxExtensions_ = Bit(edx, 24);
  extendedBit22_ = Bit(edx, 22);
}

void CCpuInfo::GetSerialNumberText() {
  // Runs only when leaf 1 set the serial flag.
  if (!serial_) return;
  uint32_t r[4];
  if (!Cpuid(3, r)) return;
  uint8_t b[12];
  for (int reg = 0; reg < 3; ++reg) {
    // The 12 bytes come from EBX, ECX and EDX, each starting from its most significant byte.
    for (int i = 0; i < 4; ++i) b[reg * 4 + i] = static_cast<uint8_t>(r[reg + 1] >> (8 * (3 - i)));
  }
  char text[40];
  // Six dash-separated groups of four hex digits make 29 characters, which fit the 40-byte buffer.
  std::snprintf(text, sizeof text, "%.2x%.2x-%.2x%.2x-%.2x%.2x-%.2x%.2x-%.2x%.2x-%.2x%.2x", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]);
  serialNumber_ = text;
}

void CCpuInfo::DetectPowerManagement() {
  uint32_t r[4];
  // Takes EDX bits 0, 1 and 2 of leaf 0x80000007; without that leaf, all three flags are cleared.
  if (IsExtendedLeafSupported(0x80000007u) && Cpuid(0x80000007u, r)) {
    temperatureDiode_ = Bit(r[3], 0);
    frequencyId_ = Bit(r[3], 1);
    voltageId_ = Bit(r[3], 2);
  } else {
    temperatureDiode_ = frequencyId_ = voltageId_ = false;
  }
}

// Vendor numbers are those DetectVendor assigns; 9 and any other value fall to the default.
std::string CCpuInfo::GetManufacturerName() const {
  switch (vendor_) {
    case 0: return "Advanced Micro Devices";
    case 1: return "Intel Corporation";
    case 2: return "National Semiconductor";
    case 3: return "United Microelectronics Corp.";
    case 4: return "Cyrix Corp., VIA Inc.";
    case 5: return "NexGen Inc., Advanced Micro Devices";
    case 6: return "IDT\\Centaur, Via Inc.";
    case 7: return "Rise";
    case 8: return "Transmeta";
    default: return "Unknown Manufacturer";
  }
}

// Returns sizes in KB as detected, or -1 for an unknown level or a selector other than the three
// levels.
int CCpuInfo::GetCacheSize(uint32_t selector) const {
  switch (selector) {
    case kL1Cache: return l1_;
    case kL2Cache: return l2_;
    case kL3Cache: return l3_;
    default: return -1;
  }
}

// True when any one of the masked features is present, not all of them: kMmx | kSse holds if
// either does. The cache bits mean that level's size is known.
bool CCpuInfo::HasFeatures(uint32_t mask) const {
  const std::pair<uint32_t, bool> features[] = {
      {kMmx, mmx_}, {kMmxExtensions, mmxExtensions_}, {kSse, sse_}, {kSse2, sse2_},
      {k3dNow, threeDNow_}, {k3dNowExtensions, threeDNowExt_}, {kIa64, ia64_},
      {kMultiprocessing, multiprocessing_}, {kSerialNumber, serial_}, {kApic, apic_},
      {kSseUsable, sseUsable_}, {kExtendedBit22, extendedBit22_}, {kCmov, cmov_},
      {kMtrr, mtrr_}, {kL1Known, l1_ != -1}, {kL2Known, l2_ != -1}, {kL3Known, l3_ != -1},
      {kAcpi, acpi_}, {kThermalMonitor, thermalMonitor_}, {kTemperatureDiode, temperatureDiode_},
      {kFrequencyId, frequencyId_}, {kVoltageId, voltageId_},
  };
  for (const auto& [bit, present] : features) {
    if ((mask & bit) && present) return true;
  }
  return false;
}
