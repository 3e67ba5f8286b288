/*
 * Gives /usr/lib as the Windows folder and, as the system folder, the folder of the module holding
 * std::abort.
 */
#include "platform/win/system_folders.h"

#include <cstdlib>

#include "platform/win/module.h"
#include "platform/win/path.h"

namespace pvl::win {

std::string WindowsDirectory() { return "/usr/lib"; }

std::string SystemDirectory() {
  std::string libc = ModulePathOf(reinterpret_cast<const void*>(&std::abort));
  std::string dir(PathDirectory(libc));
  // Falls back to /usr/lib when the module path has no folder part.
  return dir.empty() ? std::string("/usr/lib") : dir;
}

}  // namespace pvl::win
