// Variables: "$(NAME)" placeholders replaced by plain text substitution in
// the DXL, HTML templates and target file names. The variable map keeps every
// value set during the run, keyed by the whole "$(NAME)" text.
#include <cstdlib>
#include <iterator>
#include <unordered_map>

#include "common/file_info.h"
#include "common/path_helpers.h"
#include "common/text_helpers.h"
#include "engine/engine_metadata.h"
#include "engine/import_engine.h"
#include "engine/option_language.h"

namespace {

std::string FormatNumber(int64_t value) { return std::to_string(value); }

// The separator between metadata entries in the library's text form.
constexpr const char* kEntrySeparator = "|\xC2\xA7|";

using Context = CImportEngine::VariableContext;

// "$(<prefix>IMG_PATH)", "$(<prefix>IMG_FULLPATH)" and "$(<prefix>IMG_DRIVE)":
// the folder and path of a file the run read.
bool IsSourcePathVariable(std::string_view variable) {
  for (std::string_view suffix : {"IMG_PATH)", "IMG_FULLPATH)", "IMG_DRIVE)"})
    if (variable.starts_with("$(") && variable.ends_with(suffix)) return true;
  return false;
}

// Substitutes one variable: replaced in the text, kept in the map (as it
// is), logged.
void SetVariable(CImportEngine* engine, CImportEngine::VariableMap& map, std::string& text,
                 const std::string& name, const std::string& value, Context context) {
  pvl::ReplaceAll(text, name, CImportEngine::EscapeVariableValue(value, context, false, name));
  map.Set(name, value);
  CImportEngine::Log(engine, kLogDetail, "Replace variables: Variable '%s' contain '%s'", name.c_str(), value.c_str());
}

// Replaces "$(<prefix><name>)" by the second piece of each "name|value" line.
void ReplaceLineVariables(const std::vector<std::string>& lines, const char* prefix, std::string& text,
                          Context context) {
  for (const std::string& line : lines) {
    std::vector<std::string> pieces = SplitString(line, "|", true, false);
    if (pieces.empty()) continue;
    std::string value = pieces.size() >= 2 ? pieces[1] : std::string();
    pvl::ReplaceAll(text, std::string("$(") + prefix + pieces[0] + ")",
                    CImportEngine::EscapeVariableValue(value, context, true));
  }
}

}  // namespace

std::string CImportEngine::GetFormatName(int32_t code) {
  static constexpr const char* kNames[] = {"Jpg", "Bmp",  "Bmp8", "Pcx",  "Pcx8", "Png",  "Png8",
                                           "Tif", "Tif8", "Tga",  "Tga8", "Wmf",  "Emf",  "Psd",
                                           "Psd8", "WBmp", "Tif1", "Png1", "Bmp1", "GIF", "EPS",
                                           "PS",  "PDF",  "Png32", "Tif32", "Tga32", "PCD", "Jpg8"};
  return code >= 0 && code < static_cast<int32_t>(std::size(kNames)) ? kNames[code] : "";
}

void SplitFileNumber(std::string& title, std::string& number) {
  number.clear();
  std::vector<std::string> pieces = SplitString(title, "-", false, false);
  if (pieces.size() >= 2) {
    std::string candidate;
    TrimStringCopy(pieces[0], candidate, 'B', ' ');
    if (std::atoi(candidate.c_str()) >= 1) {
      number = candidate;
      title = JoinStrings("-", pieces, 1);
    }
  }
  if (number.empty()) {
    std::vector<std::string> dotted = SplitString(title, ".", false, false);
    if (dotted.size() >= 2 && std::atoi(dotted[0].c_str()) > 0) {
      TrimStringCopy(dotted[0], number, 'B', ' ');
      // Joined with a dash, not a dot: '2010.05.01 Party' gives '05-01 Party'.
      title = JoinStrings("-", dotted, 1);
    }
  }
  size_t start = title.find_first_not_of(' ');
  title.erase(0, start == std::string::npos ? title.size() : start);
}

