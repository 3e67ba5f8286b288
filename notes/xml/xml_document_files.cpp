// Whole-document reading and writing through the text-file layer.
#include "notes/xml/xml_document_internal.h"
#include "notes/xml/xml_text_file.h"

// Reads a whole file into a string through the text-file layer. Results from opening are reported
// even when the open fails. The output text is cleared before anything is read, so a failed open
// leaves it empty.
bool CXmlDocument::ReadDocumentFile(const std::string& path, std::string* outText, std::string* outResults,
                                    int32_t* inoutFlags, std::string* encoding) {
  // The caller's flags, without the text-file layer's mode bits, are combined with kRead; with no
  // flags pointer the file starts from 0.
  CXmlTextFile file(((inoutFlags != nullptr ? *inoutFlags : 0) & ~CXmlTextFile::kModeBits) | CXmlTextFile::kRead);
  const bool opened = file.Open(path);
  if (outResults != nullptr) *outResults = file.m_results;
  if (outText != nullptr) outText->clear();
  if (!opened) return false;
  file.MatchEncoding(encoding);
  // The read covers everything from the file's current offset to its end.
  file.m_opLength = file.m_fileLength - file.m_fileOffset;
  std::string text;
  const bool read = file.ReadText(text);
  const bool closed = file.Close();
  if (outText != nullptr) *outText = std::move(text);
  if (outResults != nullptr) *outResults += file.m_results;
  // The flags the layer ends with, minus its mode bits, go back to the caller.
  if (inoutFlags != nullptr) *inoutFlags = file.m_flags & ~CXmlTextFile::kModeBits;
  return read && closed;
}

bool CXmlDocument::WriteDocumentFile(const std::string& path, const std::string& text, std::string* outResults,
                                     int32_t* inoutFlags, std::string* encoding) {
  CXmlTextFile file(((inoutFlags != nullptr ? *inoutFlags : 0) & ~CXmlTextFile::kModeBits) | CXmlTextFile::kWrite);
  const bool opened = file.Open(path);
  if (outResults != nullptr) *outResults = file.m_results;
  if (!opened) return false;
  // A file that has no encoding yet takes the one declared in a non-empty text, or UTF-8 when none
  // is declared.
  if (file.m_encoding.empty() && !text.empty()) {
    file.m_encoding = FindDeclaredEncoding(text);
    if (file.m_encoding.empty()) file.m_encoding = "UTF-8";
  }
  file.MatchEncoding(encoding);
  const bool written = file.WriteText(text, -1);
  const bool closed = file.Close();
  if (outResults != nullptr) *outResults += file.m_results;
  if (inoutFlags != nullptr) *inoutFlags = file.m_flags & ~CXmlTextFile::kModeBits;
  return written && closed;
}

bool CXmlDocument::Load(const std::string& path) {
  if (InFileMode()) return false;
  // Even a failed read is followed by a parse, so that the index agrees with whatever text is now
  // held.
  if (!ReadDocumentFile(path, &m_text, &m_results, &m_flags, nullptr)) {
    Parse();
    return false;
  }
  Parse();
  // A successful read still returns false when the text is not well-formed.
  return IsWellFormed();
}

bool CXmlDocument::Save(const std::string& path) {
  if (InFileMode()) return false;
  return WriteDocumentFile(path, m_text, &m_results, &m_flags, nullptr);
}
