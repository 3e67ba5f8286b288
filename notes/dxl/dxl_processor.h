// DXLProcessor: the bridge to the note store's DXL importer and exporter. One
// object serves one target database: it is given the database (a path, a
// replica ID or a notes:// URL) and the server, opens the database itself
// when an operation needs it, runs one import or export, and keeps the
// status and error text of the last failure and the text of the last export
// to memory. Failures never escape: each becomes the last status and last
// error text, and the operation returns the code.
//
// The processor shares a few objects with every other processor of the
// process (the memory stream the exporter writes into, the element-name
// list, the progress state). Only one processor may be alive at a time; a
// second one made while another lives refuses every operation with
// kProcessorBusy and leaves the shared objects to the first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "notes/dxl/dxl_byte_text.h"
#include "notes/dxl/dxl_options.h"
#include "notes/xml/xml_document.h"
#include "platform/notes/dxl_api.h"
#include "platform/notes/notes_types.h"

class CLogFile;

class DXLProcessor {
 public:
  // Codes kept as the last status besides Notes statuses.
  enum : int32_t {
    kFileError = 1,              // a file error while reading DXL; the database could not be opened
    kOmitListError = 2,
    kRestrictListError = 3,
    kProcessorBusy = 9001,       // another processor is alive in this process
    kImportUnknownError = 9010,
    kOpenUnknownError = 9020,
    kExportUnknownError = 9030,
    kExportFileError = 9031,     // the output file cannot be opened
    kExportLoggedError = 9032,
    kExportSystemError = 9033,
    kPostProcessFailed = 9040,   // the last status after an exception in the post-processing
    kSaveBeforeProcessingError = 9050,
    kPostProcessUnparsable = 9051,  // the DXL could not be parsed nor repaired (after a good export)
    kSaveProcessedError = 9052,
    kPostProcessException = 9053,
    kReplicationFileError = 9160,
    kReplicationStreamError = 9161,
  };
  // Kinds of ParseNotesURL.
  enum : int32_t { kNotesURLDatabase = 4 };

  DXLProcessor();
  DXLProcessor(const std::string& database, const std::string& server);
  virtual ~DXLProcessor();
  DXLProcessor(const DXLProcessor&) = delete;
  DXLProcessor& operator=(const DXLProcessor&) = delete;

  // ---- Settings ------------------------------------------------------------
  // 1: the caller has initialised Notes for this thread; operations then skip
  // their own per-thread initialisation.
  void SetNotesInitialised(int32_t value) { m_notesInitialisedByCaller = value; }
  void SetDatabase(const std::string& database, const std::string& server);
  // 1: exports go to memory (GetDXL); 0: to the file named.
  void SetOutput(int32_t toMemory, const std::string& fileName);
  void SetProcessingLog(const std::string& path);
  DXLImportOptions& ImportOptions() { return m_importOptions; }
  DXLExportOptions& ExportOptions() { return m_exportOptions; }

  // ---- Results -------------------------------------------------------------
  std::string GetLastErrorText() const { return m_lastErrorText; }
  int32_t GetLastStatus() const { return m_lastStatus; }
  std::string GetDXL() const { return m_dxlText; }
  int32_t GetExportNoteCount() const { return m_exportNoteCount; }
  const CXmlDocument& DeletionStubs() const { return m_deletionStubs; }
  int32_t GetDeletionStubCount() const { return m_deletionStubCount; }
  const CXmlDocument& ReplicationSettings() const { return m_replicationSettings; }

  // ---- Database ------------------------------------------------------------
  // 0, or 2 to 6 for the step that failed, 9020 for an unexpected failure.
  int32_t OpenDatabase();
  void CloseDatabase();

  // ---- Import --------------------------------------------------------------
  // 0 success; the Notes status of the failing step; 1 when the database
  // cannot be opened; 9010 for an unexpected failure.
  int32_t Import(const std::string& text);
  int32_t ImportFile(const std::string& path);

