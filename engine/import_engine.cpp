#include "engine/import_engine.h"

#include <cstdarg>
#include <mutex>

#include "common/number_text.h"
#include "common/path_helpers.h"
#include "common/registry_key.h"
#include "common/text_helpers.h"
#include "engine/engine_metadata.h"
#include "engine/call_last_error.h"
#include "engine/engine_platform.h"
#include "engine/option_language.h"

namespace {

// Engines on this thread. A temporary engine inside a call (the HTML
// template step builds one) must not shut down the kits of the outer one.
thread_local int t_liveEngines = 0;

}  // namespace

CImportEngine::CImportEngine() {
  ++t_liveEngines;
  std::string temp;
  GetTempDirectory(260, temp);
  m_run.SetWorkFolder(temp);
  pvl::engine::ClearDrawingObjects();
  for (const pvl::OptionRow& row : pvl::OptionRows())
    if (row.repeat != pvl::OptionRepeat::kOnce) m_repeatCounters[std::string(row.name)] = 0;
  if (m_comCreated == 0) {
    // Whether or not the component exists, the engine counts as set up: a
    // missing component shows only when a snapshot is attempted.
    m_snapshot.CreateDispatch(pvl::snapshot::kHtmlSnapProgId);
    m_comCreated = 1;
  }
}

CImportEngine::~CImportEngine() {
  if (m_comCreated == 1) m_snapshot.ReleaseDispatch();
  if (--t_liveEngines == 0) pvl::engine::ShutdownKits();
  if (m_logFileOpen) m_logFile.Close();
}

void CImportEngine::SetDatabase(const std::string& server, const std::string& database) {
  m_server = server;
  m_database = database;
}

std::string CImportEngine::GetImportTypeName() const {
  return pvl::ToUpperAscii(GetFormatName(m_importFormatCode));
}

int CImportEngine::GetRepeatCount(const std::string& name) const {
  auto it = m_repeatCounters.find(name);
  return it == m_repeatCounters.end() ? 0 : it->second;
}

void CImportEngine::LogText(int level, const std::string& text) {
  if (level > m_logLevel) return;
  if (level == 0 && m_notesKitType == 1 && !IsOptionGiven("DISABLEERRORDIALOG"))
    pvl::engine::ShowErrorBox(text, "Pictavel");
  m_logLines.push_back(text);
  // Every line goes to the file at level 0, whatever its own level.
  if (m_logFileOpen) m_logFile.WriteLine(text, kLogError);
}

void CImportEngine::Log(CImportEngine* engine, int level, const char* format, ...) {
  if (engine == nullptr || level > engine->m_logLevel) return;
  va_list args;
  va_start(args, format);
  std::string text;
  FormatStringV(text, format, args);
  va_end(args);
  engine->LogText(level, text);
}

void CImportEngine::Error(CImportEngine* engine, int32_t number, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message;
  FormatStringV(message, format, args);
  va_end(args);
  ReportError(engine, number, message);
}

void CImportEngine::ReportError(CImportEngine* engine, int32_t number, const std::string& message) {
  std::string line = number == 0 ? message : "ERROR " + std::to_string(number) + ": " + message;
  // The line is logged as it stands: a "%" in a file name must stay text.
  if (engine != nullptr) {
    engine->LogText(kLogError, line);
    engine->m_reportedNumber = number;
    engine->m_reportedLine = line;
  }
  StoreLastError(number, line);
}

bool CImportEngine::GetLogLines(std::vector<std::string>& lines) const {
  lines.clear();
  if (!IsOptionGiven("DISABLELOG")) {
    if (m_logLevel >= kLogDetail) lines.push_back(m_buildText);
    lines.insert(lines.end(), m_logLines.begin(), m_logLines.end());
  }
  return !lines.empty();
}

int CImportEngine::OpenRunFolder() {
  std::string message;
  if (!m_run.OpenPrivateFolder(message)) {
    Error(this, kErrorDxlWorkFile, message.c_str());
    return 1;
  }
  return 0;
}

namespace {
// Whether the latest last error this thread stored is an "OK".
thread_local bool t_lastErrorCleared = true;

constexpr const char* kProductKey = "Software\\Quenlor\\Pictavel";

// The last error as this process stored it. A user for whom setup has not
// run has no product key to keep it under, and still has to learn why a
// call failed.
struct ProcessLastError {
  std::mutex mutex;
  int32_t number = 0;
  std::string text;
};

ProcessLastError& ProcessCopy() {
  static ProcessLastError copy;
  return copy;
}
}  // namespace

bool LastErrorIsStillCleared() { return t_lastErrorCleared; }

void StoreLastError(int32_t number, const std::string& text) {
  std::string stored = text;
  if ((number == 0 || number == kLastErrorCleared) && stored.empty()) stored = "OK";
  t_lastErrorCleared = stored == "OK" && (number == 0 || number == kLastErrorCleared);
  {
    ProcessLastError& copy = ProcessCopy();
    std::lock_guard lock(copy.mutex);
    copy.number = number;
    copy.text = stored;
  }
  // The key is opened, never created: without the product key nothing is stored.
  CRegistryKey key(HKEY_CURRENT_USER);
  if (key.OpenSubKey(kProductKey)) {
    key.WriteString("LastErrorMessage", stored);
    key.WriteDword("LastErrorNumber", static_cast<uint32_t>(number));
  }
  key.Close();
}

int32_t ReadStoredLastError(std::string& text) {
  text.clear();
  CRegistryKey key(HKEY_CURRENT_USER);
  if (key.OpenSubKey(kProductKey)) {
    uint32_t number = 0;
    key.ReadString("LastErrorMessage", text);
    if (!key.ReadDword("LastErrorNumber", number)) number = 0;
    key.Close();
    return static_cast<int32_t>(number);
  }
  ProcessLastError& copy = ProcessCopy();
  std::lock_guard lock(copy.mutex);
  text = copy.text;
  return copy.number;
}
