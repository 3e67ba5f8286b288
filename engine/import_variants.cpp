// The two variants of ImportImage: AttachImage attaches the processed file
// instead of embedding the picture; ImportImageAsResource first renders a
// resized JPEG and has the import store it as an image resource.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "common/path_helpers.h"
#include "engine/engine_errors.h"
#include "engine/import_engine.h"
#include "engine/notes_import.h"
#include "engine/notes_road_lock.h"
#include "engine/option_language.h"
#include "engine/run_work_folder.h"
#include "platform/win/path.h"

namespace {

// The rendered file's name stays in the temporary folder.
std::string PlainFileName(const std::string& name) {
  std::string out = name;
  for (char& ch : out)
    if (ch == '/') ch = '_';
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out;
}

}  // namespace

namespace pvl::engine {

std::vector<pvl::AddedOptionEntry> AttachImageOptions(const std::string& fieldName) {
  return {{"AttachImage", fieldName}, {"AttachImportFile", fieldName}};
}

std::vector<pvl::AddedOptionEntry> ImageResourceOptions(int32_t width, int32_t height, const std::string& renderedPath,
                                                   const std::string& resourceName) {
  return {{"ImageResourceX", std::to_string(width)},
          {"ImageResourceY", std::to_string(height)},
          {"ImageResourceFilename", renderedPath},
          {"AttachImportFileAsResource", resourceName}};
}

std::string RenderingOptions(const std::string& options) {
  // Inside longer names too: REPLACEIPTC or EXTRACTEXIFTOFIELD go with them.
  static constexpr std::string_view kKeptOut[] = {"IPTC", "EXIF", "SetLogFilename", "SetLogLevel", "Resize"};
  return pvl::ReplaceInOptionNames(options, kKeptOut, "XXXX");
}

std::vector<pvl::AddedOptionEntry> RenderingEntries(const std::string& path, int32_t width, int32_t height) {
  return {{"ProcessImage", path}, {"Resize", std::to_string(width) + "," + std::to_string(height)}};
}

int RunAttachImage(const LibraryFacts& facts, const std::string& server, const std::string& database,
                   const std::string& unidText, const std::string& fieldName, const std::string& sourceFile,
                   const std::string& options) {
  return RunImportImage(facts, server, database, unidText, fieldName, sourceFile, options,
                        AttachImageOptions(fieldName));
}

int RunImportImageAsResource(const LibraryFacts& facts, const std::string& server, const std::string& database,
                             const std::string& unidText, const std::string& resourceName, int32_t width,
                             int32_t height, const std::string& fieldName, const std::string& sourceFile,
                             const std::string& options) {
  std::lock_guard<std::recursive_mutex> lock(NotesRoadMutex());
  // A resource without a name cannot be stored or found again.
  if (resourceName.find_first_not_of(" \t\r\n") == std::string::npos) {
    CImportEngine::Error(nullptr, kErrorNoResourceName);
    return kResultNothingChanged;
  }
  // The rendering is a processing run of its own: a PROCESSIMAGE of the
  // caller's must not reach it. The import refuses such a call before it
  // touches anything, so it is handed on without rendering.
  if (pvl::HasOptionEntry(options, "PROCESSIMAGE"))
    return RunImportImage(facts, server, database, unidText, fieldName, sourceFile, options);
  // The rendered file keeps its name, in a folder of this call's own, so
  // that neither another call nor a user's file of that name is met.
  CRunWorkFolder folder;
  std::string message;
  std::string temp;
  GetTempDirectory(260, temp);
  if (!folder.Create(temp, message)) {
    // Reported as a run on a document reports its own folder's failure.
    CImportEngine::Error(nullptr, kErrorDxlWorkFile, message.c_str());
    return kResultFailed;
  }
  std::string path = pvl::win::JoinPath(folder.GetPath(), PlainFileName(resourceName) + ".jpg");
  if (!PrepareImageResource(sourceFile, path, width, height, options, facts.moduleHandle)) return kResultFailed;
  return RunImportImage(facts, server, database, unidText, fieldName, sourceFile, options,
                        ImageResourceOptions(width, height, path, resourceName));
}

}  // namespace pvl::engine

bool PrepareImageResource(const std::string& sourceFile, std::string& path, int32_t& width, int32_t& height,
                          const std::string& options, void* moduleHandle) {
  auto engine = std::make_unique<CImportEngine>();
  engine->SetInstanceHandle(moduleHandle);
  int result = engine->ParseImportOptions(0, "", "", pvl::engine::RenderingOptions(options), "", "",
                                          pvl::engine::RenderingEntries(path, width, height));
  if (result == 0) result = engine->RunImport(sourceFile, "", 0, "", "", "", "");
  if (result != 0) return false;
  path = engine->GetImportFilePath();
  width = static_cast<int32_t>(engine->GetWidth());
  height = static_cast<int32_t>(engine->GetHeight());
  return true;
}
