#include "common/path_helpers.h"
#include "engine/import_engine.h"

int32_t CImportEngine::SaveImageAs(const std::string& path, int32_t formatCode) {
  std::string valid = path;
  MakeValidPath(valid, false);
  CreateDirectoryForPath(valid);
  return Save(valid, formatCode);
}
