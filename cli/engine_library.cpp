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

std::string EngineLibraryPath() {
  std::string beside = pvl::win::JoinPath(pvl::win::ProgramDirectory(), kEngineLibraryName);
  return pvl::win::IsRegularFile(beside) ? beside : std::string(kEngineLibraryName);
}

}  // namespace pvl::cli
