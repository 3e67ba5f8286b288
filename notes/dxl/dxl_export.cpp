// DXL export: the entry points that choose what to export, the export run
// itself with its writers into a file or the memory stream, and the
// progress facility.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/number_text.h"
#include "common/text_helpers.h"
#include "common/variant_text.h"
#include "notes/dxl/dxl_processor.h"
#include "notes/dxl/dxl_shared_state.h"
#include "notes/dxl/notes_thread_scope.h"
#include "platform/notes/dxl_api.h"
#include "platform/notes/notes_api.h"
#include "platform/win/last_error.h"

namespace {

// The top-level elements of exported DXL, as the progress facility counts them.
constexpr const char* kTopLevelTags[] = {
    "<acl>",        "<agent>",          "<appletresource>",     "<databasescript>", "<dataconnection>",
    "<db2accessview>", "<document>",    "<fileresource>",       "<form>",           "<frameset>",
    "<fulltextsettings>", "<helpaboutdocument>", "<helpusingdocument>", "<imageresource>", "<launchsettings>",
    "<note>",       "<outline>",        "<page>",               "<profiledocument>", "<scriptlibrary>",
    "<sharedactions>", "<sharedcolumn>", "<sharedfield>",       "<stylesheetresource>", "<subform>",
    "<view>",       "<webservice>",
};

void FillElementNames(std::vector<std::string>& names) {
  if (!names.empty()) return;
  for (const char* tag : kTopLevelTags) names.emplace_back(tag);
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(32)); }

size_t CountOccurrences(std::string_view text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}


// A Notes text list handed to the exporter, freed at the end of the export.
struct TextListHolder {
  DHANDLE handle = NULLHANDLE;
  ~TextListHolder() {
    if (handle == NULLHANDLE) return;
    uint16_t size = 0;
    ListRemoveAllEntries(handle, false, &size);
    OSMemFree(handle);
  }
};

}  // namespace

int32_t DXLProcessor::ExportDatabase() {
  m_exportOptions.SetExportMode(1);
  return ExportDXL();
}

int32_t DXLProcessor::ExportDatabaseMode2() {
  m_exportOptions.SetExportMode(2);
  return ExportDXL();
}

int32_t DXLProcessor::ExportNote(NOTEID noteID) {
  m_exportOptions.AddNoteID(noteID);
  m_exportOptions.SetExportMode(3);
  return ExportDXL();
}

int32_t DXLProcessor::ExportNoteByIDText(const std::string& noteID) {
  m_exportOptions.AddNoteIDText(noteID);
  m_exportOptions.SetExportMode(3);
  return ExportDXL();
}

int32_t DXLProcessor::ExportNoteByUNID(const std::string& unid) {
  m_exportOptions.AddUNID(unid);
  m_exportOptions.SetExportMode(3);
  return ExportDXL();
}

int32_t DXLProcessor::ExportNoteClass(uint16_t noteClassMask) {
  m_exportOptions.SetExportMode(4);
  m_exportOptions.SetNoteClassMask(noteClassMask);
  return ExportDXL();
}

int32_t DXLProcessor::ExportNoteClassByName(const std::string& className) {
  m_exportOptions.SetExportMode(4);
  m_exportOptions.SetNoteClassByName(className);
  return ExportDXL();
}

int32_t DXLProcessor::ExportDesignElement(const std::string& name) {
  m_exportOptions.SetDesignElementName(name);
  m_exportOptions.SetExportMode(5);
  return ExportDXL();
}

int32_t DXLProcessor::ExportReplicationSettings() {
  m_exportOptions.SetExportMode(6);
  return ExportDXL();
}

// The handles of one export; the item-name lists are freed when it ends.
struct DXLProcessor::ExportRun : DXLProcessor::RunOutcome {
  DXLEXPORTHANDLE exporter = NULLHANDLE;
  DHANDLE table = NULLHANDLE;  // the notes selected for export
  TextListHolder omitList;
  TextListHolder restrictList;
};

