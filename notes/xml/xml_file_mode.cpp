// File mode: reading a file front to back through a window, or writing it
// front to back.
#include "notes/xml/xml_file_mode.h"

#include "notes/xml/xml_document_internal.h"

bool CXmlDocument::FindElementInFile(std::string_view, int32_t) { return false; }
int32_t CXmlDocument::FindNextNodeInFile(int32_t) { return 0; }
bool CXmlDocument::EnterElementInFile() { return false; }
bool CXmlDocument::LeaveElementInFile() { return false; }
std::string CXmlDocument::FilePath(bool) const { return {}; }
bool CXmlDocument::FileElementOpen() const { return false; }
std::string CXmlDocument::FileElementData() { return {}; }
std::string CXmlDocument::FileSubDocument(int32_t) { return {}; }
bool CXmlDocument::CloseFile() {
  m_file.reset();
  return false;
}
