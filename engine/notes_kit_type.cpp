/*
 * Reads the kit type from the "Notes" section of NOTES.INI, and gives 1 when no NOTES.INI is
 * found.
 */
#include "engine/notes_kit_type.h"

#include <string>

#include "common/ini_file.h"
#include "platform/win/search_path.h"

int GetNotesKitType() {
  const std::string ini = pvl::win::FindNotesIni();
  if (ini.empty()) return 1;
  CIniFile file(ini.c_str());
  return file.GetInt("Notes", "KitType", 1, 10);
}
