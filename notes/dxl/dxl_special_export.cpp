// The special selections of an export: the design collection, the deletion
// stubs and the replication settings, the last two described as small XML
// documents and placed before the DXL's closing database tag. Also the
// item-name text lists handed to the exporter and the stripping of editing
// history before an import.
#include <cstring>

#include "common/number_text.h"
#include "common/text_helpers.h"
#include "notes/dxl/dxl_processor.h"
#include "notes/dxl/dxl_shared_state.h"
#include "platform/notes/id_text.h"
#include "platform/notes/notes_api.h"

namespace {

// Every export's DXL ends with this closing tag. The special elements replace it with their own
// text followed by the tag again, so they land just inside the database element.
constexpr const char* kDatabaseEnd = "</database>";

// The settings and format of the compact time texts: the system's settings
// with their flags word fixed: four-digit year, full time, no zone.
struct CompactTimeFormat {
  INTLFORMAT intl{};
  TFMT format{TDFMT_FULL4, TTFMT_FULL, TZFMT_NEVER, TSFMT_DATETIME};
  CompactTimeFormat() {
    OSGetIntlSettings(&intl, sizeof intl);
    intl.Flags = 0x018C;
  }
};

// "2004.03.15 14:05:09" -> "20040315T140509".
std::string CompactTimeText(std::string text) {
  pvl::ReplaceAll(text, ".", "");
  pvl::ReplaceAll(text, ":", "");
  pvl::ReplaceAll(text, " ", "T");
  return text;
}

}  // namespace

// Adds one match per design collection entry to *phTable through InsertMatchingNote and returns
// the NIFReadEntries status. Once opened, the collection is closed on every path.
STATUS DXLProcessor::GetDesignCollection(DHANDLE* phTable) {
  HCOLLECTION hCollection = NULLHANDLE;
  if (STATUS s = NIFOpenCollection(m_hDB, m_hDB, NOTE_ID_DESIGN_COLLECTION, OPEN_NOREBUILD, NULLHANDLE, &hCollection)) {
    return static_cast<STATUS>(SetNotesError(s, "GetDesignCollection's NIFOpenCollection failed with code $(ERRCODE): $(ERRMSG)"));
  }
  // Level 0 with tumbler 1 is the first top-level entry. NAVIGATE_CURRENT with skip 0 includes it
  // before stepping with NAVIGATE_NEXT.
  COLLECTIONPOSITION position{};
  position.Level = 0;
  position.Tumbler[0] = 1;
  DHANDLE hBuffer = NULLHANDLE;
  uint32_t returned = 0;
  // A count of 0xFFFFFFFF asks for every entry. With this mask each buffer entry is a NOTEID
  // followed by a two-byte note class, which is the loop's stride.
  STATUS s = NIFReadEntries(hCollection, &position, NAVIGATE_CURRENT, 0, NAVIGATE_NEXT, 0xFFFFFFFF,
                            READ_MASK_NOTEID | READ_MASK_NOTECLASS, &hBuffer, nullptr, nullptr, &returned, nullptr);
  if (s != 0 || hBuffer == NULLHANDLE) {
    SetNotesError(s, "GetDesignCollection's NIFReadEntries failed with code $(ERRCODE): $(ERRMSG)");
  } else {
    if (const auto* entry = static_cast<const uint8_t*>(OSLockObject(hBuffer))) {
      for (uint32_t i = 0; i < returned; ++i, entry += sizeof(NOTEID) + sizeof(uint16_t)) {
        SEARCH_MATCH match{};
        // The 6-byte stride puts NOTEIDs at offsets such as 6 that are not 4-aligned, so fields
        // are copied instead of cast.
        std::memcpy(&match.NoteID, entry, sizeof(NOTEID));
        std::memcpy(&match.NoteClass, entry + sizeof(NOTEID), sizeof(uint16_t));
        match.SERetFlags = SE_FMATCH;
        InsertMatchingNote(phTable, &match, nullptr);
      }
      OSUnlockObject(hBuffer);
    }
    OSMemFree(hBuffer);
  }
  NIFCloseCollection(hCollection);
  return s;
}

