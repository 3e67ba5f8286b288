#include "engine/target_file_name.h"

#include <unistd.h>

#include "common/path_helpers.h"
#include "engine/import_engine.h"
#include "engine/option_language.h"
#include "engine/web_address.h"
#include "platform/win/path.h"

pvl::engine::TargetFolders::~TargetFolders() {
  // rmdir() removes only an empty folder: one the call wrote into, or that
  // another writer filled meanwhile, stays.
  for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder)
    if (::rmdir(folder->c_str()) != 0) break;
}

void ComposeTargetFileName(const std::string& source, const std::string& options, std::string& target) {
  pvl::engine::TargetFolders folders;
  ComposeTargetFileName(source, options, target, folders);
  folders.made().clear();  // the caller keeps them, as it always has
}

std::string pvl::engine::ComposedTargetName(const std::string& source, const std::string& options,
                                            std::string target) {
  // A target whose file name is the source's own (a file changed in place,
  // or put under its own name into another folder) names that file: its
  // name is not a pattern, whatever characters it holds. "x$(y).jpg" turned
  // in place is x$(y).jpg, never "x.jpg".
  if (target.find("$(") != std::string::npos &&
      pvl::win::PathFileName(target) != pvl::win::PathFileName(source)) {
    // An engine of its own, only for the variables of the source.
    CImportEngine engine;
    // Any mention turns the skipping on, whatever its value or case of value:
    // the test is on the name as written.
    if (options.find("SKIPLEADINGNUMBERSINFILENAME") != std::string::npos)
      engine.SetOptionValue("SKIPLEADINGNUMBERSINFILENAME", "1");
    engine.ReplaceVariables(target, 0, 1, source, CImportEngine::VariableContext::kFileName);
  }
  if (IsWebAddress(source) || target.empty()) return target;

  // A bare name goes beside the source, when the source names its folder
  // (an absolute path plays the part of a path with drive and folder).
  if (target.find('/') == std::string::npos && pvl::win::IsAbsolutePath(source)) {
    const std::string folder(pvl::win::PathDirectory(source));
    target = pvl::win::JoinPath(folder.empty() ? "/" : folder, target);
  }
  // The name is the caller's, used as given: on Linux every byte but "/" and
  // NUL may be in a name. The text the variables put in was made valid as
  // it went in.
  return target;
}

void ComposeTargetFileName(const std::string& source, const std::string& options, std::string& target,
                           pvl::engine::TargetFolders& folders) {
  target = pvl::engine::ComposedTargetName(source, options, std::move(target));
  if (pvl::engine::IsWebAddress(source) || target.empty()) return;
  CreateDirectoryForPath(target, &folders.made());
}
