// The import option text on arbitrary bytes, parsed as a processing run
// parses it (no document is analysed), then its image and rotation commands
// run on a small picture, so that sizes and angles reach the commands that
// build pictures. Texts that name a log file are passed over: the parser
// opens that file at once, and a fuzzer must not create files wherever its
// bytes point. Texts that name other files (overlays, frames, web pages)
// are parsed but not run, for the same reason.
#include <algorithm>
#include <cctype>
#include <string>

#include "engine/engine_errors.h"
#include "engine/import_engine.h"

namespace {

class FuzzEngine : public CImportEngine {
 public:
  void RunImageCommands() {
    if (Allocate(23, 17, 24) != 0) return;
    Fill(0x336699);
    RunPass(1, kErrorImageCommand);
    RunPass(2, kErrorRotateCommand);
    Free();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzEngine* engine = new FuzzEngine();  // one for the whole run
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string upper = text;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  if (upper.find("LOGFILENAME") != std::string::npos) return 0;
  engine->ParseImportOptions(0, "", "", text, "", "");
  for (const char* touchesFiles : {"OVERLAYIMAGE", "PHOTOFRAME", "HTTP", "FILE:", "WORKINGPATH", "ATTACHPREVIEW"})
    if (upper.find(touchesFiles) != std::string::npos) return 0;
  engine->RunImageCommands();
  return 0;
}
