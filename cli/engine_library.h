// Binding of the engine library at run time: the console program works with
// whatever engine sits beside it, and reports a missing one instead of
// failing to start.
#pragma once

#include <string>

#include "platform/win/module.h"
#include "qlpvl.h"

// A shared library bound at run time; frees it when destroyed.
class CDynamicLibrary {
 public:
  virtual ~CDynamicLibrary() = default;
  virtual bool Load(const char* fileName) = 0;

 protected:
  pvl::win::Module module_;
};

// The engine library and the 16 exports the console program uses.
class CEngineLibrary : public CDynamicLibrary {
 public:
  // Loads the library (a module held before is freed first) and resolves
  // every export, also when one is missing; true only when all 16 resolved.
  bool Load(const char* fileName) override;

  // Typed by the engine's public header, so a changed export cannot be
  // called with a stale signature.
  decltype(&::ProcessImage) ProcessImage = nullptr;
  decltype(&::GetPVLVersion) GetPVLVersion = nullptr;
  decltype(&::GetTIFFFrameCount) GetTIFFFrameCount = nullptr;
  decltype(&::GetImageDimension) GetImageDimension = nullptr;
  decltype(&::GuessImageFormatStrict) GuessImageFormatStrict = nullptr;
  decltype(&::GetImageFromClipboard) GetImageFromClipboard = nullptr;
  decltype(&::CopyImageToClipboard) CopyImageToClipboard = nullptr;
  decltype(&::ConvertImage) ConvertImage = nullptr;
  decltype(&::GetPVLMajorVersion) GetPVLMajorVersion = nullptr;
  decltype(&::GetPVLMinorVersion) GetPVLMinorVersion = nullptr;
  decltype(&::GetPVLBuildNumber) GetPVLBuildNumber = nullptr;
  decltype(&::RotatePVLImage) RotatePVLImage = nullptr;
  decltype(&::GetLastPVLError) GetLastPVLError = nullptr;
  decltype(&::CopyPVLImage) CopyPVLImage = nullptr;
  decltype(&::MovePVLImage) MovePVLImage = nullptr;
  decltype(&::SetPVLExifOrientation) SetPVLExifOrientation = nullptr;
};

namespace pvl::cli {

// The engine library's file name.
inline constexpr const char* kEngineLibraryName = "libqlpvl.so";

// Where the console program looks for the engine: its own folder first,
// then the library folder of an installation beside it; when no file is
// there, the bare name, which the loader's search order resolves.
// `programFile` is the program's own file (ProgramFile).
std::string EngineLibraryPath(const std::string& programFile);

}  // namespace pvl::cli
