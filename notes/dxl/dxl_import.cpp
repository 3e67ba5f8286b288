// DXL import: the importer's settings, the pull readers that hand it the DXL
// from a text or a file, and the pass over the notes it created or changed.
#include <cerrno>
#include <cstring>

#include "common/path_helpers.h"
#include "notes/dxl/dxl_processor.h"
#include "notes/dxl/dxl_shared_state.h"
#include "notes/dxl/notes_thread_scope.h"
#include "platform/notes/dxl_api.h"
#include "platform/notes/notes_api.h"
#include "platform/win/file_ops.h"
#include "platform/win/last_error.h"

namespace {

constexpr const char* kHistoryFreeCopyName = "NFuncTmp.dxl";


}  // namespace

void DXLImportOptions::SetImportedNotes(DHANDLE hIDTable) {
  (void)IDEntries(hIDTable);
  NOTEID id = 0;
  for (bool first = true; IDScan(hIDTable, first, &id); first = false) AddImportedNote(id);
}

int32_t DXLProcessor::Import(const std::string& text) { return ImportDXL(text); }

int32_t DXLProcessor::ImportFile(const std::string& path) {
  m_importFromFile = 1;
  return ImportDXL(path);
}

// The importer of one import and the history-free copy it read, if any.
struct DXLProcessor::ImportRun : DXLProcessor::RunOutcome {
  DXLIMPORTHANDLE importer = NULLHANDLE;
  std::string historyFreeCopy;
};

int32_t DXLProcessor::ImportDXL(const std::string& textOrPath) {
  if (!OwnsSharedState()) return RefuseWhenBusy();
  ImportRun run;
  {
    pvl::dxl::NotesThreadScope notes(m_notesInitialisedByCaller != 0);
    try {
      RunImport(run, textOrPath);
    } catch (...) {
      m_lastStatus = kImportUnknownError;
      m_lastErrorText = "Import had an unknown error";
      run.result = kImportUnknownError;
    }
    // The importer may stop pulling before the end: the input is closed here.
    CloseFile();
    CloseDatabase();
    if (run.importer != NULLHANDLE) DXLDeleteImporter(run.importer);
  }
  return run.result;
}

void DXLProcessor::RunImport(ImportRun& run, const std::string& textOrPath) {
  if (!OpenImportDatabase(run) || !CreateImporter(run)) return;
  pvl::dxl::Shared().byteCounter = 0;
  const bool imported = m_importFromFile == 1 ? ImportFromFile(run, textOrPath) : ImportFromText(run, textOrPath);
  if (!imported) return;
  if (!run.historyFreeCopy.empty() && FileExistsOnPath(run.historyFreeCopy)) {
    std::string message;
    pvl::win::DeleteFile(run.historyFreeCopy, message);
  }
  CollectImportedNotes(run);
}

// A database that cannot be opened ends the import, unless the options ask
// for it to be created (mode 2) or for the import to go on without it.
bool DXLProcessor::OpenImportDatabase(ImportRun& run) {
  if (m_databaseOpen != 0 || OpenDatabase() == 0) return true;
  const int32_t mode = m_importOptions.databaseMode();
  if (mode == 0) return run.Fail(kFileError);
  if (mode == 2) {
    char path[260] = {};
    OSPathNetConstruct(nullptr, m_server.c_str(), m_database.c_str(), path, sizeof path);
    NSFDbCreate(path, DBCLASS_BY_EXTENSION, true);
    if (OpenDatabase() != 0) return run.Fail(kFileError);
  }
  return true;
}

bool DXLProcessor::CreateImporter(ImportRun& run) {
  if (STATUS s = DXLCreateImporter(&run.importer)) {
    run.importer = NULLHANDLE;
    return run.Fail(SetNotesError(s, "DXLCreateImporter failed with code $(ERRCODE): $(ERRMSG)"));
  }
  for (const DXLIntProperty& p : m_importOptions.ImporterProperties()) {
    int32_t value = p.value;
    if (STATUS s = DXLSetImporterProperty(run.importer, p.property, &value)) {
      return run.Fail(
          SetNotesError(s, "DXLSetImporterProperty with %s failed with code $(ERRCODE): $(ERRMSG)", p.name));
    }
  }
  return true;
}

bool DXLProcessor::ImportFromFile(ImportRun& run, const std::string& path) {
  std::string source = path;
  if (m_importOptions.stripHistoryItems() != 0) {
    if (!MakeHistoryFreeCopy(run, path)) return false;
    source = run.historyFreeCopy;
  }
  m_outputFileName = source;
  m_dxlText.clear();
  CloseFile();
  return CheckImport(run, DXLImport(run.importer, &DXLProcessor::ReadDXLFromFile, m_hDB, this));
}

// The history is stripped from a copy, never from the caller's file. The
// copy's fixed name is created afresh and exclusively, so nothing that was
// placed there beforehand is written through.
bool DXLProcessor::MakeHistoryFreeCopy(ImportRun& run, const std::string& path) {
  std::string folder, message;
  if (GetTempDirectory(260, folder) == 0) {
    m_lastStatus = kFileError;
    m_lastErrorText = "The temporary folder cannot be used: " + pvl::win::ErrorMessageText(pvl::win::GetLastError());
    return run.Fail(kFileError);
  }
  run.historyFreeCopy = folder + "/" + kHistoryFreeCopyName;
  if (FileExistsOnPath(run.historyFreeCopy)) pvl::win::DeleteFile(run.historyFreeCopy, message);
  if (pvl::win::CopyFile(path, run.historyFreeCopy, true, message) != 0) {
    run.historyFreeCopy.clear();
    m_lastStatus = kFileError;
    m_lastErrorText = message;
    return run.Fail(kFileError);
  }
  std::string unused;
  StripHistoryItems(unused, run.historyFreeCopy);
  return true;
}