int32_t DXLProcessor::ExportDXL() {
  if (!OwnsSharedState()) return RefuseWhenBusy();
  ExportRun run;
  pvl::dxl::NotesThreadScope notes(m_notesInitialisedByCaller != 0);
  try {
    RunExport(run);
  } catch (...) {
    AfterExportException(run);
  }
  ReleaseExport(run);
  return run.result;
}

void DXLProcessor::RunExport(ExportRun& run) {
  if (m_databaseOpen == 0 && OpenDatabase() != 0) {
    run.Fail(1);
    return;
  }
  if (!CreateExporter(run) || !SetItemNameLists(run)) return;
  if (!SelectNotesByClass(run) || !SelectDesignElement(run)) return;
  SelectNotesByUNID();
  if (!InsertSelectedNoteIDs(run)) return;
  PostSelectionProgress(run);
  if (!OpenExportOutput(run)) return;
  WriteExport(run);
}

bool DXLProcessor::CreateExporter(ExportRun& run) {
  if (STATUS s = DXLCreateExporter(&run.exporter)) {
    run.exporter = NULLHANDLE;
    return run.Fail(SetNotesError(s, "DXLCreateExporter failed with code $(ERRCODE): $(ERRMSG)"));
  }
  for (const auto& p : m_exportOptions.ExporterProperties()) {
    STATUS s = 0;
    if (p.isText) {
      if (p.text.empty()) continue;
      char buffer[256] = {};
      CopyToBuffer(p.text, buffer, sizeof buffer);
      s = DXLSetExporterProperty(run.exporter, p.property, buffer);
    } else {
      int32_t value = p.value;
      s = DXLSetExporterProperty(run.exporter, p.property, &value);
    }
    if (s) {
      return run.Fail(
          SetNotesError(s, "DXLSetExporterProperty with %s failed with code $(ERRCODE): $(ERRMSG)", p.name));
    }
  }
  return true;
}

bool DXLProcessor::SetItemNameLists(ExportRun& run) {
  if (m_exportOptions.GetOmitItemNamesCount() > 0 &&
      !SetItemNameList(run, run.omitList.handle, m_exportOptions.GetOmitItemNamesText(","),
                       DXL_EXPORT_OMIT_ITEM_NAMES, "eOmitItemNames", kOmitListError,
                       "ExportDXL had an error creating list of omitted field names")) {
    return false;
  }
  if (m_exportOptions.GetRestrictToItemNamesCount() > 0 &&
      !SetItemNameList(run, run.restrictList.handle, m_exportOptions.GetRestrictToItemNamesText(","),
                       DXL_EXPORT_RESTRICT_TO_ITEM_NAMES, "eRestrictToItemNames", kRestrictListError,
                       "ExportDXL had an error creating list of restricted-to field names")) {
    return false;
  }
  return true;
}

bool DXLProcessor::SetItemNameList(ExportRun& run, DHANDLE& list, const std::string& names, int property,
                                   const char* propertyName, int32_t listError, const char* listErrorText) {
  if (!BuildTextList(&list, names, ",")) {
    list = NULLHANDLE;
    return run.Fail(SetNotesError(listError, "%s", listErrorText));
  }
  if (STATUS s = DXLSetExporterProperty(run.exporter, property, &list)) {
    return run.Fail(SetNotesError(s, "DXLSetExporterProperty with %s failed with code $(ERRCODE): $(ERRMSG)",
                                  propertyName));
  }
  return true;
}

// Export modes 4 (a note class) and 6 (replication settings) select their
// notes into a fresh ID table.
bool DXLProcessor::SelectNotesByClass(ExportRun& run) {
  const int32_t mode = m_exportOptions.exportMode();
  const uint16_t mask = m_exportOptions.noteClassMask();
  if (!((mode == 4 && mask != 0) || mode == 6)) return true;
  if (STATUS s = IDCreateTable(sizeof(NOTEID), &run.table)) {
    run.table = NULLHANDLE;
    return run.Fail(SetNotesError(s, "IDCreateTable failed with code $(ERRCODE): $(ERRMSG)"));
  }
  if (mode == 6) {
    WriteReplicationSettings();
    m_replicationSettingsFlag = 1;
  } else if (mask == NOTE_CLASS_DESIGN) {
    GetDesignCollection(&run.table);
  } else if (mask == 0x8000) {
    GetDeletionStubs();
  } else if (STATUS s = NSFSearch(m_hDB, NULLHANDLE, nullptr, 0, mask, nullptr, &DXLProcessor::InsertMatchingNote,
                                  &run.table, nullptr)) {
    return run.Fail(SetNotesError(s, "NSFSearch failed when searching for Note Class %u with code $(ERRCODE): $(ERRMSG)",
                                  static_cast<unsigned>(mask)));
  }
  return true;
}

