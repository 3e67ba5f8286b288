// The API's calls on database files: each hands its work to the store's
// own functions and its texts back as the API hands texts back.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/notes/data_directory.h"
#include "platform/notes/database_file_check.h"
#include "platform/notes/notes_api.h"
#include "platform/notes/store.h"

namespace {

// The text's length; the text and a NUL go to out only when they fit.
size_t AnswerText(const std::string& text, char* out, size_t size) {
  if (out != nullptr && text.size() < size) std::memcpy(out, text.c_str(), text.size() + 1);
  return text.size();
}

bool IsKind(uint16_t kind) { return kind <= static_cast<uint16_t>(pvl::notes::DatabaseFileKind::kUnreadable); }

}  // namespace

size_t OSPathDatabaseFile(const char* file, char* retFile, size_t retSize) {
  return AnswerText(pvl::notes::ResolveDatabaseFile(file ? file : ""), retFile, retSize);
}

void NSFDbRemoveDeadCreations(const char* file) {
  if (file != nullptr) pvl::notes::RemoveDeadCreations(file);
}

size_t NSFDbFileExamine(const char* file, uint16_t* retKind, char* retText, size_t retSize) {
  const pvl::notes::DatabaseFileFinding found = pvl::notes::ExamineDatabaseFile(file ? file : "");
  if (retKind != nullptr) *retKind = static_cast<uint16_t>(found.kind);
  return AnswerText(pvl::notes::DescribeDatabaseFile(found), retText, retSize);
}

bool NSFDbFileMayBeSetAside(uint16_t kind) {
  return IsKind(kind) && pvl::notes::MayBeSetAside(static_cast<pvl::notes::DatabaseFileKind>(kind));
}

bool NSFDbFileSetAside(const char* file, uint16_t kind, char* retKeptAs, size_t retSize) {
  if (file == nullptr || !IsKind(kind)) {
    errno = EINVAL;
    return false;
  }
  if (retKeptAs == nullptr || retSize < std::strlen(file) + 24) {
    errno = ERANGE;
    return false;
  }
  std::string keptAs;
  if (!pvl::notes::SetAsideDatabaseFile(file, static_cast<pvl::notes::DatabaseFileKind>(kind), &keptAs)) return false;
  AnswerText(keptAs, retKeptAs, retSize);
  return true;
}
