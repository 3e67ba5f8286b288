#include "notes/dxl/dxl_processor.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>

#include "common/number_text.h"
#include "common/text_helpers.h"
#include "notes/dxl/dxl_shared_state.h"
#include "platform/notes/notes_api.h"

namespace pvl::dxl {

namespace {
// The processor that owns the shared state, or null when none does.
std::atomic<const DXLProcessor*> g_owner{nullptr};
}  // namespace

// A function-local static, created on the first call and shared by all processors.
SharedState& Shared() {
  static SharedState state;
  return state;
}

// Succeeds only when no owner is set, so a second live processor gets false.
bool ClaimSharedState(const DXLProcessor* owner) {
  const DXLProcessor* expected = nullptr;
  return g_owner.compare_exchange_strong(expected, owner);
}

// Clears the owner only when it is this processor; a release by a non-owner does nothing.
void ReleaseSharedState(const DXLProcessor* owner) {
  const DXLProcessor* expected = owner;
  g_owner.compare_exchange_strong(expected, nullptr);
}

void PostProgressMessage(void*, uint32_t, uintptr_t, intptr_t) {
  // There are no windows to post to; a window handle can only be set by a
  // caller that brings its own, and none does.
}

}  // namespace pvl::dxl

namespace {

// The size of the path and name buffers; copies into them keep at most 259 characters.
constexpr size_t kPathBuffer = 260;

// The prefix must be given in lower case, as only the text's start is lowered.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = std::strlen(prefix);
  return text.size() >= n && pvl::ToLowerAscii(std::string_view(text).substr(0, n)) == prefix;
}

}  // namespace

// The claim comes before Init, because Init sets up the shared objects only when m_ownsSharedState
// is true.
DXLProcessor::DXLProcessor() {
  m_ownsSharedState = pvl::dxl::ClaimSharedState(this);
  Init();
}

DXLProcessor::DXLProcessor(const std::string& database, const std::string& server) : DXLProcessor() {
  SetDatabase(database, server);
}

// The shared objects are dropped and the claim released only by the owner, so a busy processor
// leaves them to the live one.
DXLProcessor::~DXLProcessor() {
  CloseFile();
  if (m_ownsSharedState) {
    auto& shared = pvl::dxl::Shared();
    shared.elementNames.reset();
    shared.memoryStream.reset();
    pvl::dxl::ReleaseSharedState(this);
  }
}

void DXLProcessor::Init() {
  m_lastStatus = 0;
  m_importFromFile = 0;
  m_databaseOpen = 0;
  m_dxlLength = 0;
  m_exportNoteCount = 0;
  m_fileOpen = 0;
  m_notesInitialisedByCaller = 0;
  m_deletionStubCount = 0;
  m_replicationSettingsFlag = 0;

  m_deletionStubs.AddElement("deletetionstubs");
  m_deletionStubs.EnterElement();

  m_importOptions.SetDefaults();
  m_exportOptions.Reset();

  // Only the owner resets the shared progress state and makes fresh shared objects; a non-owner
  // records kProcessorBusy instead.
  if (m_ownsSharedState) {
    auto& shared = pvl::dxl::Shared();
    shared.byteCounter = 0;
    shared.progressWindow = nullptr;
    shared.countMessage = 0;
    shared.progressMessage = 0;
    shared.cancelFlag = nullptr;
    shared.elementNames = std::make_unique<std::vector<std::string>>();
    shared.memoryStream = std::make_unique<CVirtualMemoryStream>(0, 4096, nullptr);
    shared.thousandsSeparator = GetThousandsSeparator();
    shared.logSink = nullptr;
  } else {
    m_lastStatus = kProcessorBusy;
    m_lastErrorText = "Another DXLProcessor is alive in this process";
  }

  sortDesignElements = sortDocumentItems = stripRunData = stripElements = saveDxlFile = 0;
  decodeRawItemData = keepRawItemData = decodeFileData = keepFileData = 0;
  crc32OnCode = codeReportAsComment = crc32OnItems = indentOutput = 0;
  itemNamesFile.clear();
  processingLogFlag = 0;
  normaliseCodeLines = 1;

  // IsTextFileName compares lower-cased extensions against this list.
  for (const char* ext : {"txt", "text", "js", "htm", "html", "php", "css", "xml", "xslt", "dxl", "log", "readme",
                          "props", "properties"}) {
    textFileExtensions.emplace_back(ext);
  }
}

