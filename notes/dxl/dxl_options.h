// The two option records of a DXL processor: what it hands to the DXL
// importer (and the record of the notes the last import created or changed),
// and what it hands to the DXL exporter (and the selection of what the next
// export covers). Plain value holders with defaults, setters and getters.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/notes/notes_types.h"

// One integer or text property as the processor hands it to the importer or
// exporter, in the order it is set.
struct DXLIntProperty {
  int property;
  int32_t value;
  const char* name;  // the option's field name, for failure messages
};

class DXLImportOptions {
 public:
  DXLImportOptions();
  ~DXLImportOptions();

  // Every default; the imported-note record's maps and stripHistoryItems
  // are left as they are.
  void SetDefaults();

  void SetDocumentsImportOption(int32_t value) { m_iDocumentsImportOption = value; }
  void SetInputValidationOption(int32_t value) { m_iInputValidationOption = value; }
  void SetReplicaRequiredForReplaceOrUpdate(int32_t value) { m_iReplicaRequiredForReplaceOrUpdate = value; }
  // Not reached by the system's callers; they keep their defaults there.
  void SetDatabaseMode(int32_t value) { m_databaseMode = value; }
  void SetProcessImportedNotes(int32_t value) { m_processImportedNotes = value; }
  void SetStripHistoryItems(int32_t value) { m_stripHistoryItems = value; }

  int32_t iACLImportOption() const { return m_iACLImportOption; }
  int32_t iDesignImportOption() const { return m_iDesignImportOption; }
  int32_t iDocumentsImportOption() const { return m_iDocumentsImportOption; }
  int32_t iCreateFullTextIndex() const { return m_iCreateFullTextIndex; }
  int32_t iReplaceDbProperties() const { return m_iReplaceDbProperties; }
  int32_t iInputValidationOption() const { return m_iInputValidationOption; }
  int32_t iReplicaRequiredForReplaceOrUpdate() const { return m_iReplicaRequiredForReplaceOrUpdate; }
  int32_t iExitOnFirstFatalError() const { return m_iExitOnFirstFatalError; }
  int32_t iUnknownTokenLogOption() const { return m_iUnknownTokenLogOption; }
  int32_t databaseMode() const { return m_databaseMode; }
  int32_t iCompileLotusScript() const { return m_iCompileLotusScript; }
  int32_t processImportedNotes() const { return m_processImportedNotes; }
  int32_t stripHistoryItems() const { return m_stripHistoryItems; }

  // The importer properties in the order they are set: 1, 2, 3, 6, 9, 4, 5,
  // 8, 7, 7, 13.
  std::vector<DXLIntProperty> ImporterProperties() const;

  // The imported-note record: each note ID once, with its 0-based index.
  void ClearImportedNotes();
  void AddImportedNote(NOTEID noteID);
  void SetImportedNotes(DHANDLE hIDTable);
  // 0 when there is no (further) note; the index is then left as it is.
  NOTEID GetFirstImportedNote(int32_t& index);
  NOTEID GetNextImportedNote(int32_t& index);
  NOTEID GetImportedNoteID(int32_t index) const;
  int32_t GetImportedNoteIndex(NOTEID noteID) const;
  int32_t GetImportedNoteCount() const { return m_importedCount; }

 private:
  std::optional<int32_t> m_cursor;
  int32_t m_iACLImportOption = 1;
  int32_t m_iDesignImportOption = 1;
  int32_t m_iDocumentsImportOption = 2;
  int32_t m_iCreateFullTextIndex = 0;
  int32_t m_iReplaceDbProperties = 0;
  int32_t m_iInputValidationOption = 2;
  int32_t m_iReplicaRequiredForReplaceOrUpdate = 1;
  int32_t m_iExitOnFirstFatalError = 1;
  int32_t m_iUnknownTokenLogOption = 4;
  int32_t m_databaseMode = 0;
  int32_t m_iCompileLotusScript = 1;
  int32_t m_processImportedNotes = 1;
  // No caller sets it; history is kept unless a caller asks otherwise.
  int32_t m_stripHistoryItems = 0;
  std::map<int32_t, NOTEID> m_indexToNote;
  std::unordered_map<NOTEID, int32_t> m_noteToIndex;
  int32_t m_importedCount = 0;
};

// One text property of the exporter.
struct DXLTextProperty {
  int property;
  std::string value;
  const char* name;
};

class DXLExportOptions {
 public:
  DXLExportOptions();
  ~DXLExportOptions();

  // Every default, the note-class maps rebuilt, every list emptied.
  void Reset();

  void SetRichtextOption(int32_t value) { m_eDxlRichtextOption = value; }
  void SetExportMode(int32_t mode) { m_exportMode = mode; }
  void SetNoteClassMask(uint16_t mask) { m_noteClassMask = mask; }
  void SetDesignElementName(const std::string& name) { m_designElementName = name; }
  // Not reached by the system's callers; they keep their defaults there.
  void SetBannerComments(const std::string& text) { m_eDXLBannerComments = text; }
  void SetExportResultLogComment(const std::string& text) { m_eDxlExportResultLogComment = text; }
  void SetDoctypeSYSTEM(const std::string& text) { m_eDoctypeSYSTEM = text; }

