// CXmlDocument: one XML (or HTML-like) document held as a single 8-bit text
// with an index of its elements. It is read and edited in place at a
// position, like a cursor moving through a tree, and it is tolerant: an
// ill-formed document is indexed as far as it goes and everything found
// wrong is written to a result list (a small XML text of empty elements).
//
// The text is UTF-8, the system code page. Every byte that carries XML
// structure is ASCII and never occurs inside a multi-byte sequence, so the
// text is walked byte by byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "notes/xml/xml_elem_array.h"

class CXmlTextFile;

namespace pvl::xml {

struct Path;
struct PathStep;

// Where the token scanner stands: the text, the offset, the last name or
// value token read and, while an attribute is looked for, the whitespace
// before it and whether its value was quoted.
struct Scanner {
  std::string_view text;
  int32_t offset = 0;
  int32_t tokenStart = 0;
  int32_t tokenEnd = 0;
  int32_t flags = 0;          // the document flags
  int32_t spaceStart = 0;     // whitespace before the attribute found
  int32_t spaceLength = 0;
  bool quoted = false;        // the attribute value found was quoted
  bool hasValue = false;      // the attribute found has a value
  class ::CXmlTextFile* file = nullptr;

  std::string_view Token() const {
    return text.substr(static_cast<size_t>(tokenStart), static_cast<size_t>(tokenEnd - tokenStart));
  }
  int32_t Length() const { return static_cast<int32_t>(text.size()); }
  // Skips tab, line feed, carriage return and space; the token start is set
  // to the offset reached.
  void SkipWhitespace();
  // Skips whitespace and reads a name; true when a character followed.
  bool ReadName();
  // Whether the last token equals a name that may go on with a path step's
  // continuation (" ", "/", "=", "[" or "]").
  bool MatchToken(std::string_view name) const;
};

// One node read by the scanner.
struct Node {
  int32_t type = 0;    // node type, 0 end tag, -1 syntax error, -2 end of text
  int32_t start = 0;
  int32_t length = 0;
  int32_t flags = 0;   // kEmptyTag for a start tag ending in "/>"
  std::string results; // syntax errors met in this token
  static constexpr int32_t kEmptyTag = 0x10000;
};

// Name comparison that folds ASCII letters when asked; once two equal bytes
// at or above 0x80 have been passed it stops folding.
bool CompareNames(std::string_view a, std::string_view b, bool ignoreCase);

}  // namespace pvl::xml

class CXmlDocument {
 public:
  // Document flags.
  enum : int32_t {
    kUtf16LEFile = 0x1,
    kModified = 0x2,
    kUtf8PreambleFile = 0x4,
    kIgnoreCase = 0x8,
    kReadFile = 0x10,
    kWriteFile = 0x20,
    kAppendFile = 0x40,
    kUtf16BEFile = 0x80,
    kTrimWhitespace = 0x100,
    kCollapseWhitespace = 0x200,
    kFileModeBits = kReadFile | kWriteFile | kAppendFile,
  };
  // Node types (also the bits of FindNextNode's mask).
  enum : int32_t {
    kNodeElement = 1,
    kNodeText = 2,
    kNodeWhitespace = 4,
    kNodeCDATA = 8,
    kNodeProcessingInstruction = 16,
    kNodeComment = 32,
    kNodeDocType = 64,
    kNodeLoneEndTag = 128,
    kNodeError = 0x8000,
  };
  // Flags of the editing operations (and of EncodeEntities).
  enum : int32_t {
    kWithCDATA = 0x1,
    kNoLineBreak = 0x2,
    kSpaceBeforeSlash = 0x4,
    kWithReferences = 0x8,
    kWithNoEnd = 0x10,
    kAttributeMode = 0x100,
    kReplaceContent = 0x1000,
    kInsertBefore = 0x2000,
    kChildLevel = 0x4000,
  };
  // Flags of AddResult.
  enum : int32_t {
    kResultCount = 0x1,
    kResultType = 0x2,
    kResultNumber = 0x4,
    kResultEncoding = 0x8,
    kResultLength = 0x10,
    kResultUpdate = 0x20,
    kResultMessage = 0x40,
  };