int32_t DXLProcessor::RefuseWhenBusy() {
  m_lastStatus = kProcessorBusy;
  m_lastErrorText = "Another DXLProcessor is alive in this process";
  return kProcessorBusy;
}

void DXLProcessor::SetDatabase(const std::string& database, const std::string& server) {
  m_database = database;
  m_server = server;
}

void DXLProcessor::SetOutput(int32_t toMemory, const std::string& fileName) {
  m_outputToMemory = toMemory;
  m_outputFileName = fileName;
  // The shared copy is cut to kPathBuffer - 1, i.e. 259 characters.
  if (m_ownsSharedState) pvl::dxl::Shared().outputFileName = fileName.substr(0, kPathBuffer - 1);
}

void DXLProcessor::SetProcessingLog(const std::string& path) {
  processingLogFlag = 1;
  processingLogPath = path;
}

// The message text is looked up with the status masked by ERR_MASK. The code shown and kept is the
// low 16 bits: status 0x1234 puts "4660" in place of "$(ERRCODE)" and returns 4660.
int32_t DXLProcessor::SetNotesError(STATUS status, const char* format, ...) {
  std::string message;
  va_list args;
  va_start(args, format);
  FormatStringV(message, format, args);
  va_end(args);
  // Zeroed, so the message stays empty when OSLoadString writes nothing.
  char text[kPathBuffer] = {};
  OSLoadString(nullptr, static_cast<STATUS>(status & ERR_MASK), text, sizeof text);
  pvl::ReplaceAll(message, "$(ERRMSG)", text);
  pvl::ReplaceAll(message, "$(ERRCODE)", std::to_string(static_cast<long>(status & 0xFFFF)));
  m_lastErrorText = message;
  m_lastStatus = status & 0xFFFF;
  return m_lastStatus;
}

// For example, "hello" into a 4-byte buffer gives "hel" and a NUL.
void DXLProcessor::CopyToBuffer(const std::string& text, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  std::memset(buffer, 0, size);
  std::memcpy(buffer, text.data(), std::min(text.size(), size - 1));
}

int32_t DXLProcessor::OpenDatabase() {
  try {
    char database[kPathBuffer];
    char server[kPathBuffer];
    CopyToBuffer(m_database, database, sizeof database);
    CopyToBuffer(m_server, server, sizeof server);

    std::string db = database;
    if (StartsWithNoCase(db, "notes://")) {
      std::string urlServer, urlDatabase, view, note;
      ParseNotesURL(pvl::ToLowerAscii(db), urlServer, urlDatabase, view, note, true);
      pvl::ReplaceAll(urlDatabase, "__", "");
      pvl::ReplaceAll(urlDatabase, ".nsf", "");
      CopyToBuffer(urlServer, server, sizeof server);
      CopyToBuffer(urlDatabase, database, sizeof database);
      db = database;
    }

    char path[kPathBuffer] = {};
    DBHANDLE hDB = NULLHANDLE;
    if (db.find('.') != std::string::npos) {
      if (STATUS s = OSPathNetConstruct(nullptr, server, database, path, sizeof path)) {
        SetNotesError(s, "OSPathNetConstruct failed with error $(ERRCODE): $(ERRMSG)");
        return 2;
      }
      if (STATUS s = NSFDbOpen(path, &hDB)) {
        SetNotesError(s, "NSFDbOpen failed with error $(ERRCODE): $(ERRMSG)");
        return 6;
      }
    } else {
      if (STATUS s = OSPathNetConstruct(nullptr, server, "", path, sizeof path)) {
        SetNotesError(s, "OSPathNetConstruct failed with error $(ERRCODE): $(ERRMSG)");
        return 5;
      }
      DBHANDLE hServer = NULLHANDLE;
      if (STATUS s = NSFDbOpen(path, &hServer)) {
        SetNotesError(s, "NSFDbOpen failed with error $(ERRCODE): $(ERRMSG)");
        return 4;
      }
      TIMEDATE replicaID{};
      ParseReplicaID(db, &replicaID);
      char replicaPath[kPathBuffer] = {};
      STATUS s = NSFDbLocateByReplicaID(hServer, &replicaID, replicaPath, sizeof replicaPath);
      // The server handle is closed before the lookup status is checked, so it is freed on both
      // outcomes.
      NSFDbClose(hServer);
      if (s) {
        SetNotesError(s, "NSFDbLocateByReplicaID failed with error $(ERRCODE): $(ERRMSG)");
        return 3;
      }
      // A failure to build the path and a failure to open it are both reported as NSFDbOpen with
      // code 6.
      if ((s = OSPathNetConstruct(nullptr, server, replicaPath, path, sizeof path)) == 0) s = NSFDbOpen(path, &hDB);
      if (s) {
        SetNotesError(s, "NSFDbOpen failed with error $(ERRCODE): $(ERRMSG)");
        return 6;
      }
    }
    m_hDB = hDB;
    m_databaseOpen = 1;
    return 0;
  } catch (...) {
    m_lastStatus = kOpenUnknownError;
    m_lastErrorText = "Unknown error";
    return kOpenUnknownError;
  }
}