// Records each deletion stub as a stub element in m_deletionStubs and sets the root's count
// attribute at the end. The wildcard since time asks for the whole modified-note table, not the
// changes after a date.
STATUS DXLProcessor::GetDeletionStubs() {
  CompactTimeFormat compact;
  TIMEDATE since{};
  TimeConstant(TIMEDATE_WILDCARD, &since);
  DHANDLE hTable = NULLHANDLE;
  TIMEDATE until{};
  if (STATUS s = NSFDbGetModifiedNoteTable(m_hDB, NOTE_CLASS_ALL, since, &until, &hTable)) {
    return static_cast<STATUS>(SetNotesError(s, "GetDeletionStubs's NSFDbGetModifiedNoteTable failed with code $(ERRCODE): $(ERRMSG)"));
  }
  NOTEID entry = 0;
  for (bool first = true; IDScan(hTable, first, &entry); first = false) {
    // Deleted notes come back with RRV_DELETED set in the ID; live ones are skipped. The count
    // includes flagged IDs whose lookup below does not confirm a deletion.
    if ((entry & RRV_DELETED) == 0) continue;
    ++m_deletionStubCount;
    const NOTEID noteID = entry & ~RRV_DELETED;
    ORIGINATORID oid{};
    TIMEDATE modified{};
    uint16_t noteClass = 0;
    // Only a lookup reporting ERR_NOTE_DELETED confirms a stub; any other status, success
    // included, skips the entry.
    if (NSFDbGetNoteInfo(m_hDB, noteID, &oid, &modified, &noteClass) != ERR_NOTE_DELETED) continue;

    std::string text;
    m_deletionStubs.AddElement("stub");
    m_deletionStubs.EnterElement();
    // The ID is written twice, as eight hex digits and as a signed decimal: 0x20A gives noteid
    // 0000020A and integer 522.
    FormatString(text, "%08X", noteID);
    m_deletionStubs.AddElement("noteid", text);
    FormatString(text, "%ld", static_cast<long>(static_cast<int32_t>(noteID)));
    m_deletionStubs.SetAttribute("integer", text);
    m_deletionStubs.AddElement("unid", pvl::notes::UnidText(UNIVERSALNOTEID{oid.File, oid.Note}));
    // The database ID prints the high word of the file part first.
    FormatString(text, "%08X - %08X", oid.File.Innards[1], oid.File.Innards[0]);
    m_deletionStubs.AddElement("dbid", text);
    const char* className = m_exportOptions.NoteClassName(noteClass);
    m_deletionStubs.AddElement("class", className ? className : "Unknown Note Class");
    // The timestamp element holds the compact form, such as 20040315T140509, and its local
    // attribute holds the same time in the system's own format.
    m_deletionStubs.AddElement("timestamp", CompactTimeText(TimeText(modified, &compact.intl, &compact.format)));
    m_deletionStubs.SetAttribute("local", TimeText(modified, nullptr, nullptr));
    m_deletionStubs.LeaveElement();
  }
  IDDestroyTable(hTable);
  // Rewinds the document before the root lookup; the count is attached only when that element is
  // found.
  m_deletionStubs.ResetPosition();
  if (m_deletionStubs.FindElement("/deletetionstubs")) {
    m_deletionStubs.SetAttribute("count", std::to_string(m_deletionStubCount));
  }
  return 0;
}

// Splices the collected stub list or replication settings into the finished DXL, in the output
// file or in m_dxlText. Every occurrence of the closing database tag is replaced.
void DXLProcessor::InsertSpecialElements() {
  // A design element found by name marks a stub count of 1 without any stub
  // gathered: its export carries no stub list.
  const bool stubs = m_deletionStubCount > 0 && m_exportOptions.exportMode() != 5;
  // Nothing is added unless there are stubs to write or replication settings were requested (flag
  // 1).
  if (!stubs && m_replicationSettingsFlag != 1) return;
  std::string insertion;
  if (stubs) insertion = m_deletionStubs.GetDocumentText() + kDatabaseEnd;
  if (m_replicationSettingsFlag == 1) insertion = m_replicationSettings.GetDocumentText() + kDatabaseEnd;
  // A file export is read back whole, edited and rewritten; when the read fails the file stays as
  // it was.
  if (m_outputToMemory == 0) {
    std::string text;
    if (CXmlDocument::ReadDocumentFile(m_outputFileName, &text, nullptr, nullptr, nullptr)) {
      pvl::ReplaceAll(text, kDatabaseEnd, insertion);
      CXmlDocument::WriteDocumentFile(m_outputFileName, text, nullptr, nullptr, nullptr);
    }
  } else {
    pvl::ReplaceAll(m_dxlText, kDatabaseEnd, insertion);
  }
}

// Builds the replicationsettings/global document from the replica info: one 0/1 element per flag
// bit, then the priority, the cutoff interval and the cutoff date. A failing NSFDbReplicaInfoGet
// returns its status with the document untouched.
STATUS DXLProcessor::WriteReplicationSettings() {
  DBREPLICAINFO info{};
  if (STATUS s = NSFDbReplicaInfoGet(m_hDB, &info)) return s;
  CompactTimeFormat compact;

  CXmlDocument& xml = m_replicationSettings;
  xml.AddElement("replicationsettings");
  xml.EnterElement();
  xml.AddElement("global");
  xml.EnterElement();
  // The top two bits hold the priority, so they are masked off before the flag bits are tested.
  const uint16_t flags = info.Flags & 0x3FFF;
  static constexpr std::pair<const char*, uint16_t> kFlagElements[] = {
      {"disable_replication", 0x0004}, {"ignore_deletes", 0x0010},        {"hidden_design", 0x0020},
      {"do_not_list_in_catalog", 0x0040}, {"cutoff_delete", 0x0080},     {"never_replicate", 0x0100},
      {"abstract", 0x0200},            {"do_not_browse", 0x0400},         {"no_chronos", 0x0800},
      {"unread_diff_new", 0x0008},     {"ignore_dest_deletes", 0x1000},   {"include_multidb_index", 0x2000},
  };
  for (const auto& [name, bit] : kFlagElements) xml.AddElementNumber(name, (flags & bit) != 0 ? 1 : 0);
  static constexpr const char* kPriorities[] = {"low", "medium", "high", "unknown"};
  // The priority bits are shifted down and offset by one: 0 gives medium, 1 high, 2 unknown and 3
  // low.
  xml.AddElement("priority", kPriorities[((info.Flags >> 14) + 1) & 3]);
  xml.AddElementNumber("cutoff_interval_days", info.CutoffInterval);
  xml.AddElement("cutoff_date", CompactTimeText(TimeText(info.Cutoff, &compact.intl, &compact.format)));
  xml.SetAttribute("local", TimeText(info.Cutoff, nullptr, nullptr));
  xml.LeaveElement();
  xml.LeaveElement();
  return 0;
}

