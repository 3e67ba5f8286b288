// The services of lower layers that the engine reaches, gathered in one
// place: the temporary folder, the file search, the error box, the last
// error in the registry store, the kits' shutdown and the metadata library.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace pvl::engine {

// The user's temporary folder, without a trailing separator.
std::string TempDirectory();

// The full path of a file found the way the system searches for it; empty
// when it is not found.
std::optional<std::string> SearchFile(const std::string& name);

// The error box: the text under the title, never waiting.
void ShowErrorBox(const std::string& text, const std::string& title);

// The effects kit's drawing objects are cleared when an engine is made; the
// imaging and effects kits are shut down when the last engine of the thread
// goes.
void ClearDrawingObjects();
void ShutdownKits();

// Text pieces as the utility library splits them: empty pieces kept only
// with keepEmpty, pieces trimmed of white space with trim; a non-empty rest
// after the last separator is a piece.
std::vector<std::string> SplitPieces(const std::string& text, const std::string& separator, bool keepEmpty,
                                     bool trim);
// The pieces from `start` on, joined with the separator.
std::string JoinPieces(const std::string& separator, const std::vector<std::string>& pieces, size_t start);
// Blanks removed at both ends.
std::string TrimBlanks(const std::string& text);

// A file path's parts: drive (none here), folder, title and extension
// (without its dot).
struct PathParts {
  std::string drive, folder, title, extension;
};
PathParts SplitFilePath(const std::string& path);

// dir + "/" + name without doubling the separator; the folder part of a
// path ("" when it has none) and its last name piece.
std::string JoinFilePath(const std::string& folder, const std::string& name);
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);

// A file's creation and last-write time and size; for a file that cannot be
// found, the current time and size 0.
struct FileStamps {
  std::time_t creation = 0;
  std::time_t lastWrite = 0;
  uint64_t size = 0;
};
FileStamps ReadFileStamps(const std::string& path);
// A time as local time in an strftime format.
std::string FormatLocalTime(std::time_t time, const char* format);

}  // namespace pvl::engine
