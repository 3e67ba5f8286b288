// CCpuInfo: identification of the x86 processor the program runs on -
// vendor, signature, model name, feature flags, cache sizes,
// hyper-threading, serial number and clock - taken once when the object is
// constructed. On other processors every value stays unknown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pvl {
// One CPUID query of a leaf and sub-leaf (ECX): regs receives EAX, EBX, ECX,
// EDX; false when the query cannot be made (no such instruction).
using CpuidFunction = bool (*)(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);
bool HardwareCpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);
}  // namespace pvl

// The processor clock measured with the time-stamp counter.
class CClockCounter {
 public:
  explicit CClockCounter(int64_t megahertz) : megahertz_(megahertz) {}
  int64_t GetMegahertz() const { return megahertz_; }

  // Time-stamp counter cycles spent in function(argument); all ones when the
  // function throws.
  static uint64_t CountCycles(void (*function)(int), int argument);
  static void BusyWaitMilliseconds(int milliseconds);
  static void TimingOverhead(int milliseconds);

 private:
  int64_t megahertz_;
};

class CCpuInfo {
 public:
  // Feature masks of HasFeatures.
  static constexpr uint32_t kMmx = 0x1, kMmxExtensions = 0x2, kSse = 0x4, kSse2 = 0x8,
                            k3dNow = 0x10, k3dNowExtensions = 0x20, kIa64 = 0x40,
                            kMultiprocessing = 0x80, kSerialNumber = 0x200, kApic = 0x400,
                            kSseUsable = 0x800, kExtendedBit22 = 0x1000, kCmov = 0x2000,
                            kMtrr = 0x4000, kL1Known = 0x8000, kL2Known = 0x10000,
                            kL3Known = 0x20000, kAcpi = 0x40000, kThermalMonitor = 0x80000,
                            kTemperatureDiode = 0x100000, kFrequencyId = 0x200000,
                            kVoltageId = 0x400000;
  // Cache selectors of GetCacheSize.
  static constexpr uint32_t kL1Cache = 0x8000, kL2Cache = 0x10000, kL3Cache = 0x20000;

  CCpuInfo();
  // The identification with another source of CPUID answers.
  explicit CCpuInfo(pvl::CpuidFunction cpuid);

  const std::string& GetVendorString() const { return vendorString_; }
  int GetVendor() const { return vendor_; }
  std::string GetManufacturerName() const;
  std::string GetTypeId() const { return std::to_string(type_); }
  std::string GetFamilyId() const { return std::to_string(family_); }
  std::string GetModelId() const { return std::to_string(model_); }
  std::string GetSteppingCode() const { return std::to_string(stepping_); }
  int GetExtendedFamily() const { return extendedFamily_; }
  int GetExtendedModel() const { return extendedModel_; }
  const std::string& GetModelName() const { return modelName_; }
  const std::string& GetSerialNumber() const { return serialNumber_; }
  int GetLogicalProcessorsPerPackage() const { return logicalProcessors_; }
  int GetApicId() const { return apicId_; }
  bool HasHyperThreading() const { return hyperThreading_; }
  bool HasCpuid() const { return cpuidAvailable_; }
  // MHz, or -1 when the clock was not measured.
  int64_t GetClockSpeed() const { return clock_ ? clock_->GetMegahertz() : -1; }
  int GetCacheSize(uint32_t selector) const;
  bool HasFeatures(uint32_t mask) const;

  void DetectPowerManagement();

 private:
  bool Cpuid(uint32_t leaf, uint32_t regs[4], uint32_t subleaf = 0) const;
  bool IsCpuidAvailable();
  void DetectVendor();
  void DetectFeatures();
  void MeasureClockWithCounter();
  bool IsExtendedLeafSupported(uint32_t leaf) const;
  bool DetectExtendedCache();
  void DecodeCacheDescriptors();
  void DetectDeterministicCache(uint32_t leaf);
  bool DetectBrandString();
  void DetectModelName();
  void DetectExtendedFeatures();
  void GetSerialNumberText();

  pvl::CpuidFunction cpuid_;
  bool cpuidAvailable_ = false;
  uint32_t maxBasicLeaf_ = 0;
  int vendor_ = -1;
  std::string vendorString_;
  int type_ = -1, family_ = -1, model_ = -1, stepping_ = -1;
  int extendedFamily_ = -1, extendedModel_ = -1;
  bool fpu_ = false, tsc_ = false, mmx_ = false, sse_ = false, sseUsable_ = false,
       sse2_ = false, ia64_ = false, apic_ = false, cmov_ = false, mtrr_ = false, acpi_ = false,
       serial_ = false, thermalMonitor_ = false;
  int l1_ = -1, l2_ = -1, l3_ = -1;
  bool threeDNow_ = false, threeDNowExt_ = false, multiprocessing_ = false,
       mmxExtensions_ = false, extendedBit22_ = false;
  bool hyperThreading_ = false;
  int logicalProcessors_ = -1, apicId_ = -1;
  bool temperatureDiode_ = false, frequencyId_ = false, voltageId_ = false;
  std::unique_ptr<CClockCounter> clock_;
  std::string modelName_;
  std::string serialNumber_;
};
