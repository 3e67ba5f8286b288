// Splitting, repairing and creating paths; the temporary folder; finding
// files on the search path. Paths use '/'; an absolute path plays the part
// of a path with a drive. Nothing here fails loudly: results are left empty
// or unchanged.
#pragma once

#include <string>
#include <vector>

// Splits a path. For an absolute path `drive` becomes "" and the leading '/'
// belongs to no part; a relative path leaves `drive` as the caller had it and
// its directory starts at its first character. A directory path puts all
// of it (after the leading '/') into `directory`; a file path splits off the
// name and the extension after its last '.' (a dot in a folder name starts
// no extension).
void SplitPath(bool is_directory, const std::string& path, std::string& drive,
               std::string& directory, std::string& name, std::string& extension);

// Replaces characters that a file name may not hold ("<>:\"/\\|?", tab, line
// feed, bell) and removes the control codes 1-26; returns how many. A name
// longer than 250 bytes is cut to 250 (at a character boundary) plus "...".
int MakeValidFileName(std::string& component);

// Applies MakeValidFileName to every folder, the name and the extension, and
// drops empty folder pieces (doubled and trailing '/'); ".." pieces of the
// caller's own path are kept. True when something was replaced or removed.
bool MakeValidPath(std::string& path, bool is_directory);

// Creates every missing folder of the path; false at the first that cannot
// be created (an empty path fails). Existing folders are not touched. With
// `made`, each folder this call created is appended to it, outermost first.
bool CreateDirectoryTree(const std::string& path, std::vector<std::string>* made = nullptr);
// The same for the folder of a file path.
bool CreateDirectoryForPath(const std::string& file_path, std::vector<std::string>* made = nullptr);

// The temporary folder without a trailing '/'; returns its length (0 when it
// cannot be had). `length` is the caller's buffer size and is not needed.
int GetTempDirectory(int length, std::string& out);
// The folder standing in for the Windows directory.
int GetWindowsDirectoryPath(int length, std::string& out);

// There are no short (8.3) names: the long form is the path itself, and the
// short form is the path without its double quotes.
void GetLongPathNameOf(const std::string& path, std::string& out);
void GetShortPath(const std::string& path, std::string& out);

// The target of a symbolic link (relative targets taken from the link's
// folder); the path itself when it is no link.
std::string ResolveShellLink(const std::string& path);

// Looks the file up: absolute as given, else the program's folder, the
// current folder, then $PATH.
bool FileExistsOnPath(const std::string& name);
bool FindFileOnPath(const std::string& name, std::string& out);