void DXLProcessor::CloseDatabase() {
  // Closes only a handle recorded as open; the flag and handle are reset in every case.
  if (m_databaseOpen == 1 && m_hDB != NULLHANDLE) NSFDbClose(m_hDB);
  m_databaseOpen = 0;
  m_hDB = NULLHANDLE;
}

int32_t DXLProcessor::ParseNotesURL(const std::string& text, std::string& server, std::string& database,
                                    std::string& view, std::string& note, bool clear) {
  if (clear) {
    server.clear();
    database.clear();
    view.clear();
    note.clear();
  }
  std::vector<std::string> pieces;
  SplitString(text.size() > 8 ? text.substr(8) : std::string(), "/", pieces, true, true);
  if (pieces.size() > 0) {
    server = pvl::ToLowerAscii(pieces[0]);
    pvl::ReplaceAll(server, ":", "");
    pvl::ReplaceAll(server, "__", "");
    pvl::ReplaceAll(server, ".nsf", "");
  }
  if (pieces.size() > 1) database = pieces[1];
  if (pieces.size() > 2) view = pieces[2];
  if (pieces.size() > 3) note = pieces[3];
  return kNotesURLDatabase;
}

void DXLProcessor::ParseReplicaID(const std::string& text, TIMEDATE* replicaID) {
  if (!replicaID) return;
  replicaID->Innards[0] = replicaID->Innards[1] = 0;
  // Text shorter than 16 characters leaves both halves 0.
  if (text.size() < 16) return;
  // A colon anywhere moves the second run to offset 9: "85255E01:001E4A4B" reads "85255E01" into
  // Innards[1] and "001E4A4B" into Innards[0].
  size_t low = text.find(':') != std::string::npos ? 9 : 8;
  replicaID->Innards[1] = DXLExportOptions::ParseHexDigits(text.substr(0, 8));
  replicaID->Innards[0] = DXLExportOptions::ParseHexDigits(text.substr(low, 8));
}

void DXLProcessor::ParseUNID(const std::string& text, UNIVERSALNOTEID* unid) {
  if (!unid) return;
  std::memset(unid, 0, sizeof *unid);
  // Each run is 8 characters long. A run starting past the end gives 0, and a short last run
  // parses the characters that remain.
  auto run = [&](size_t at) { return at < text.size() ? DXLExportOptions::ParseHexDigits(text.substr(at, 8)) : 0u; };
  unid->File.Innards[1] = run(0);
  unid->File.Innards[0] = run(8);
  unid->Note.Innards[1] = run(16);
  unid->Note.Innards[0] = run(24);
}

void DXLProcessor::CloseFile() {
  if (m_outputFile) {
    std::fclose(m_outputFile);
    m_outputFile = nullptr;
  }
  m_fileOpen = 0;
  // Clears the read-ahead byte so the next read does not start with a byte from the previous file.
  pendingByte_ = -1;
}

std::string DXLProcessor::TimeText(const TIMEDATE& time, const INTLFORMAT* intl, const TFMT* format) const {
  char text[81] = {};
  uint16_t length = 0;
  // A failed conversion gives an empty string; the length is capped by the text actually written.
  if (ConvertTIMEDATEToText(intl, format, &time, text, 80, &length) != 0) return {};
  return std::string(text, std::min<size_t>(length, std::strlen(text)));
}

// The label is a format that receives the log text, and the result is appended to the last error
// text. The handle is freed even when it cannot be locked; removeLineFeeds drops only LF and keeps
// CR.
void DXLProcessor::AppendLogText(const char* label, DHANDLE hLog, bool removeLineFeeds) {
  if (hLog == NULLHANDLE) return;
  if (const char* log = static_cast<const char*>(OSLockObject(hLog))) {
    std::string text = log;
    if (removeLineFeeds) text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    std::string piece;
    FormatString(piece, label, text.c_str());
    m_lastErrorText += piece;
    OSUnlockObject(hLog);
  }
  OSMemFree(hLog);
}