bool DXLProcessor::ImportFromText(ImportRun& run, const std::string& text) {
  m_outputFileName.clear();
  m_dxlText = text;
  m_dxlLength = static_cast<int32_t>(m_dxlText.size());
  if (m_importOptions.stripHistoryItems() != 0) {
    StripHistoryItems(m_dxlText, std::string());
    m_dxlLength = static_cast<int32_t>(m_dxlText.size());
  }
  return CheckImport(run, DXLImport(run.importer, &DXLProcessor::ReadDXLFromString, m_hDB, this));
}

// A failed import keeps the importer's log with its error text.
bool DXLProcessor::CheckImport(ImportRun& run, STATUS status) {
  if (!status) return true;
  run.Fail(SetNotesError(status, "DXLImport failed with code $(ERRCODE): $(ERRMSG)"));
  if (DXLImportWasErrorLogged(run.importer)) {
    DHANDLE hLog = NULLHANDLE;
    if (DXLGetImporterProperty(run.importer, DXL_IMPORT_RESULT_LOG, &hLog) == 0) {
      AppendLogText(". Import log: %s", hLog, false);
    }
  }
  return false;
}

bool DXLProcessor::CollectImportedNotes(ImportRun& run) {
  DHANDLE hTable = NULLHANDLE;
  if (STATUS g = DXLGetImporterProperty(run.importer, DXL_IMPORT_IMPORTED_NOTE_LIST, &hTable)) {
    return run.Fail(
        SetNotesError(g, "DXLGetImporterProperty with iImportedNoteList failed with code $(ERRCODE): $(ERRMSG)"));
  }
  m_importOptions.ClearImportedNotes();
  m_importOptions.SetImportedNotes(hTable);
  if (m_importOptions.processImportedNotes() == 1) ProcessImportedNotes(hTable);
  return true;
}

void DXLProcessor::ProcessImportedNotes(DHANDLE hIDTable) {
  NOTEID id = 0;
  for (bool first = true; IDScan(hIDTable, first, &id); first = false) {
    NOTEHANDLE hNote = NULLHANDLE;
    if (NSFNoteOpen(m_hDB, id, 0, &hNote) != 0) continue;
    if (NSFNoteComputeWithForm(hNote, NULLHANDLE, 0, nullptr, nullptr) == 0) NSFNoteUpdate(hNote, 0);
    NSFNoteClose(hNote);
  }
}

uint32_t DXLProcessor::ReadDXLFromFile(unsigned char* buffer, uint32_t length, void* context) {
  auto* self = static_cast<DXLProcessor*>(context);
  if (!self || !buffer || length == 0) return 0;
  auto& shared = pvl::dxl::Shared();
  if (shared.byteCounter == 0 && self->m_fileOpen == 0 && !self->m_outputFile) {
    self->m_outputFile = std::fopen(self->m_outputFileName.c_str(), "rb");
    if (self->m_outputFile) {
      self->m_fileOpen = 1;
      self->pendingByte_ = -1;
      if (std::fseek(self->m_outputFile, 0, SEEK_END) == 0) {
        long size = std::ftell(self->m_outputFile);
        self->m_dxlLength = size > 0 ? static_cast<int32_t>(size) : 0;
        std::fseek(self->m_outputFile, 0, SEEK_SET);
      }
    }
  }
  if (self->m_fileOpen == 0 || !self->m_outputFile) return 0;

  // Text mode: a CR LF pair is read as LF.
  size_t count = 0;
  if (self->pendingByte_ >= 0) {
    buffer[count++] = static_cast<unsigned char>(self->pendingByte_);
    self->pendingByte_ = -1;
  }
  count += std::fread(buffer + count, 1, length - count, self->m_outputFile);
  if (std::ferror(self->m_outputFile)) {
    self->m_fileException = std::strerror(errno);
    self->m_lastErrorText = self->m_fileException.substr(0, 1024);
    self->m_lastStatus = kFileError;
    self->CloseFile();
    return 0;
  }
  const bool endsWithCR = count > 0 && buffer[count - 1] == '\r';
  size_t out = 0;
  for (size_t i = 0; i < count; ++i) {
    if (buffer[i] == '\r' && i + 1 < count && buffer[i + 1] == '\n') continue;
    buffer[out++] = buffer[i];
  }
  if (endsWithCR) {
    int next = std::fgetc(self->m_outputFile);
    if (next == '\n') {
      buffer[out - 1] = '\n';
    } else if (next != EOF) {
      self->pendingByte_ = next;
    }
  }
  if (out == 0) {
    self->CloseFile();
    return 0;
  }
  shared.byteCounter += static_cast<int32_t>(out);
  return static_cast<uint32_t>(out);
}

uint32_t DXLProcessor::ReadDXLFromString(unsigned char* buffer, uint32_t length, void* context) {
  auto* self = static_cast<DXLProcessor*>(context);
  if (!self || !buffer) return 0;
  auto& shared = pvl::dxl::Shared();
  if (shared.byteCounter >= self->m_dxlLength) return 0;
  size_t from = static_cast<size_t>(shared.byteCounter);
  size_t count = std::min<size_t>(length, static_cast<size_t>(self->m_dxlLength) - from);
  std::memcpy(buffer, self->m_dxlText.data() + from, count);
  shared.byteCounter += static_cast<int32_t>(count);
  return static_cast<uint32_t>(count);
}
