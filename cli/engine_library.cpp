#include "cli/engine_library.h"

#include "platform/win/path.h"

namespace {

template <typename Fn>
void Resolve(const pvl::win::Module& module, const char* name, Fn& slot) {
  slot = module.IsLoaded() ? module.Function<Fn>(name) : nullptr;
}

}  // namespace

bool CEngineLibrary::Load(const char* fileName) {
  if (module_.IsLoaded()) module_.Unload();
  if (fileName != nullptr) module_.Load(fileName);

  Resolve(module_, "ProcessImage", ProcessImage);
  Resolve(module_, "GetPVLVersion", GetPVLVersion);
  Resolve(module_, "GetTIFFFrameCount", GetTIFFFrameCount);
  Resolve(module_, "GetImageDimension", GetImageDimension);
  Resolve(module_, "GuessImageFormatStrict", GuessImageFormatStrict);
  Resolve(module_, "GetImageFromClipboard", GetImageFromClipboard);
  Resolve(module_, "CopyImageToClipboard", CopyImageToClipboard);
  Resolve(module_, "ConvertImage", ConvertImage);
  Resolve(module_, "GetPVLMajorVersion", GetPVLMajorVersion);
  Resolve(module_, "GetPVLMinorVersion", GetPVLMinorVersion);
  Resolve(module_, "GetPVLBuildNumber", GetPVLBuildNumber);
  Resolve(module_, "RotatePVLImage", RotatePVLImage);
  Resolve(module_, "GetLastPVLError", GetLastPVLError);
  Resolve(module_, "CopyPVLImage", CopyPVLImage);
  Resolve(module_, "MovePVLImage", MovePVLImage);
  Resolve(module_, "SetPVLExifOrientation", SetPVLExifOrientation);

  return ProcessImage && GetPVLVersion && GetTIFFFrameCount && GetImageDimension &&
         GuessImageFormatStrict && GetImageFromClipboard && CopyImageToClipboard && ConvertImage &&
         GetPVLMajorVersion && GetPVLMinorVersion && GetPVLBuildNumber && RotatePVLImage &&
         GetLastPVLError && CopyPVLImage && MovePVLImage && SetPVLExifOrientation;
}

namespace pvl::cli {

std::string EngineLibraryPath(const std::string& programFile) {
  if (!programFile.empty()) {
    const std::string folder(pvl::win::PathDirectory(programFile));
    std::string beside = pvl::win::JoinPath(folder, kEngineLibraryName);
    if (pvl::win::IsRegularFile(beside)) return beside;
    // The installed layout; the loader finds it through the program's
    // RUNPATH as well, but only where it can read the program's own path.
    std::string installed = pvl::win::JoinPath(pvl::win::JoinPath(folder, PVL_BIN_TO_LIB), kEngineLibraryName);
    if (pvl::win::IsRegularFile(installed)) return installed;
  }
  return kEngineLibraryName;
}

}  // namespace pvl::cli