// Export mode 5: the design element of the name given.
bool DXLProcessor::SelectDesignElement(ExportRun& run) {
  if (m_exportOptions.exportMode() != 5 || !m_exportOptions.HasDesignElementName()) return true;
  char name[256] = {};
  CopyToBuffer(m_exportOptions.designElementName(), name, sizeof name);
  NOTEID found = 0;
  if (STATUS s = NIFFindDesignNote(m_hDB, name, NOTE_CLASS_ALL, &found)) {
    return run.Fail(SetNotesError(
        s, "NIFFindDesignNote failed when looking for design element \"%s\" with code $(ERRCODE): $(ERRMSG)", name));
  }
  m_exportOptions.AddNoteID(found);
  m_deletionStubCount = 1;
  return true;
}

// The universal IDs given become note IDs; one not in the database is passed over.
void DXLProcessor::SelectNotesByUNID() {
  if (!m_exportOptions.HasUNIDs()) return;
  std::vector<std::string> pieces;
  SplitString(m_exportOptions.GetUNIDsText() + ";", ";", pieces, false, true);
  for (const auto& piece : pieces) {
    UNIVERSALNOTEID unid;
    ParseUNID(piece, &unid);
    NOTEID id = 0;
    if (NSFDbGetNoteInfoByUNID(m_hDB, &unid, &id, nullptr, nullptr, nullptr) == 0) m_exportOptions.AddNoteID(id);
  }
}

bool DXLProcessor::InsertSelectedNoteIDs(ExportRun& run) {
  if (!m_exportOptions.HasNoteIDs()) return true;
  if (run.table == NULLHANDLE) {
    if (STATUS s = IDCreateTable(sizeof(NOTEID), &run.table)) {
      run.table = NULLHANDLE;
      return run.Fail(SetNotesError(s, "IDCreateTable failed with code $(ERRCODE): $(ERRMSG)"));
    }
  }
  for (NOTEID id : m_exportOptions.NoteIDs()) {
    if (STATUS s = IDInsert(run.table, id, nullptr)) {
      return run.Fail(SetNotesError(s, "IDInsert failed when processing noteid %u with code $(ERRCODE): $(ERRMSG)", id));
    }
  }
  return true;
}

void DXLProcessor::PostSelectionProgress(const ExportRun& run) {
  auto& shared = pvl::dxl::Shared();
  m_exportNoteCount = run.table != NULLHANDLE ? static_cast<int32_t>(IDEntries(run.table)) : 0;
  shared.progressTotal = m_exportNoteCount;
  if (!shared.progressWindow) return;
  pvl::dxl::PostProgressMessage(shared.progressWindow, shared.countMessage, static_cast<uintptr_t>(m_exportNoteCount), 0);
  Pause();
  pvl::dxl::PostProgressMessage(shared.progressWindow, shared.progressMessage, 10, 140);
  Pause();
  pvl::dxl::PostProgressMessage(shared.progressWindow, shared.progressMessage, 11, 141);
}

// The output file opened afresh, or the memory stream emptied.
bool DXLProcessor::OpenExportOutput(ExportRun& run) {
  auto& shared = pvl::dxl::Shared();
  if (m_outputToMemory == 0) {
    CloseFile();
    m_outputFile = std::fopen(shared.outputFileName.c_str(), "w+");
    if (!m_outputFile) {
      // Nothing could be written: say so rather than report an export.
      m_lastStatus = kExportFileError;
      m_lastErrorText = "DXLProcessor Export cannot open the output file " + shared.outputFileName + ": " +
                        std::strerror(errno);
      return run.Fail(kExportFileError);
    }
    m_fileOpen = 1;
  } else {
    shared.memoryStream->Reset(0, true);
  }
  m_dxlText.clear();
  shared.byteCounter = 0;
  shared.elementCount = 0;
  return true;
}

