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

std::string AttachImageOptions(const std::string& options, const std::string& fieldName) {
  std::string text = options;
  pvl::AppendOptionEntry(text, "AttachImage", fieldName);
  pvl::AppendOptionEntry(text, "AttachImportFile", fieldName);
  return text;
}

std::string ImageResourceOptions(const std::string& options, int32_t width, int32_t height,
                                 const std::string& renderedPath, const std::string& resourceName) {
  std::string text = options;
  pvl::AppendOptionEntry(text, "ImageResourceX", std::to_string(width));
  pvl::AppendOptionEntry(text, "ImageResourceY", std::to_string(height));
  pvl::AppendOptionEntry(text, "ImageResourceFilename", renderedPath);
  pvl::AppendOptionEntry(text, "AttachImportFileAsResource", resourceName);
  return text;
}

std::string RenderingOptions(const std::string& options, const std::string& path, int32_t width, int32_t height) {
  // Inside longer names too: REPLACEIPTC or EXTRACTEXIFTOFIELD go with them.
  static constexpr std::string_view kKeptOut[] = {"IPTC", "EXIF", "SetLogFilename", "SetLogLevel", "Resize"};
  std::string text = pvl::ReplaceInOptionNames(options, kKeptOut, "XXXX");
  pvl::AppendOptionEntry(text, "ProcessImage", path);
  pvl::AppendOptionEntry(text, "Resize", std::to_string(width) + "," + std::to_string(height));
  return text;
}

int RunAttachImage(const LibraryFacts& facts, const std::string& server, const std::string& database,
                   const std::string& unidText, const std::string& fieldName, const std::string& sourceFile,
                   const std::string& options) {
  return RunImportImage(facts, server, database, unidText, fieldName, sourceFile,
                        AttachImageOptions(options, fieldName), true);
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
  return RunImportImage(facts, server, database, unidText, fieldName, sourceFile,
                        ImageResourceOptions(options, width, height, path, resourceName));
}

}  // namespace pvl::engine

bool PrepareImageResource(const std::string& sourceFile, std::string& path, int32_t& width, int32_t& height,
                          const std::string& options, void* moduleHandle) {
  auto engine = std::make_unique<CImportEngine>();
  engine->SetInstanceHandle(moduleHandle);
  const std::string text = pvl::engine::RenderingOptions(options, path, width, height);
  int result = engine->ParseImportOptions(0, "", "", text, "", "");
  if (result == 0) result = engine->RunImport(sourceFile, "", 0, "", "", "", "");
  if (result != 0) return false;
  path = engine->GetImportFilePath();
  width = static_cast<int32_t>(engine->GetWidth());
  height = static_cast<int32_t>(engine->GetHeight());
  return true;
}
