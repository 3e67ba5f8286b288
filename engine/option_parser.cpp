// The option text of a run: parsed into the option map and order, with the
// entries that are settings applied at once. The commands among the entries
// are left to the pipeline, which runs them in the order given.
#include <cstdio>
#include <cstdlib>

#include "common/text_helpers.h"
#include "engine/import_engine.h"
#include "engine/option_language.h"
#include "engine/option_table.h"

int CImportEngine::ParseImportOptions(int32_t noteId, const std::string& noteIdText,
                                      const std::string& unidText, const std::string& options,
                                      const std::string& replicaIdText, const std::string& formName,
                                      std::span<const pvl::AddedOptionEntry> ownEntries) {
  ParseOptionText(options, ownEntries);
  if (IsOptionGiven("PROCESSIMAGE")) {
    Log(this, kLogDetail,
        "ProcessImage is specified. No embedding (=Notes embedded image) of image will be performed.");
    return 0;
  }
  // Only a run on a document records one: a processing run names no
  // database, whatever its option text holds or lacks.
  if (m_database.empty()) return 0;
  return AnalyseCurrentDocument(noteId, noteIdText, unidText, replicaIdText, formName);
}

void CImportEngine::ParseOptionText(const std::string& options, std::span<const pvl::AddedOptionEntry> ownEntries) {
  m_rawOptions = options;
  m_optionOrder.clear();
  m_options.clear();
  m_variables.clear();
  m_resizeMetricSeen = false;
  Log(this, kLogDetail, "Import options parsing: Start");

  int64_t angleSum = 0;
  std::string rotateParameter;
  // One entry: its name, its value with the escapes replaced, and the
  // pieces between its colons (the name first).
  auto registerEntry = [&](std::string name, const std::string& value, const std::vector<std::string>& pieces) {
    m_metadataNeeded = 1;
    const pvl::OptionRow* row = pvl::FindOption(name);

    const bool repeatable = pvl::IsRepeatableOption(name);
    if (repeatable) {
      if (row != nullptr && row->repeat == pvl::OptionRepeat::kSummed) {
        FoldRotate(value, angleSum, rotateParameter);
        return;
      }
      int& counter = m_repeatCounters[name];
      const int n = counter;
      counter = n + 1;
      Log(this, kLogDetail, "Import Option '%s' has been repeated %d times. Current value '%s'", name.c_str(), n + 1,
          value.c_str());
      char number[16];
      std::snprintf(number, sizeof number, "%03d", n);
      name += number;
      row = pvl::FindOption(name);
    }
    // RESIZEMETRIC decides the size alone: later RESIZE and SETDPI entries
    // are dropped without a trace.
    if (m_resizeMetricSeen && row != nullptr && row->yieldsToResizeMetric) return;

    m_options[name] = value;
    m_optionOrder.push_back(name);
    if (row != nullptr && row->apply != nullptr) row->apply(*this, {value, pieces});
    if (!repeatable)
      Log(this, kLogDetail, "Import Option '%s' registered with parameters '%s'", name.c_str(),
          pvl::MaskSecretOptionValue(name, value).c_str());
  };
  for (const std::string& entry : pvl::SplitOptionEntries(options + ";")) {
    std::vector<std::string> pieces = SplitString(entry, ":", false, true);
    // An entry without a value ("LEAVEDXLBACKUP", "LEAVEDXLBACKUP:") has no effect.
    if (pieces.size() < 2) continue;
    // Runs of colons collapse and blanks around them go: a colon that must
    // survive is written "&colon;".
    registerEntry(pvl::ToUpperAscii(pieces[0]), pvl::ReplaceOptionEscapes(JoinStrings(":", pieces, 1)), pieces);
  }
  // The system's own entries come last, so they win over a caller's entry
  // of the same name, and keep their values exactly.
  for (const pvl::AddedOptionEntry& entry : ownEntries)
    registerEntry(pvl::ToUpperAscii(entry.name), entry.value, {entry.name, entry.value});
  Log(this, kLogDetail, "Import option parsing: Finish");
  if (m_metadataNeeded) FillTagMaps();
  m_run.SetKeepRules({.importFile = IsOptionGiven("LEAVEIMPORTFILE"),
                      .dxlImport = IsOptionGiven("LEAVEDXLIMPORT"),
                      .backupDxl = IsOptionGiven("LEAVEDXLBACKUP"),
                      .templatePage = IsOptionGiven("LEAVEHTMLTEMPLATEHTMLFILE")});
}