  CXmlDocument();
  explicit CXmlDocument(const char* text);
  explicit CXmlDocument(const std::string& text);
  CXmlDocument(const CXmlDocument& other);
  CXmlDocument& operator=(const CXmlDocument& other);
  ~CXmlDocument();

  // ---- Document, parsing, files --------------------------------------
  bool SetDocumentText(const char* text);
  bool SetDocumentText(const std::string& text);
  const std::string& GetDocumentText() const { return m_text; }
  bool Load(const std::string& path);
  bool Save(const std::string& path);
  // Whole-file reading and writing through the text-file layer; the text is
  // converted from and to the file's encoding. encoding may be null.
  static bool ReadDocumentFile(const std::string& path, std::string* outText, std::string* outResults,
                               int32_t* inoutFlags, std::string* encoding);
  static bool WriteDocumentFile(const std::string& path, const std::string& text, std::string* outResults,
                                int32_t* inoutFlags, std::string* encoding);
  bool IsWellFormed() const;
  std::string GetError() const;
  const std::string& GetResults() const { return m_results; }
  int32_t GetDocFlags() const { return m_flags; }
  void SetDocFlags(int32_t flags) { m_flags = flags; }
  // Appends an entry to a result list (stops growing at 1,000 characters).
  static void AddResult(std::string& list, std::string_view name, const char* value, int32_t flags,
                        int32_t number, int32_t number2 = -1);

  // ---- Positions, paths and navigation --------------------------------
  bool ResetPosition();
  bool ResetCurrentLevel();
  bool FindElement(std::string_view path = {});
  bool FindChildElement(std::string_view path = {});
  bool EnterElement();
  bool LeaveElement();
  int32_t FindNextNode(int32_t typeMask = 0);
  bool FindPrecedingElement(std::string_view name = {});
  bool FindPrecedingChildElement(std::string_view name = {});
  bool GoToElement(int32_t index);
  bool SavePosition(const char* name, int32_t mapNumber = 0);
  bool RestorePosition(const char* name, int32_t mapNumber = 0);
  bool SetPositionMapSize(int32_t bucketCount, int32_t mapNumber = 0);
  int32_t GetElementIndex() const { return m_current; }
  int32_t GetChildIndex() const { return m_child; }
  int32_t GetParentIndex(int32_t index) const;
  int32_t GetNodeType() const { return m_nodeType; }
  int32_t CountElements() const;
  int32_t GetElementLevel() const;
  uint32_t GetElementFlags() const;
  void SetElementFlags(uint32_t flags);
  std::string GetElementPath() const;
  std::string GetParentPath() const;
  std::string GetPathValue(std::string_view path);
  bool SetPathValue(std::string_view path, std::string_view value, int32_t flags = 0);

  // ---- Reading ----------------------------------------------------------
  std::string GetNodeName() const;
  std::string GetChildName() const { return GetElementName(m_child); }
  std::string GetElementName(int32_t index) const;
  std::string GetData();
  std::string GetChildData() { return GetData(m_child); }
  std::string GetData(int32_t index);
  std::string GetElementContent(int32_t index) const;
  std::string GetSubDocument();
  std::string GetSubDocument(int32_t index);
  bool GetNodeRange(int32_t& outStart, int32_t& outLength, int32_t* outInnerStart = nullptr,
                    int32_t* outInnerLength = nullptr) const;
  std::string GetAttribute(std::string_view name) const;
  std::string GetChildAttribute(std::string_view name) const;
  std::string GetAttribute(int32_t index, std::string_view name) const;
  bool QueryAttribute(int32_t index, std::string_view name, std::string* outValue) const;
  std::string GetAttributeName(int32_t n) const;
  bool GetAttributeAt(int32_t n, std::string* outName, std::string* outValue) const;
  bool GetAttributeRange(std::string_view name, int32_t& outStart, int32_t& outLength,
                         int32_t* outValueStart = nullptr, int32_t* outValueLength = nullptr) const;
  static std::string EncodeEntities(std::string_view text, int32_t flags = 0);
  static std::string DecodeEntities(std::string_view text, int32_t length = -1, int32_t flags = 0);

