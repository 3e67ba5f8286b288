/*
 * Wraps the platform file layer in calls that return 0 or 1 and fill a message on failure. Text
 * writes are converted to text-mode bytes before the shared WriteBytes. WriteBytes either replaces
 * the whole file at once or appends to a file it opens. Reading converts the bytes back and
 * rebuilds the lines.
 */
#include "common/file_helpers.h"

#include <unistd.h>

#include <string_view>

#include "common/path_helpers.h"
#include "platform/win/file.h"
#include "platform/win/file_ops.h"
#include "platform/win/last_error.h"
#include "platform/win/text_mode.h"

namespace {

constexpr uint32_t kDefaultTextFlags =
    pvl::win::kFileModeCreate | pvl::win::kFileTypeText | pvl::win::kFileModeWrite;

int WriteBytes(const std::string& path, std::string_view bytes, uint32_t flags, std::string& message) {
  using namespace pvl::win;
  // The two low flag bits are the access mode; only write or read-write access can take the
  // replacing path.
  const bool writes = (flags & 3) == kFileModeWrite || (flags & 3) == kFileModeReadWrite;
  if (writes && (flags & kFileModeCreate) && !(flags & kFileModeNoTruncate)) {
    // Starting the file afresh: the old content goes only when the new one
    // is complete.
    return ReplaceFileBytes(path, bytes, message);
  }
  File file;
  if (!file.Open(path, flags, &message)) return 1;
  // Every other write appends: an existing file keeps its content, and the new bytes go after it.
  if (!file.SeekToEnd()) {
    message = FileErrorMessage(path, GetLastError());
    return 1;
  }
  return file.Write(bytes.data(), bytes.size(), &message) ? 0 : 1;
}

}  // namespace

uint32_t GetFileSizeOf(const std::string& name) {
  pvl::win::File file;
  if (!file.Open(name, pvl::win::kFileModeRead)) return 0;
  auto length = file.Length();
  // The cast drops the high bits of sizes of 4 GB and more.
  return length ? static_cast<uint32_t>(*length) : 0;
}

int WriteTextFile(const std::string& path, const std::string& text, std::string& message,
                  uint32_t flags, bool make_valid, bool create_directory) {
  if (flags == 0) flags = kDefaultTextFlags;
  std::string target = path;
  if (make_valid) MakeValidPath(target, false);
  if (create_directory) CreateDirectoryForPath(target);
  if (flags & pvl::win::kFileTypeText) return WriteBytes(target, pvl::win::ToTextModeBytes(text), flags, message);
  return WriteBytes(target, text, flags, message);
}

int WriteBufferFile(const std::string& path, const void* buffer, size_t length,
                    std::string& message, uint32_t flags) {
  // A null buffer is written as zero bytes, whatever the length.
  std::string_view bytes(static_cast<const char*>(buffer), buffer ? length : 0);
  return WriteBytes(path, bytes, flags, message);
}

int ReadTextFile(const std::string& path, std::string& text, std::string& message) {
  text.clear();
  std::string bytes;
  if (pvl::win::ReadFileBytes(path, bytes, message) != 0) return 1;
  std::string content = pvl::win::FromTextModeBytes(bytes);
  size_t pos = 0;
  // Splits on line feeds and joins the lines again. A trailing line feed leaves pos at the size,
  // so no empty last line is added. A separator is only added after text that is already present,
  // so leading empty lines vanish: two line feeds, ab and a line feed become ab.
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    std::string_view line(content.data() + pos, (end == std::string::npos ? content.size() : end) - pos);
    if (!text.empty()) text += '\n';
    text += line;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return 0;
}

void RemoveFileQuietly(const std::string& path) {
  // unlink's result is ignored on purpose.
  if (!path.empty()) ::unlink(path.c_str());
}
