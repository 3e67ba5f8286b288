// The import option text on arbitrary bytes, parsed as a processing run
// parses it (no document is analysed). Texts that name a log file are
// passed over: the parser opens that file at once, and a fuzzer must not
// create files wherever its bytes point.
#include <algorithm>
#include <cctype>
#include <string>

#include "engine/import_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CImportEngine* engine = new CImportEngine();  // one for the whole run
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string upper = text;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  if (upper.find("LOGFILENAME") != std::string::npos) return 0;
  engine->ParseImportOptions(0, "", "", text, "", "");
  return 0;
}
