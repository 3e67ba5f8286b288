// Where databases live: the data directory named by NOTES.INI and the
// mapping of server names and database paths onto files.
#pragma once

#include <string>

#include "platform/notes/notes_types.h"

namespace pvl::notes {

// NOTES.INI (pvl::win::FindNotesIni) [Notes] Directory; without it the folder of NOTES.INI; without a
// NOTES.INI $XDG_DATA_HOME/pictavel/notes (~/.local/share/pictavel/notes).
std::string DataDirectory();

// "" and "local" (any case) name this machine.
bool IsLocalServer(const std::string& server);

// Splits "server!!file" (a plain path has no server).
void SplitNetPath(const std::string& path, std::string* server, std::string* file);

// The file of a database path: absolute as given, relative under the data directory.
std::string ResolveDatabaseFile(const std::string& file);

// The path relative to the data directory when the file lies in it, else the file.
std::string RelativeToDataDirectory(const std::string& absoluteFile);

}  // namespace pvl::notes