  // ---- Editing ----------------------------------------------------------
  bool AddElement(std::string_view name, std::string_view value = {}, int32_t flags = 0);
  bool AddElementNumber(std::string_view name, int32_t number, int32_t flags = 0);
  bool AddSubDocument(std::string_view markup, int32_t flags = 0);
  bool AddChildSubDocument(std::string_view markup, int32_t flags = 0);
  bool AddNode(int32_t type, std::string_view text, int32_t flags = 0);
  bool SetData(std::string_view text, int32_t flags = 0) { return SetData(m_current, text, flags); }
  bool SetData(int32_t index, std::string_view text, int32_t flags = 0);
  bool SetDataNumber(int32_t index, int32_t number);
  bool SetElementContent(std::string_view markup);
  bool SetAttribute(int32_t index, std::string_view name, std::string_view value, int32_t flags = 0);
  bool SetAttribute(std::string_view name, std::string_view value) { return SetAttribute(m_current, name, value, 0); }
  bool SetAttributeNumber(int32_t index, std::string_view name, int32_t number, int32_t flags = 0);
  bool RemoveAttribute(int32_t index, std::string_view name);
  bool RemoveAttribute(std::string_view name) { return RemoveAttribute(m_current, name); }
  bool RemoveElement();
  bool RemoveChildElement();
  bool RemoveNode();
  static std::string EncodeCDATA(std::string_view text);

  // ---- Formatting, Base64, character encodings ----------------------------
  std::string GetFormattedDocument(int32_t flags);
  static std::string EncodeBase64(const void* bytes, size_t length);
  // With a buffer size of 0: an upper bound of the decoded size. Otherwise
  // the number of bytes written, 0 when the buffer is too small.
  static int32_t DecodeBase64(std::string_view text, uint8_t* buffer, int32_t bufferSize);
  static std::string FindDeclaredEncoding(std::string_view text);
  static int32_t DecodeUtf8Char(const char*& cursor, const char* end);
  static void EncodeUtf8Char(int32_t codePoint, char* buffer, int32_t& count);
  static void EncodeUtf16Char(int32_t codePoint, char16_t* buffer, int32_t& count);
  static int32_t DecodeUtf16Char(const char16_t*& cursor, const char16_t* end);
  static bool DetectUtf8(const char* bytes, int32_t length, int32_t* outNonAscii, bool* outCutAtEnd);
  static int32_t Utf16ToUtf8(char* buffer, const char16_t* text, int32_t bufferSize);
  static int32_t Utf8ToUtf16(char16_t* buffer, const char* bytes, int32_t length);
  static std::string Utf8ToAnsi(std::string_view text, bool* outLoss);
  static std::string AnsiToUtf8(std::string_view text);
  static int32_t GetCodePageOfEncoding(std::string_view name);
  static std::string IntToText(int32_t number);
  static char16_t* AnsiToWide(char16_t* buffer, const char* text, int32_t count);

  // ---- File mode: streaming read and write --------------------------------
  bool OpenFile(const std::string& path, int32_t mode, std::string* encoding = nullptr);
  bool CloseFile();
  bool FlushFile();
  int32_t GetFileLength() const;
  int32_t GetFileOffset() const;

  // ---- Internal, shared by the parts of the class ------------------------
  bool Parse();
  int32_t ParseElements(int32_t parent, pvl::xml::Scanner& scanner);
  int32_t ScanToken(pvl::xml::Scanner& scanner, pvl::xml::Node& node);
  int32_t AllocateElement();
  void ReserveElements(int32_t count);
  CXmlElemEntry& Entry(int32_t index) { return m_index->GetEntry(index); }
  const CXmlElemEntry& Entry(int32_t index) const { return m_index->GetEntry(index); }

 private:
  struct PositionMap;
  struct PositionMaps;
  struct FileMode;
  struct EditRecord;