void CImportEngine::ReplaceImageVariables(const std::string& prefix, std::string& text,
                                          const std::string& filePath, int32_t width, int32_t height,
                                          int32_t bitsPerPixel, int32_t formatCode, int32_t xResolution,
                                          int32_t yResolution, int32_t resolutionUnit, VariableContext context) {
  std::string drive, folder, title, extension;
  SplitPath(false, filePath, drive, folder, title, extension);
  const std::string p = "$(" + prefix + "IMG_";
  auto set = [&](const char* name, const std::string& value) {
    SetVariable(this, m_variables, text, p + name + ")", value, context);
  };

  set("FILENAME", title + "." + extension);
  std::string titleOnly = title;
  if (IsOptionGiven("SKIPLEADINGNUMBERSINFILENAME")) {
    std::string number;
    SplitFileNumber(titleOnly, number);
    if (!number.empty()) set("FILENUMBERONLY", number);
  }
  set("FILENAMEONLY", titleOnly);
  set("FILEEXT", extension);
  size_t first = folder.find_first_not_of('/');
  size_t last = folder.find_last_not_of('/');
  set("PATH", first == std::string::npos ? std::string() : folder.substr(first, last - first + 1));
  set("DRIVE", drive);
  set("FULLPATH", filePath);
  set("WIDTH", FormatNumber(width));
  set("HEIGHT", FormatNumber(height));
  set("BITDEPTH", FormatNumber(bitsPerPixel));
  set("FORMATCODE", FormatNumber(formatCode));
  set("FORMAT", GetFormatName(formatCode));
  set("DPI_X", FormatNumber(xResolution));
  set("DPI_Y", FormatNumber(yResolution));
  set("DPI_UNITCODE", FormatNumber(resolutionUnit));
  set("DPI_UNIT", resolutionUnit == 2 ? "Inch" : resolutionUnit == 3 ? "cm" : "None");
}

int CImportEngine::SetOriginalImageStamps(const std::string& filePath, int metadataOnly) {
  pvl::engine::ReadFileMetadata(filePath, false, m_metadata.Exif(), m_metadata.Iptc(), m_metadataReadResult);
  ExtractExifToField("Dummy,Dummy");
  ExtractIptcToField("Dummy,Dummy");
  if (metadataOnly) return 0;

  std::string unused;
  ReplaceImageVariables("ORIGINAL_", unused, filePath, static_cast<int32_t>(GetWidth()),
                        static_cast<int32_t>(GetHeight()), static_cast<int32_t>(GetBitsPerPixel()), GetFormat(),
                        static_cast<int32_t>(GetFileXResolution()), static_cast<int32_t>(GetFileYResolution()),
                        GetFileResolutionUnit());

  // A file that cannot be found keeps the fresh record's stamps: now, size 0.
  CFileInfo record;
  record.ReadFrom(filePath, 0);
  std::string sortStamp = record.GetCreationTime().Format("%Y%m%d%H%M%S");
  for (const std::string& line : m_exifLines)
    if (line.rfind("Date Time TIMESTAMP", 0) == 0) {
      sortStamp = line.size() > 20 ? line.substr(20) : std::string();
      break;
    }
  m_variables.Set("$(ORIGINAL_IMG_SORT_TIMESTAMP)", sortStamp);
  m_variables.Set("$(ORIGINAL_IMG_CREATION_TIMESTAMP)", record.GetCreationTime().Format("%d.%m.%Y %H:%M:%S"));
  m_variables.Set("$(ORIGINAL_IMG_LASTWRITE_TIMESTAMP)",
                  record.GetLastWriteTime().Format("%d.%m.%Y %H:%M:%S"));
  m_variables.Set("$(ORIGINAL_IMG_FILESIZE)", FormatNumber(record.GetSize()));
  return 0;
}

void CImportEngine::ReplaceExifVariables(std::string& text, VariableContext context) const {
  ReplaceLineVariables(m_exifLines, "EXIF_", text, context);
}

void CImportEngine::ReplaceIptcVariables(std::string& text, VariableContext context) const {
  ReplaceLineVariables(m_iptcLines, "IPTC_TAG_", text, context);
}

void CImportEngine::ReplaceUserVariables(std::string& text, VariableContext context) const {
  m_variables.ForEach([&](const std::string& key, const std::string& value) {
    pvl::ReplaceAll(text, key, EscapeVariableValue(value, context, false, key));
  });
}

std::string CImportEngine::EscapeVariableValue(const std::string& value, VariableContext context,
                                               bool fromMetadata, std::string_view variable) {
  switch (context) {
    case VariableContext::kText:
      return value;
    case VariableContext::kFileName: {
      // The source's folder and path name a place that exists; made "valid"
      // they would name another one (a mount point such as
      // "smb-share:server=nas" would become a new folder).
      if (!fromMetadata && IsSourcePathVariable(variable)) return value;
      // Everything else (names, dates, metadata values from the file) is
      // text for one name: made valid, it cannot steer the path and the
      // composed name stays portable.
      std::string name = value;
      MakeValidFileName(name);
      if (name == "." || name == "..") name = "_";
      return name;
    }
    case VariableContext::kXml:
    case VariableContext::kHtml: {
      std::string out;
      out.reserve(value.size());
      for (char c : value) {
        switch (c) {
          case '&': out += "&amp;"; break;
          case '<': out += "&lt;"; break;
          case '>': out += "&gt;"; break;
          case '"': out += "&quot;"; break;
          case '\'': out += context == VariableContext::kXml ? "&apos;" : "&#39;"; break;
          default: out += c;
        }
      }
      return out;
    }
  }
  return value;
}