bool DXLProcessor::WriteExport(ExportRun& run) {
  const int32_t mode = m_exportOptions.exportMode();
  XML_WRITE_FUNCTION writer = m_outputToMemory == 0 ? &DXLProcessor::WriteDXLToFile : &DXLProcessor::WriteDXLToStream;
  STATUS s = 0;
  if (mode == 1) {
    s = DXLExportDatabase(run.exporter, writer, m_hDB, this);
  } else if (mode == 2) {
    s = DXLExportACL(run.exporter, writer, m_hDB, this);
  } else if (run.table != NULLHANDLE) {
    s = DXLExportIDTable(run.exporter, writer, m_hDB, run.table, this);
  }
  if (m_outputToMemory == 0 && m_fileOpen == 1) {
    std::fflush(m_outputFile);
    CloseFile();
  }
  if (s) {
    run.Fail(SetNotesError(s, "DXLExport failed with code $(ERRCODE): $(ERRMSG)"));
    if (DXLExportWasErrorLogged(run.exporter)) AppendExporterLog(run.exporter);
    // What was written before the failure stays readable.
    if (m_outputToMemory != 0) TakeStreamText();
    return false;
  }
  if (m_outputToMemory != 0) TakeStreamText();
  InsertSpecialElements();
  return true;
}

void DXLProcessor::AfterExportException(ExportRun& run) {
  if (pvl::win::GetLastError() != 0) {
    m_lastErrorText = GetLastErrorText();
    m_lastStatus = run.result = kExportSystemError;
  } else if (run.exporter != NULLHANDLE && DXLExportWasErrorLogged(run.exporter)) {
    m_lastStatus = run.result = kExportLoggedError;
    AppendExporterLog(run.exporter);
  } else if (m_outputToMemory != 0) {
    TakeStreamText();
  } else {
    m_lastStatus = run.result = kExportUnknownError;
    m_lastErrorText = "DXLProcessor Export had an unknown error.";
  }
}

void DXLProcessor::ReleaseExport(ExportRun& run) {
  CloseFile();
  if (run.table != NULLHANDLE) {
    m_exportOptions.ClearNoteIDs();
    IDDestroyTable(run.table);
  }
  CloseDatabase();
  if (run.exporter != NULLHANDLE) DXLDeleteExporter(run.exporter);
}

// The DXL written so far, ended by a zero byte, becomes the DXL text.
void DXLProcessor::TakeStreamText() {
  CVirtualMemoryStream& stream = *pvl::dxl::Shared().memoryStream;
  stream.WriteByte(0);
  const char* bytes = reinterpret_cast<const char*>(stream.GetBuffer());
  m_dxlText = bytes ? std::string(bytes) : std::string();
}

void DXLProcessor::AppendExporterLog(DXLEXPORTHANDLE exporter) {
  DHANDLE hLog = NULLHANDLE;
  if (DXLGetExporterProperty(exporter, DXL_EXPORT_RESULT_LOG, &hLog) == 0) {
    AppendLogText(". Export log: %s", hLog, true);
  }
}

STATUS DXLProcessor::InsertMatchingNote(void* context, SEARCH_MATCH* match, ITEM_TABLE*) {
  if (!context || !match) return 0;
  if ((match->SERetFlags & SE_FMATCH) == 0) return 0;
  DHANDLE hTable = *static_cast<DHANDLE*>(context);
  return static_cast<STATUS>(IDInsert(hTable, match->NoteID, nullptr) & ERR_MASK);
}

void DXLProcessor::WriteDXLToFile(const unsigned char* bytes, uint32_t length, void* context) {
  auto* self = static_cast<DXLProcessor*>(context);
  if (!self) return;
  auto& shared = pvl::dxl::Shared();
  if (shared.cancelFlag && *shared.cancelFlag == 1) return;
  self->AnalyzeProcess(bytes, length);
  if (self->m_fileOpen == 1 && self->m_outputFile && length != 0) {
    std::fwrite(bytes, 1, length, self->m_outputFile);
    shared.byteCounter += static_cast<int32_t>(length);
  }
}