  pvl::xml::Scanner MakeScanner(int32_t offset) const;
  bool InFileMode() const { return (m_flags & (kReadFile | kWriteFile)) != 0; }
  bool InReadMode() const { return (m_flags & kReadFile) != 0; }
  bool InWriteMode() const { return (m_flags & kWriteFile) != 0; }
  void SetPosition(int32_t parent, int32_t current, int32_t child);
  void CloseUnended(int32_t parent, int32_t element, int32_t endOffset, std::string_view name);
  void FixLevels(int32_t from);
  std::string_view NameAt(int32_t offset) const;
  std::string_view EntryName(int32_t index) const;
  static bool UpdateResult(std::string& list, std::string_view name, const char* value, int32_t flags,
                           int32_t number, int32_t number2);

  // Navigation internals.
  int32_t FindByPath(int32_t parent, int32_t start, const pvl::xml::Path& path) const;
  bool MatchesStep(int32_t index, const pvl::xml::PathStep& step) const;
  int32_t ApplyPredicate(int32_t index, const pvl::xml::PathStep& step) const;
  bool MatchAttributePredicate(int32_t index, std::string_view attribute, const std::string_view* value) const;
  int32_t NextInDocumentOrder(int32_t index, bool intoChildren) const;
  int32_t LastChild(int32_t parent) const;
  std::string ElementPath(int32_t index) const;
  PositionMap* GetMap(int32_t mapNumber, bool create, int32_t bucketCount);
  void CompactPositionMaps();
  void ClearPositionMaps();

  // Reading internals.
  bool FindAttribute(pvl::xml::Scanner& scanner, std::string_view name, int32_t number,
                     std::string* outName, bool afterTagName = false) const;
  bool AttributeScanner(int32_t index, pvl::xml::Scanner& scanner) const;
  std::string DataOfContent(int32_t start, int32_t length) const;
  std::string NodeText(int32_t type, int32_t offset, int32_t length) const;
  int32_t WhitespaceRunToTag(int32_t offset) const;

  // Editing internals.
  bool CreateNodeText(int32_t type, std::string_view text, std::string& out) const;
  void ReplaceText(int32_t offset, int32_t length, std::string_view text);
  void ShiftOffsets(int32_t index, int32_t delta, bool afterChildren);
  void ShiftNodeOffsets(int32_t parent, int32_t current, int32_t delta);
  int32_t PlaceText(int32_t parent, int32_t sibling, EditRecord& edit);
  bool PrepareInsert(int32_t flags, EditRecord& edit, int32_t& parent, int32_t& sibling) const;
  void LinkElement(int32_t parent, int32_t previous, int32_t index);
  void UnlinkElement(int32_t index);
  void FreeElement(int32_t index);
  void FreeElementTree(int32_t index);
  int32_t RemoveElementAt(int32_t index);
  bool RemoveNodeAt();

  // File-mode internals.
  bool FindElementInFile(std::string_view path, int32_t typeMask);
  int32_t FindNextNodeInFile(int32_t typeMask);
  bool EnterElementInFile();
  bool LeaveElementInFile();
  std::string FilePath(bool parent) const;
  bool FileElementOpen() const;
  std::string FileElementData();
  std::string FileSubDocument(int32_t index);
  int32_t FindInStream(std::string_view path, int32_t typeMask);
  int32_t ReadStreamToken(pvl::xml::Node& node);
  bool ReadToLevelEnd(int32_t depth, std::string* data, bool* sawChild, bool* sawMarkup);
  void ResetIndexToEntry(int32_t keep);
  void AfterFileWrite();

  std::string m_text;
  std::string m_results;
  int32_t m_parent = 0;
  int32_t m_current = 0;
  int32_t m_child = 0;
  int32_t m_nextUnused = 1;
  int32_t m_freeHead = 0;
  int32_t m_nodeType = 0;
  int32_t m_nodeOffset = 0;
  int32_t m_nodeLength = 0;
  int32_t m_flags = 0;
  std::unique_ptr<FileMode> m_file;
  std::unique_ptr<PositionMaps> m_maps;
  std::unique_ptr<CXmlElemArray> m_index;
};
