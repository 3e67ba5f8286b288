#include "common/resource_file.h"

#include <unistd.h>

#include <cerrno>

#include "platform/win/file_ops.h"
#include "platform/win/last_error.h"
#include "platform/win/resource.h"

CResourceFile::CResourceFile(uint16_t identifier, const std::string& typeName, const void* module)
    : module_(module), typeName_(typeName), identifier_(identifier) {}

CResourceFile::~CResourceFile() {
  if (deleteOnDestruction_) DeleteFile();
}

int32_t CResourceFile::SetResource(uint16_t identifier, const std::string& typeName,
                                   const void* module, bool deleteOnDestruction) {
  if (int32_t rc = DeleteFile()) return rc;
  identifier_ = identifier;
  typeName_ = typeName;
  module_ = module;
  deleteOnDestruction_ = deleteOnDestruction;
  return 0;
}

int32_t CResourceFile::Extract(const std::string& target) {
  if (int32_t rc = DeleteFile()) return rc;
  std::optional<std::string_view> bytes = pvl::win::FindResource(typeName_, identifier_);
  if (!bytes || bytes->empty()) {
    pvl::win::SetLastError(ENOENT);
    return ENOENT;
  }
  // Written under a temporary name beside the target and renamed into place:
  // an existing target stays whole until its replacement is complete.
  std::string message;
  if (pvl::win::ReplaceFileBytes(target, *bytes, message) != 0) {
    int32_t rc = static_cast<int32_t>(pvl::win::GetLastError());
    return rc ? rc : EIO;
  }
  targetName_ = target;
  return 0;
}

int32_t CResourceFile::DeleteFile() {
  if (targetName_.empty()) return 0;
  // A file that is already gone counts as deleted; otherwise the object
  // could never extract again.
  if (::unlink(targetName_.c_str()) != 0 && errno != ENOENT) {
    return static_cast<int32_t>(pvl::win::SetLastErrorFromErrno());
  }
  targetName_.clear();
  return 0;
}
