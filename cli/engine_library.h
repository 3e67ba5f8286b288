// Binding of the engine library at run time: the console program works with
// whatever engine sits beside it, and reports a missing one instead of
// failing to start.
#pragma once

#include <string>

#include "platform/win/module.h"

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
  using ProcessImageFn = int (*)(const char*, const char*, const char*);
  using GetPVLVersionFn = int (*)(char*, int);
  using GetTIFFFrameCountFn = int (*)(const char*);
  using GetImageDimensionFn = int (*)(const char*, int*, int*, int*, int*, int*);
  using GuessImageFormatStrictFn = int (*)(const char*);
  using GetImageFromClipboardFn = int (*)(const char*, int, int, int);
  using CopyImageToClipboardFn = int (*)(const char*, int);
  using ConvertImageFn = int (*)(const char*, const char*, int, const char*);
  using GetVersionNumberFn = int (*)();
  using RotatePVLImageFn = int (*)(const char*, const char*, int, int, int, int, const char*);
  using GetLastPVLErrorFn = int (*)(char*, int);
  using CopyPVLImageFn = int (*)(const char*, const char*, const char*);
  using MovePVLImageFn = int (*)(const char*, const char*, const char*);
  using SetPVLExifOrientationFn = int (*)(const char*, int, const char*);

  // Loads the library (a module held before is freed first) and resolves
  // every export, also when one is missing; true only when all 16 resolved.
  bool Load(const char* fileName) override;

  ProcessImageFn ProcessImage = nullptr;
  GetPVLVersionFn GetPVLVersion = nullptr;
  GetTIFFFrameCountFn GetTIFFFrameCount = nullptr;
  GetImageDimensionFn GetImageDimension = nullptr;
  GuessImageFormatStrictFn GuessImageFormatStrict = nullptr;
  GetImageFromClipboardFn GetImageFromClipboard = nullptr;
  CopyImageToClipboardFn CopyImageToClipboard = nullptr;
  ConvertImageFn ConvertImage = nullptr;
  GetVersionNumberFn GetPVLMajorVersion = nullptr;
  GetVersionNumberFn GetPVLMinorVersion = nullptr;
  GetVersionNumberFn GetPVLBuildNumber = nullptr;
  RotatePVLImageFn RotatePVLImage = nullptr;
  GetLastPVLErrorFn GetLastPVLError = nullptr;
  CopyPVLImageFn CopyPVLImage = nullptr;
  MovePVLImageFn MovePVLImage = nullptr;
  SetPVLExifOrientationFn SetPVLExifOrientation = nullptr;
};

namespace pvl::cli {

// The engine library's file name.
inline constexpr const char* kEngineLibraryName = "libqlpvl.so";

// Where the console program looks for the engine: its own folder first;
// when no file is there, the bare name, which the loader's search order
// resolves.
std::string EngineLibraryPath();

}  // namespace pvl::cli