void DXLProcessor::WriteDXLToStream(const unsigned char* bytes, uint32_t length, void* context) {
  auto* self = static_cast<DXLProcessor*>(context);
  if (!self) return;
  auto& shared = pvl::dxl::Shared();
  if ((shared.cancelFlag && *shared.cancelFlag == 1) || length == 0) return;
  self->AnalyzeProcess(bytes, length);
  uint32_t written = 0;
  shared.memoryStream->Write(bytes, length, &written);
  shared.byteCounter += static_cast<int32_t>(written);
}

void DXLProcessor::SetProgressWindow(void* window, uint32_t countMessage, uint32_t progressMessage, int32_t* cancelFlag) {
  if (!OwnsSharedState()) return;
  auto& shared = pvl::dxl::Shared();
  shared.progressWindow = window;
  shared.countMessage = countMessage;
  shared.progressMessage = progressMessage;
  shared.cancelFlag = cancelFlag;
}

void DXLProcessor::AnalyzeProcess(const unsigned char* bytes, uint32_t length) {
  auto& shared = pvl::dxl::Shared();
  if (!shared.progressWindow || !bytes) return;
  if (!shared.progressStarted) {
    pvl::dxl::PostProgressMessage(shared.progressWindow, shared.progressMessage, 10, 120);
    Pause();
    shared.progressStarted = true;
  }
  if (m_exportOptions.exportMode() == 1) {
    PostByteProgress(21);
    Pause();
    return;
  }
  if (length == 1) {
    const char c = static_cast<char>(bytes[0]);
    if (c == '<') {
      shared.tagText = "<";
      shared.insideTag = true;
    } else if (shared.insideTag) {
      if (c == '>' || c == ' ') {
        shared.insideTag = false;
        shared.tagText += '>';
        if (IsTopLevelElement(shared.tagText) && shared.elementCount < shared.progressTotal) {
          PostByteProgress(22);
          pvl::dxl::PostProgressMessage(shared.progressWindow, shared.progressMessage, 12, 121);
          ++shared.elementCount;
        }
      } else {
        shared.tagText += c;
      }
    }
    return;
  }
  FillElementNames(*shared.elementNames);
  std::string_view piece(reinterpret_cast<const char*>(bytes), length);
  size_t count = 0;
  for (const std::string& tag : *shared.elementNames) {
    count += CountOccurrences(piece, tag);
    std::string open = tag;
    open.back() = ' ';
    count += CountOccurrences(piece, open);
  }
  shared.elementCount += static_cast<int32_t>(count);
  if (shared.elementCount < shared.progressTotal) {
    PostByteProgress(22);
    pvl::dxl::PostProgressMessage(shared.progressWindow, shared.progressMessage, 30, shared.elementCount);
    Pause();
    pvl::dxl::PostProgressMessage(shared.progressWindow, shared.progressMessage, 12, 121);
    Pause();
  }
}

bool DXLProcessor::IsTopLevelElement(const std::string& tag) {
  if (tag.rfind("</", 0) == 0) return false;
  std::string text = tag;
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  for (const char* known : kTopLevelTags) {
    if (text == known) return true;
  }
  return false;
}

void DXLProcessor::PostByteProgress(int32_t kind) {
  auto& shared = pvl::dxl::Shared();
  const int32_t step = kind == 22 ? 1024 : 102400;
  if (shared.lastReportedBytes + step < shared.byteCounter) {
    shared.lastReportedBytes = shared.byteCounter;
    // The text the window would receive; there is no window to own it here.
    std::string text = CNumberText(shared.thousandsSeparator).FormatByteSize(static_cast<uint32_t>(shared.byteCounter));
    (void)text;
    pvl::dxl::PostProgressMessage(shared.progressWindow, shared.progressMessage, 20, 0);
    pvl::dxl::PostProgressMessage(shared.progressWindow, shared.progressMessage, static_cast<uintptr_t>(kind), 124);
  }
}