  void AddNoteID(NOTEID noteID) { m_noteIDs.push_back(noteID); }
  void AddNoteIDText(const std::string& text) { AddNoteID(ParseNoteID(text)); }
  NOTEID GetFirstNoteID();
  NOTEID GetNextNoteID();
  // Past the end: the last ID; an empty list: 0.
  NOTEID GetNoteIDAt(int32_t position) const;
  const std::vector<NOTEID>& NoteIDs() const { return m_noteIDs; }
  void ClearNoteIDs() { m_noteIDs.clear(), m_noteCursor = 0; }

  // Appended unless an equal text (ignoring case) is held.
  void AddUNID(const std::string& unid);
  std::string GetUNIDsText() const;

  // Comma-separated names; each new one (ignoring case) is appended.
  void AddOmitItemNames(const std::string& names) { AddNames(m_eOmitItemNames, names); }
  int32_t GetOmitItemNames(std::vector<std::string>& out) const;
  std::string GetOmitItemNamesText(const std::string& separator) const;
  void AddRestrictToItemNames(const std::string& names) { AddNames(m_eRestrictToItemNames, names); }
  int32_t GetRestrictToItemNames(std::vector<std::string>& out) const;
  std::string GetRestrictToItemNamesText(const std::string& separator) const;

  // A class name of the table, or else a number as ParseNoteID reads it.
  void SetNoteClassByName(const std::string& name);
  // "0x1A", "NT0000001A", "h1a": hexadecimal; anything else: decimal.
  static uint32_t ParseNoteID(const std::string& text);
  static uint32_t ParseHexDigits(const std::string& text);

  // The class name of a note-class flag; null when the table has none.
  const char* NoteClassName(uint16_t flag) const;
  std::optional<uint16_t> NoteClassFlag(const std::string& name) const;

  int32_t exportMode() const { return m_exportMode; }
  int32_t eForceNoteFormat() const { return m_eForceNoteFormat; }
  int32_t eDxlRichtextOption() const { return m_eDxlRichtextOption; }
  int32_t eDxlMimeOption() const { return m_eDxlMimeOption; }
  std::string eDXLBannerComments() const { return m_eDXLBannerComments; }
  std::string eDxlExportResultLogComment() const { return m_eDxlExportResultLogComment; }
  std::string eDoctypeSYSTEM() const { return m_eDoctypeSYSTEM; }
  int32_t eDxlExportCharset() const { return m_eDxlExportCharset; }
  int32_t eOutputRootAttrs() const { return m_eOutputRootAttrs; }
  int32_t eOutputXmlDecl() const { return m_eOutputXmlDecl; }
  int32_t eOutputDOCTYPE() const { return m_eOutputDOCTYPE; }
  int32_t eConvertNotesbitmapsToGIF() const { return m_eConvertNotesbitmapsToGIF; }
  int32_t eExitOnFirstFatalError() const { return m_eExitOnFirstFatalError; }
  uint16_t noteClassMask() const { return m_noteClassMask; }
  bool HasNoteIDs() const { return !m_noteIDs.empty(); }
  bool HasUNIDs() const { return !m_unids.empty(); }
  int32_t GetOmitItemNamesCount() const { return static_cast<int32_t>(m_eOmitItemNames.size()); }
  int32_t GetRestrictToItemNamesCount() const { return static_cast<int32_t>(m_eRestrictToItemNames.size()); }
  std::string designElementName() const { return m_designElementName; }
  bool HasDesignElementName() const { return !m_designElementName.empty(); }

  // The exporter properties in the order they are set: 30, 31, 6, 11, 4, 7,
  // 3, 5, 32, 33, 34, 35, 5. A text property comes with its text (set only
  // when not empty), an integer one with its value.
  struct Property {
    int property;
    bool isText;
    int32_t value;
    std::string text;
    const char* name;
  };
  std::vector<Property> ExporterProperties() const;

 private:
  static void AddNames(std::vector<std::string>& list, const std::string& names);

  std::map<uint16_t, std::string> m_flagToName;
  std::vector<std::pair<std::string, uint16_t>> m_nameToFlag;
  int32_t m_exportMode = -1;
  int32_t m_eForceNoteFormat = 0;
  int32_t m_eDxlRichtextOption = 1;
  int32_t m_eDxlMimeOption = 0;
  std::string m_eDXLBannerComments;
  std::string m_eDxlExportResultLogComment;
  std::string m_eDoctypeSYSTEM;
  int32_t m_eDxlExportCharset = 0;
  int32_t m_eOutputRootAttrs = 1;
  int32_t m_eOutputXmlDecl = 1;
  int32_t m_eOutputDOCTYPE = 1;
  int32_t m_eConvertNotesbitmapsToGIF = 0;
  int32_t m_eExitOnFirstFatalError = 0;
  uint16_t m_noteClassMask = 0;
  std::vector<NOTEID> m_noteIDs;
  std::vector<std::string> m_unids;
  size_t m_noteCursor = 0;
  std::string m_designElementName;
  std::vector<std::string> m_eOmitItemNames;
  std::vector<std::string> m_eRestrictToItemNames;
};