// Appends the replication settings to the open output file and adds their size to the shared byte
// counter. With no open file or empty text it writes nothing and returns 0.
STATUS DXLProcessor::WriteReplicationSettingsFile() {
  const std::string& text = m_replicationSettings.GetDocumentText();
  if (m_fileOpen != 1 || !m_outputFile || text.empty()) return 0;
  auto& shared = pvl::dxl::Shared();
  // A short write stores the C library's error text, cut to 1024 characters, and
  // kReplicationFileError in the processor's status fields.
  if (std::fwrite(text.data(), 1, text.size(), m_outputFile) != text.size()) {
    m_fileException = std::strerror(errno);
    m_lastStatus = kReplicationFileError;
    m_lastErrorText = m_fileException.substr(0, 1024);
    return kReplicationFileError;
  }
  shared.byteCounter += static_cast<int32_t>(text.size());
  return 0;
}

// Memory-export counterpart: writes the settings to the shared memory stream, only from the
// processor holding the shared state. With no stream it writes nothing and succeeds.
STATUS DXLProcessor::WriteReplicationSettingsStream() {
  if (!OwnsSharedState()) return static_cast<STATUS>(RefuseWhenBusy());
  auto& shared = pvl::dxl::Shared();
  if (!shared.memoryStream) return 0;
  const std::string& text = m_replicationSettings.GetDocumentText();
  uint32_t written = 0;
  HRESULT hr = shared.memoryStream->Write(text.data(), static_cast<uint32_t>(text.size()), &written);
  // The counter grows by what the stream reports; a failed Write leaves written at 0.
  shared.byteCounter += static_cast<int32_t>(written);
  if (FAILED(hr)) {
    m_lastStatus = kReplicationStreamError;
    m_lastErrorText = "The memory stream could not grow";
    return kReplicationStreamError;
  }
  return 0;
}

// Builds a Notes text list from listText split at separator, skipping empty pieces. On success the
// handle goes to *phList. On any failure nothing is stored there, and a list already allocated is
// freed.
bool DXLProcessor::BuildTextList(DHANDLE* phList, const std::string& listText, const std::string& separator) {
  if (!phList) return false;
  std::vector<std::string> pieces;
  SplitString(listText + separator, separator, pieces, false, true);
  if (pieces.empty()) return false;
  DHANDLE hList = NULLHANDLE;
  void* list = nullptr;
  uint16_t size = 0;
  if (ListAllocate(0, 0, false, &hList, &list, &size) != 0) return false;
  // The list is filled through its handle, so the locked pointer from ListAllocate is released
  // first.
  OSUnlockObject(hList);
  uint16_t entry = 0;
  for (const auto& piece : pieces) {
    if (piece.empty()) continue;
    // ListAddEntry takes a 16-bit length, so a piece over 65535 bytes fails the whole list. Entry
    // numbers count only added pieces, so skipped empty ones leave no gaps.
    if (piece.size() > UINT16_MAX ||
        ListAddEntry(hList, false, &size, entry, piece.c_str(), static_cast<uint16_t>(piece.size())) != 0) {
      OSMemFree(hList);
      return false;
    }
    ++entry;
  }
  *phList = hList;
  return true;
}

// Removes every updatedby, wassignedby and logentry element anywhere in the DXL. It loads from and
// saves to fileName when one is given, and otherwise rewrites text in place.
void DXLProcessor::StripHistoryItems(std::string& text, const std::string& fileName) {
  CXmlDocument dxl;
  if (!fileName.empty()) {
    dxl.Load(fileName);
  } else {
    dxl.SetDocumentText(text);
  }
  for (const char* path : {"//updatedby", "//wassignedby", "//logentry"}) {
    dxl.ResetPosition();
    // After each removal the search restarts from the top, so no match is missed whatever position
    // the removal leaves.
    while (dxl.FindElement(path)) {
      dxl.RemoveElement();
      dxl.ResetPosition();
    }
  }
  if (fileName.empty()) {
    text = dxl.GetDocumentText();
  } else {
    dxl.Save(fileName);
  }
}
