/*
 * Holds the option records that a DXL processor hands to the DXL importer and exporter, together
 * with the selections and bookkeeping behind them. On the import side, the record of imported
 * notes is kept in two maps that stay in step, ordered index to note and hashed note to index. An
 * optional cursor drives the GetFirstImportedNote/GetNextImportedNote walk, so first must be
 * called before next yields anything. On the export side, note IDs sit in a vector read through a
 * position cursor, and UNIDs and item names sit in lists that are kept free of duplicates. Reset
 * rebuilds the note-class name and flag tables from kNoteClassNames, and text note IDs and class
 * names are read as hexadecimal or decimal.
 */
#include "notes/dxl/dxl_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/number_text.h"
#include "common/text_helpers.h"
#include "platform/notes/dxl_api.h"

namespace {

// Reset formats this with kProcessorVersion into m_eDXLBannerComments, which the exporter receives
// as its banner-comments text property.
constexpr const char* kBannerFormat = "Quenlor DXLProcessor Version %s";
constexpr const char* kProcessorVersion = "1.2";

// The note-class names in their table order (names compared exactly).
constexpr std::pair<const char*, uint16_t> kNoteClassNames[] = {
    {"Document", 0x0001},      {"Help-About", 0x0002},   {"Form", 0x0004},
    {"View", 0x0008},          {"Icon", 0x0010},         {"Design Collection", 0x0020},
    {"ACL", 0x0040},           {"Help index", 0x0080},   {"Help-Using", 0x0100},
    {"Agent", 0x0200},         {"Shared Field", 0x0400}, {"Replication Formula", 0x0800},
    {"Deletetion Stubs", 0x8000},
};

void RemoveAll(std::string& text, const std::string& piece) {
  // After an erase the following text has shifted left, so the search resumes at the same
  // position; every occurrence goes, e.g. "NT00NT1A" becomes "001A".
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
}

// The leading decimal number as atol reads it; out of range: the nearest
// 32-bit bound.
int32_t LeadingDecimal(const std::string& text) {
  errno = 0;
  // strtoll skips leading whitespace, takes a sign and stops at the first non-digit; text with no
  // digits gives 0, e.g. "42abc" gives 42 and "abc" gives 0.
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  // Too-large input is clamped to the 32-bit bound, e.g. "5000000000" gives 2147483647; strtoll's
  // own overflow result of LLONG_MAX is clamped the same way.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

// ---- DXLImportOptions -------------------------------------------------------

DXLImportOptions::DXLImportOptions() { SetDefaults(); }

DXLImportOptions::~DXLImportOptions() = default;

void DXLImportOptions::SetDefaults() {
  m_iACLImportOption = 1;
  m_iDesignImportOption = 1;
  m_iDocumentsImportOption = 2;
  m_iCreateFullTextIndex = 0;
  m_iReplaceDbProperties = 0;
  m_iInputValidationOption = 2;
  m_iReplicaRequiredForReplaceOrUpdate = 1;
  m_iExitOnFirstFatalError = 1;
  m_iUnknownTokenLogOption = 4;
  m_databaseMode = 0;
  m_iCompileLotusScript = 1;
  m_processImportedNotes = 1;
  m_importedCount = 0;
  // With the cursor cleared, GetNextImportedNote returns 0 until GetFirstImportedNote starts a new
  // walk.
  m_cursor.reset();
}

std::vector<DXLIntProperty> DXLImportOptions::ImporterProperties() const {
  // Each entry copies the current value, so a setter called afterwards does not change a list
  // already returned.
  return {
      {DXL_IMPORT_ACL_OPTION, m_iACLImportOption, "iACLImportOption"},
      {DXL_IMPORT_DESIGN_OPTION, m_iDesignImportOption, "iDesignImportOption"},
      {DXL_IMPORT_DOCUMENTS_OPTION, m_iDocumentsImportOption, "iDocumentsImportOption"},
      {DXL_IMPORT_INPUT_VALIDATION, m_iInputValidationOption, "iInputValidationOption"},
      {DXL_IMPORT_UNKNOWN_TOKEN_LOG, m_iUnknownTokenLogOption, "iUnknownTokenLogOption"},
      {DXL_IMPORT_CREATE_FULLTEXT_INDEX, m_iCreateFullTextIndex, "iCreateFullTextIndex"},
      {DXL_IMPORT_REPLACE_DB_PROPERTIES, m_iReplaceDbProperties, "iReplaceDbProperties"},
      {DXL_IMPORT_EXIT_ON_FIRST_FATAL_ERROR, m_iExitOnFirstFatalError, "iExitOnFirstFatalError"},
      {DXL_IMPORT_REPLICA_REQUIRED, m_iReplicaRequiredForReplaceOrUpdate, "iReplicaRequiredForReplaceOrUpdate"},
      {DXL_IMPORT_REPLICA_REQUIRED, m_iReplicaRequiredForReplaceOrUpdate, "iReplicaRequiredForReplaceOrUpdate"},
      {DXL_IMPORT_COMPILE_LOTUSSCRIPT, m_iCompileLotusScript, "iCompileLotusScript"},
  };
}

// After this the next note added gets index 0 again.
void DXLImportOptions::ClearImportedNotes() {
  m_indexToNote.clear();
  m_noteToIndex.clear();
  m_importedCount = 0;
  m_cursor.reset();
}

// A note ID already held keeps its first index, and the count is not raised, e.g. adding 0x20,
// 0x24, 0x20 gives indexes 0 and 1 and a count of 2.
void DXLImportOptions::AddImportedNote(NOTEID noteID) {
  if (m_noteToIndex.count(noteID) != 0) return;
  m_noteToIndex[noteID] = m_importedCount;
  m_indexToNote[m_importedCount] = noteID;
  ++m_importedCount;
}

NOTEID DXLImportOptions::GetFirstImportedNote(int32_t& index) {
  // The ordered map's first entry is the lowest index, and the cursor is set to it so the next
  // call can continue from there.
  auto it = m_indexToNote.begin();
  if (it == m_indexToNote.end()) {
    m_cursor.reset();
    return 0;
  }
  m_cursor = it->first;
  index = it->first;
  return it->second;
}

NOTEID DXLImportOptions::GetNextImportedNote(int32_t& index) {
  if (!m_cursor) return 0;
  // upper_bound finds the next index above the cursor, so the walk goes in index order; e.g. with
  // indexes 0, 1 and 2 and the cursor at 1 it returns index 2, and the call after that returns 0
  // and clears the cursor.
  auto it = m_indexToNote.upper_bound(*m_cursor);
  if (it == m_indexToNote.end()) {
    m_cursor.reset();
    return 0;
  }
  m_cursor = it->first;
  index = it->first;
  return it->second;
}

NOTEID DXLImportOptions::GetImportedNoteID(int32_t index) const {
  auto it = m_indexToNote.find(index);
  return it == m_indexToNote.end() ? 0 : it->second;
}

int32_t DXLImportOptions::GetImportedNoteIndex(NOTEID noteID) const {
  auto it = m_noteToIndex.find(noteID);
  return it == m_noteToIndex.end() ? 0 : it->second;
}

// ---- DXLExportOptions -------------------------------------------------------

DXLExportOptions::DXLExportOptions() { Reset(); }

DXLExportOptions::~DXLExportOptions() = default;

void DXLExportOptions::Reset() {
  // An export mode of -1 means no mode has been chosen through SetExportMode.
  m_exportMode = -1;
  m_eForceNoteFormat = 0;
  m_eDxlRichtextOption = 1;
  m_eDxlMimeOption = 0;
  FormatString(m_eDXLBannerComments, kBannerFormat, kProcessorVersion);
  m_eDoctypeSYSTEM.clear();
  m_eDxlExportResultLogComment.clear();
  m_eDxlExportCharset = 0;
  m_eOutputRootAttrs = 1;
  m_eOutputXmlDecl = 1;
  m_eOutputDOCTYPE = 1;
  m_eConvertNotesbitmapsToGIF = 0;
  m_noteClassMask = 0;
  m_designElementName.clear();
  ClearNoteIDs();
  m_eExitOnFirstFatalError = 0;
  m_eOmitItemNames.clear();
  m_eRestrictToItemNames.clear();
  m_unids.clear();
  m_nameToFlag.clear();
  // The lookup by name searches this vector in table order, so the first entry with an equal name
  // wins.
  for (const auto& [name, flag] : kNoteClassNames) m_nameToFlag.emplace_back(name, flag);
  m_flagToName.clear();
  // Built from the vector, so if two names shared a flag the later name would be the one kept.
  for (const auto& [name, flag] : m_nameToFlag) m_flagToName[flag] = name;
}

std::vector<DXLExportOptions::Property> DXLExportOptions::ExporterProperties() const {
  // Integer entries carry empty text, and text entries carry a value of 0.
  return {
      {DXL_EXPORT_FORCE_NOTE_FORMAT, false, m_eForceNoteFormat, {}, "eForceNoteFormat"},
      {DXL_EXPORT_EXIT_ON_FIRST_FATAL_ERROR, false, m_eExitOnFirstFatalError, {}, "eExitOnFirstFatalError"},
      {DXL_EXPORT_RICHTEXT_OPTION, false, m_eDxlRichtextOption, {}, "eDxlRichtextOption"},
      {DXL_EXPORT_MIME_OPTION, false, m_eDxlMimeOption, {}, "eDxlMimeOption"},
      {DXL_EXPORT_BANNER_COMMENTS, true, 0, m_eDXLBannerComments, "eDXLBannerComments"},
      {DXL_EXPORT_RESULT_LOG_COMMENT, true, 0, m_eDxlExportResultLogComment, "eDxlExportResultLogComment"},
      {DXL_EXPORT_DOCTYPE_SYSTEM, true, 0, m_eDoctypeSYSTEM, "eDoctypeSYSTEM"},
      {DXL_EXPORT_CHARSET, false, m_eDxlExportCharset, {}, "eDxlExportCharset"},
      {DXL_EXPORT_OUTPUT_ROOT_ATTRS, false, m_eOutputRootAttrs, {}, "eOutputRootAttrs"},
      {DXL_EXPORT_OUTPUT_XML_DECL, false, m_eOutputXmlDecl, {}, "eOutputXmlDecl"},
      {DXL_EXPORT_OUTPUT_DOCTYPE, false, m_eOutputDOCTYPE, {}, "eOutputDOCTYPE"},
      {DXL_EXPORT_CONVERT_NOTESBITMAPS_TO_GIF, false, m_eConvertNotesbitmapsToGIF, {}, "eConvertNotesbitmapsToGIF"},
      {DXL_EXPORT_CHARSET, false, m_eDxlExportCharset, {}, "eDxlExportCharset"},
  };
}

NOTEID DXLExportOptions::GetFirstNoteID() {
  // Restarts the read from position 0; an empty list gives 0 straight away.
  m_noteCursor = 0;
  return GetNextNoteID();
}

NOTEID DXLExportOptions::GetNextNoteID() {
  if (m_noteCursor >= m_noteIDs.size()) return 0;
  // The post-increment moves the cursor on; once it passes the end, every call returns 0.
  return m_noteIDs[m_noteCursor++];
}

NOTEID DXLExportOptions::GetNoteIDAt(int32_t position) const {
  if (m_noteIDs.empty()) return 0;
  // Out-of-range positions fall back to the last ID, e.g. with {5, 9} both position 7 and position
  // -1 give 9.
  if (position < 0 || static_cast<size_t>(position) >= m_noteIDs.size()) return m_noteIDs.back();
  return m_noteIDs[static_cast<size_t>(position)];
}

void DXLExportOptions::AddUNID(const std::string& unid) {
  if (!FindInStringArray(m_unids, unid, -1)) m_unids.push_back(unid);
}

std::string DXLExportOptions::GetUNIDsText() const {
  // Joined with ";", e.g. {"A", "B"} gives "A;B"; an empty list gives an empty string without
  // calling JoinStrings.
  return m_unids.empty() ? std::string() : JoinStrings(";", m_unids, 0);
}

void DXLExportOptions::AddNames(std::vector<std::string>& list, const std::string& names) {
  std::vector<std::string> pieces;
  // A comma is appended to the text before it is split.
  SplitString(names + ",", ",", pieces, false, true);
  for (const auto& piece : pieces) {
    // Each piece is checked against the list as it grows, so a repeat within the same text is
    // dropped too, e.g. "Body,Subject,Body" adds two names.
    if (!FindInStringArray(list, piece, -1)) list.push_back(piece);
  }
}

int32_t DXLExportOptions::GetOmitItemNames(std::vector<std::string>& out) const {
  // The caller's vector is replaced by a copy, and the count is returned.
  out = m_eOmitItemNames;
  return static_cast<int32_t>(out.size());
}

std::string DXLExportOptions::GetOmitItemNamesText(const std::string& separator) const {
  return m_eOmitItemNames.empty() ? std::string() : JoinStrings(separator, m_eOmitItemNames, 0);
}

int32_t DXLExportOptions::GetRestrictToItemNames(std::vector<std::string>& out) const {
  out = m_eRestrictToItemNames;
  return static_cast<int32_t>(out.size());
}

std::string DXLExportOptions::GetRestrictToItemNamesText(const std::string& separator) const {
  return m_eRestrictToItemNames.empty() ? std::string() : JoinStrings(separator, m_eRestrictToItemNames, 0);
}

void DXLExportOptions::SetNoteClassByName(const std::string& name) {
  // An exact table name gives its flag, e.g. "View" gives 0x0008; anything else is parsed and cut
  // to 16 bits, e.g. "0x10004" gives 0x0004.
  if (auto flag = NoteClassFlag(name)) {
    m_noteClassMask = *flag;
  } else {
    m_noteClassMask = static_cast<uint16_t>(ParseNoteID(name));
  }
}

uint32_t DXLExportOptions::ParseNoteID(const std::string& text) {
  // Only these prefixes select hexadecimal, so "0X1A" is read as decimal and gives 0.
  bool hex = text.rfind("0x", 0) == 0 || text.rfind("NT", 0) == 0 || (!text.empty() && (text[0] == 'H' || text[0] == 'h'));
  if (!hex) return static_cast<uint32_t>(LeadingDecimal(text));
  std::string digits = text;
  // Markers are removed wherever they occur, not only at the front, e.g. "NT0000001A" becomes
  // "0000001A", which gives 26, and "h1a" also gives 26.
  RemoveAll(digits, "0x");
  RemoveAll(digits, "h");
  RemoveAll(digits, "H");
  RemoveAll(digits, "NT");
  return ParseHexDigits(digits);
}

uint32_t DXLExportOptions::ParseHexDigits(const std::string& text) {
  uint32_t value = 0;
  for (char c : text) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      // Reading stops at the first character that is not a hex digit, e.g. "1aZ" gives 26.
      break;
    }
    // Unsigned arithmetic wraps, so from more than eight digits only the low 32 bits remain.
    value = value * 16 + digit;
  }
  return value;
}

const char* DXLExportOptions::NoteClassName(uint16_t flag) const {
  auto it = m_flagToName.find(flag);
  // The pointer refers into the map's string and becomes invalid when Reset clears the map.
  return it == m_flagToName.end() ? nullptr : it->second.c_str();
}

std::optional<uint16_t> DXLExportOptions::NoteClassFlag(const std::string& name) const {
  for (const auto& [n, flag] : m_nameToFlag) {
    if (n == name) return flag;
  }
  return std::nullopt;
}
