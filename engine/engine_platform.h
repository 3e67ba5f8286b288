// The services of lower layers that the engine reaches, gathered in one
// place: the temporary folder, the file search, the error box, the kits'
// shutdown, and the text and path helpers in the shapes the engine uses.
#pragma once

#include <cstdint>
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

// dir + "/" + name without doubling the separator; the folder part of a
// path ("" when it has none) and its last name piece.
std::string JoinFilePath(const std::string& folder, const std::string& name);
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);

}  // namespace pvl::engine