void CImportEngine::RemoveUnresolvedMetadataVariables(std::string& text) const {
  for (const MetadataTagRow* row = GetExifTagTable(); row && row->type != kTagTypeEnd; ++row)
    pvl::ReplaceAll(text, std::string("$(EXIF_") + row->displayName + ")", "");
  for (const MetadataTagRow* row = GetIptcTagTable(); row && row->type != kTagTypeEnd; ++row)
    pvl::ReplaceAll(text, std::string("$(IPTC_") + row->displayName + ")", "");
}

namespace {

// Removes what is left of a variable in a piece of the caller's own text,
// known or not; a "$(" without its ")" ends the removal and stays.
void RemoveLeftoverVariables(std::string& text) {
  for (;;) {
    size_t open = text.find("$(");
    if (open == std::string::npos) break;
    size_t close = text.find(')', open);
    if (close == std::string::npos) break;
    pvl::ReplaceAll(text, text.substr(open, close - open + 1), "");
  }
}

}  // namespace

void CImportEngine::ReplaceVariables(std::string& text, int metadataOnly, int onlyWithVariables,
                                     const std::string& filePath, VariableContext context) {
  if (onlyWithVariables == 1 && text.find("$(") == std::string::npos) return;
  if (m_exifLines.empty() && !filePath.empty()) SetOriginalImageStamps(filePath, metadataOnly);

  // Every variable the text may name, with the text it becomes. Where two
  // sources know one name, the first wins: EXIF lines, IPTC lines, the
  // variable map, then the tag tables' names, which become empty text.
  std::unordered_map<std::string, std::string> values;
  auto collectLines = [&](const std::vector<std::string>& lines, const char* prefix) {
    for (const std::string& line : lines) {
      std::vector<std::string> pieces = SplitString(line, "|", true, false);
      if (pieces.empty()) continue;
      values.try_emplace(std::string("$(") + prefix + pieces[0] + ")",
                         EscapeVariableValue(pieces.size() >= 2 ? pieces[1] : std::string(), context, true));
    }
  };
  collectLines(m_exifLines, "EXIF_");
  collectLines(m_iptcLines, "IPTC_TAG_");
  m_variables.ForEach([&](const std::string& key, const std::string& value) {
    values.try_emplace(key, EscapeVariableValue(value, context, false, key));
  });
  for (const MetadataTagRow* row = GetExifTagTable(); row && row->type != kTagTypeEnd; ++row)
    values.try_emplace(std::string("$(EXIF_") + row->displayName + ")", std::string());
  for (const MetadataTagRow* row = GetIptcTagTable(); row && row->type != kTagTypeEnd; ++row)
    values.try_emplace(std::string("$(IPTC_") + row->displayName + ")", std::string());

  // Only the caller's own text is searched, once, from left to right: what
  // a variable put in is never taken for a variable (an EXIF text
  // "$(ORIGINAL_IMG_FULLPATH)" stays that text), and the removal of unknown
  // variables below works on each piece of the caller's text alone, so it
  // never joins the caller's "$(" to a ")" that a value brought.
  std::string result;
  std::vector<std::string> own;  // the caller's pieces, in order
  std::vector<std::string> inserted;  // the value after each of them but the last
  size_t from = 0;
  for (size_t open = text.find("$("); open != std::string::npos; open = text.find("$(", open + 2)) {
    const size_t close = text.find(')', open);
    if (close == std::string::npos) break;
    auto known = values.find(text.substr(open, close - open + 1));
    if (known == values.end()) continue;
    own.push_back(text.substr(from, open - from));
    inserted.push_back(known->second);
    from = close + 1;
    open = close - 1;  // the search goes on after the variable
  }
  own.push_back(text.substr(from));
  for (size_t i = 0; i < own.size(); ++i) {
    RemoveLeftoverVariables(own[i]);
    result += own[i];
    if (i < inserted.size()) result += inserted[i];
  }
  text = std::move(result);
}

int CImportEngine::ExtractIptcToField(const std::string& value) {
  if (SplitString(value, ",", false, false).empty()) return 1;
  m_iptcLines.clear();
  std::string all;
  if (!pvl::engine::IptcAsText(m_metadata.Iptc(), all)) return 0;

  VariableMap collected;
  for (const std::string& entry : SplitString(all, kEntrySeparator, false, false)) {
    std::vector<std::string> pieces = SplitString(entry, "|", false, false);
    if (pieces.size() < 2) continue;
    std::string name = pieces[0];
    auto row = m_iptcByDisplayName.find(name);
    if (row != m_iptcByDisplayName.end()) name = row->second->tagName;
    if (std::string* existing = collected.Find(name))
      *existing += ", " + pieces[1];
    else
      collected.Set(name, pieces[1]);
  }
  collected.ForEach(
      [&](const std::string& name, const std::string& text) { m_iptcLines.push_back(name + "|" + text); });
  return 0;
}
