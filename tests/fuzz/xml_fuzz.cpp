// The XML parser on arbitrary text, then a walk over what it built: every
// node, its name, data and attributes, a copy and the formatted document.
#include <string>

#include "notes/xml/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CXmlDocument doc(std::string(reinterpret_cast<const char*>(data), size));
  doc.IsWellFormed();
  doc.GetError();
  doc.ResetPosition();
  for (int guard = 0; guard < 10000 && doc.FindNextNode() != 0; ++guard) {
    doc.GetNodeName();
    doc.GetElementPath();
    std::string name, value;
    for (int32_t n = 0; n < 64 && doc.GetAttributeAt(n, &name, &value); ++n) {
    }
  }
  doc.ResetPosition();
  while (doc.FindElement("//*")) {
    doc.GetData();
    doc.GetSubDocument();
  }
  CXmlDocument copy(doc);
  copy.GetFormattedDocument(0);
  return 0;
}
