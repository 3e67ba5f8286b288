// A fixed temporary file name per prefix, opening a file with the desktop's
// program for its type, and removing a folder tree.
#pragma once

#include <string>

// The name the system gives the first temporary file of the prefix, in the
// temporary folder, with the extension replaced when one is given; the
// folder named after the prefix is created inside the temporary folder. The
// name is the same on every call with the same prefix and no file is made.
// A separator or ".." in the prefix is replaced so that both stay inside
// the temporary folder.
std::string MakeTempFileName(bool nameOnly, const std::string& prefix,
                             const std::string& extension);

// Opens the file with the desktop's program for its type (xdg-open) without
// waiting. False for an empty path, a missing file, no desktop (no display)
// or no program for the file's type.
bool OpenWithAssociatedProgram(const std::string& path);

// Removes the folder with everything in it. Entries are removed, never
// followed: a link inside the tree is deleted as a link. False when the
// folder cannot be listed or something in it cannot be removed.
bool DeleteFolderTree(const std::string& path);

bool IsDotOrDotDot(const std::string& fileName);