  // ---- Export --------------------------------------------------------------
  int32_t ExportDatabase();
  int32_t ExportDatabaseMode2();
  int32_t ExportNote(NOTEID noteID);
  int32_t ExportNoteByIDText(const std::string& noteID);
  int32_t ExportNoteByUNID(const std::string& unid);
  int32_t ExportNoteClass(uint16_t noteClassMask);
  int32_t ExportNoteClassByName(const std::string& className);
  int32_t ExportDesignElement(const std::string& name);
  int32_t ExportReplicationSettings();
  int32_t ExportDXL();

  // ---- Design collection, deletion stubs, replication settings -------------
  STATUS GetDesignCollection(DHANDLE* phTable);
  STATUS GetDeletionStubs();
  STATUS WriteReplicationSettings();
  STATUS WriteReplicationSettingsFile();
  STATUS WriteReplicationSettingsStream();
  // A Notes text list of the pieces of the list text; the caller frees it.
  bool BuildTextList(DHANDLE* phList, const std::string& listText, const std::string& separator);
  // Removes editing-history elements from DXL: from the file when its name is
  // not empty, else from the text; the result goes back to the same place.
  void StripHistoryItems(std::string& text, const std::string& fileName);

  // ---- Status --------------------------------------------------------------
  // Formats the message, fills "$(ERRMSG)" and "$(ERRCODE)", keeps both.
  int32_t SetNotesError(STATUS status, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // ---- Parsing ---------------------------------------------------------------
  static void ParseReplicaID(const std::string& text, TIMEDATE* replicaID);
  static int32_t ParseNotesURL(const std::string& text, std::string& server, std::string& database,
                               std::string& view, std::string& note, bool clear);
  static void ParseUNID(const std::string& text, UNIVERSALNOTEID* unid);
  // At most size - 1 bytes of the text and a NUL; the rest of the buffer zeroed.
  static void CopyToBuffer(const std::string& text, char* buffer, size_t size);

  // ---- Callbacks handed to the importer, exporter and search ---------------
  static uint32_t ReadDXLFromFile(unsigned char* buffer, uint32_t length, void* context);
  static uint32_t ReadDXLFromString(unsigned char* buffer, uint32_t length, void* context);
  static void WriteDXLToFile(const unsigned char* bytes, uint32_t length, void* context);
  static void WriteDXLToStream(const unsigned char* bytes, uint32_t length, void* context);
  static STATUS InsertMatchingNote(void* context, SEARCH_MATCH* match, ITEM_TABLE* summary);

  // ---- Progress (posted to a window; nothing in this system sets one) ------
  void SetProgressWindow(void* window, uint32_t countMessage, uint32_t progressMessage, int32_t* cancelFlag);
  void AnalyzeProcess(const unsigned char* bytes, uint32_t length);
  static bool IsTopLevelElement(const std::string& tag);
  void PostByteProgress(int32_t kind);

  // ---- Post-processing of exported DXL ------------------------------------
  // Reworks the exported DXL (text or output file) as the settings below
  // say; 0, 9050 or 9052 for a failed save, 9053 after an exception, or the
  // last status when the DXL cannot be parsed even after repair.
  int32_t PostProcessDXL();
  // Copies (output to a file) or writes (output to memory) the exported DXL.
  bool SaveDXL(const std::string& target);
  // Comma-separated element names or paths to remove.
  void SetStripElements(const std::string& list);
  // Appends the end tags the parser found missing; true when it then parses.
  bool FixIncompleteDXL();
  void SortDXLElements();
  void SortDXLDocumentItems();
  void StripRunData();
  void StripElement(const std::string& name);
  void DecodeRawItemData(bool keep);
  void DecodeFiledata(bool keep);
  void CalcCRC32OnCode();
  void CalcCRC32OnItems();
  void SaveItemsToTextFile();
  bool IsTextFileName(const std::string& name) const;
  static std::unique_ptr<pvl::dxl::ByteText> ToChilkatString(const std::string& text);
  static std::string FromChilkatString(const pvl::dxl::ByteText& text);

  // Post-processing settings: cleared by Init (normaliseCodeLines set).
  int32_t sortDesignElements = 0;
  int32_t sortDocumentItems = 0;
  int32_t stripRunData = 0;
  int32_t stripElements = 0;
  int32_t saveDxlFile = 0;
  int32_t decodeRawItemData = 0;
  int32_t keepRawItemData = 0;
  int32_t decodeFileData = 0;
  int32_t keepFileData = 0;
  int32_t crc32OnCode = 0;
  int32_t normaliseCodeLines = 1;
  int32_t codeReportAsComment = 0;
  int32_t crc32OnItems = 0;
  std::string itemNamesFile;
  int32_t indentOutput = 0;

 protected:
  void Init();
  int32_t ImportDXL(const std::string& textOrPath);
  void ProcessImportedNotes(DHANDLE hIDTable);
  void InsertSpecialElements();
  // Closes the input or output file when it is open.
  void CloseFile();
  std::string TimeText(const TIMEDATE& time, const INTLFORMAT* intl, const TFMT* format) const;
  void AppendLogText(const char* label, DHANDLE hLog, bool removeLineFeeds);
  bool OwnsSharedState() const { return m_ownsSharedState; }
  int32_t RefuseWhenBusy();

  DXLImportOptions m_importOptions;
  DXLExportOptions m_exportOptions;
  int32_t m_importFromFile = 0;
  int32_t m_outputToMemory = 0;
  std::string m_database;
  std::string m_server;
  int32_t m_lastStatus = 0;
  std::string m_lastErrorText;
  int32_t m_notesInitialisedByCaller = 0;
  int32_t m_databaseOpen = 0;
  DBHANDLE m_hDB = NULLHANDLE;
  std::string m_outputFileName;
  int32_t m_dxlLength = 0;
  int32_t m_exportNoteCount = 0;
  std::FILE* m_outputFile = nullptr;
  std::string m_fileException;
  int32_t m_fileOpen = 0;
  int pendingByte_ = -1;  // a byte read ahead while a CR LF pair was looked for
  std::string m_dxlText;
  CXmlDocument m_deletionStubs;
  int32_t m_deletionStubCount = 0;
  int32_t m_replicationSettingsFlag = 0;
  CXmlDocument m_replicationSettings;
  CXmlDocument dxlDocument;
  CXmlDocument processingLog;
  std::vector<std::string> elementsToStrip;
  int32_t processingLogFlag = 0;
  std::string processingLogPath;
  CCrc32 m_crc32;
  std::vector<std::string> textFileExtensions;

 private:
  // The code an import or export run ends with: 0 while its steps succeed,
  // else the code of the step that failed. Each step below returns true to
  // go on, or false after keeping its code here.
  struct RunOutcome {
    int32_t result = 0;
    bool Fail(int32_t code) {
      result = code;
      return false;
    }
  };
  struct ExportRun;
  struct ImportRun;

  // Steps of ExportDXL.
  void RunExport(ExportRun& run);
  bool CreateExporter(ExportRun& run);
  bool SetItemNameLists(ExportRun& run);
  bool SetItemNameList(ExportRun& run, DHANDLE& list, const std::string& names, int property,
                       const char* propertyName, int32_t listError, const char* listErrorText);
  bool SelectNotesByClass(ExportRun& run);
  bool SelectDesignElement(ExportRun& run);
  void SelectNotesByUNID();
  bool InsertSelectedNoteIDs(ExportRun& run);
  void PostSelectionProgress(const ExportRun& run);
  bool OpenExportOutput(ExportRun& run);
  bool WriteExport(ExportRun& run);
  void AfterExportException(ExportRun& run);
  void ReleaseExport(ExportRun& run);
  void TakeStreamText();
  void AppendExporterLog(DXLEXPORTHANDLE exporter);

  // Steps of ImportDXL.
  void RunImport(ImportRun& run, const std::string& textOrPath);
  bool OpenImportDatabase(ImportRun& run);
  bool CreateImporter(ImportRun& run);
  bool ImportFromFile(ImportRun& run, const std::string& path);
  bool MakeHistoryFreeCopy(ImportRun& run, const std::string& path);
  bool ImportFromText(ImportRun& run, const std::string& text);
  bool CheckImport(ImportRun& run, STATUS status);
  bool CollectImportedNotes(ImportRun& run);

  bool m_ownsSharedState = false;
};
