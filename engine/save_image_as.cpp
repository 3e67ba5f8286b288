#include "common/path_helpers.h"
#include "engine/import_engine.h"

int32_t CImportEngine::SaveImageAs(const std::string& path, int32_t formatCode) {
  // The path is a name already composed (a target, the preview's work
  // file): saved under exactly that name.
  CreateDirectoryForPath(path);
  return Save(path, formatCode);
}
