// A processor whose exported DXL, working document and processing log a
// test can set and read, without the note store.
#pragma once

#include <string>
#include <vector>

#include "notes/dxl/dxl_processor.h"

namespace pvl::test {

class PostProcessor : public DXLProcessor {
 public:
  // As after an export to memory.
  void Exported(const std::string& dxl) {
    SetOutput(1, "");
    m_dxlText = dxl;
  }
  void SetLastStatus(int32_t status) { m_lastStatus = status; }
  // Parses DXL into the working document, as the post-processing does.
  bool Parse(const std::string& dxl) { return dxlDocument.SetDocumentText(dxl); }
  std::string DocumentText() const { return dxlDocument.GetDocumentText(); }
  const std::string& LogText() const { return processingLog.GetDocumentText(); }
  const std::vector<std::string>& ToStrip() const { return elementsToStrip; }
  void SetLogPath(const std::string& path) { SetProcessingLog(path); }
};

// Offsets of the pieces in the text, in the order given; npos when one is
// missing or out of order.
inline bool InOrder(const std::string& text, const std::vector<std::string>& pieces) {
  size_t from = 0;
  for (const std::string& piece : pieces) {
    const size_t at = text.find(piece, from);
    if (at == std::string::npos) return false;
    from = at + piece.size();
  }
  return true;
}

}  // namespace pvl::test