void CImportEngine::FoldRotate(const std::string& value, int64_t& angleSum, std::string& rotateParameter) {
  std::vector<std::string> pieces = SplitString(value, ",", false, false);
  const int angle = std::atoi(pieces.empty() ? value.c_str() : pieces[0].c_str());
  if (pieces.size() >= 2) rotateParameter = pieces[1];
  // Summed wide, so that no run of entries overflows; a sum past a full
  // turn either way is brought back by one turn.
  angleSum += angle;
  if (angleSum > 360) angleSum -= 360;
  if (angleSum < -360) angleSum += 360;
  if (!IsOptionGiven("ROTATE")) m_optionOrder.push_back("ROTATE");
  std::string stored = std::to_string(angleSum);
  if (!rotateParameter.empty()) stored += "," + rotateParameter;
  m_options["ROTATE"] = stored;
  Log(this, kLogDetail, "Import Option 'ROTATE' will be optimized. The current value is %s", stored.c_str());
}

void CImportEngine::OpenLogFileOption(const std::string& value) {
  m_logFileName = pvl::ToUpperAscii(value) == "DEFAULT" ? "QLPVL-" : value;
  // The default name is made unique by a time stamp in the temporary folder.
  const uint32_t openFlags = pvl::ToUpperAscii(m_logFileName) == "QLPVL-"
                                 ? CLogFile::kOpenTempDirectory | CLogFile::kOpenTimeStamped
                                 : CLogFile::kOpenFile;
  m_logFile.Open(m_logFileName, openFlags, CLogFile::kLineTimeStamp | CLogFile::kLineIndent, kLogDetail);
  m_logFileOpen = 1;
}

void CImportEngine::TakeSizeFromResizeMetric() {
  m_resizeMetricSeen = true;
  // Earlier RESIZE and SETDPI entries are renamed to a name no step reads.
  // The order holds the names as parsed, in upper case.
  for (std::string& ordered : m_optionOrder) {
    const pvl::OptionRow* row = pvl::FindOption(ordered);
    if (row != nullptr && row->yieldsToResizeMetric) ordered = "XXX";
  }
}

void CImportEngine::FillTagMaps() {
  m_exifByDisplayName.clear();
  m_exifByProgramName.clear();
  m_iptcByDisplayName.clear();
  m_iptcByProgramName.clear();
  for (const MetadataTagRow* row = GetExifTagTable(); row && row->type != kTagTypeEnd; ++row) {
    m_exifByDisplayName[row->displayName] = row;
    m_exifByProgramName[row->tagName] = row;
  }
  for (const MetadataTagRow* row = GetIptcTagTable(); row && row->type != kTagTypeEnd; ++row) {
    m_iptcByDisplayName[row->displayName] = row;
    m_iptcByProgramName[row->tagName] = row;
  }
}

int CImportEngine::GetOption(const std::string& name, std::string& value) const {
  auto it = m_options.find(name);
  value = it == m_options.end() ? std::string() : it->second;
  return value.empty() ? -1 : static_cast<int>(value.size());
}

std::string CImportEngine::GetOption(const std::string& name) const {
  std::string value;
  GetOption(name, value);
  return value;
}

bool CImportEngine::IsOptionGiven(const std::string& name) const {
  auto it = m_options.find(name);
  return it != m_options.end() && !it->second.empty();
}

void CImportEngine::SetOptionValue(const std::string& name, const std::string& value) {
  m_options[name] = value;
}
