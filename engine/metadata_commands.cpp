// The metadata commands - REPLACEEXIF, REPLACEIPTC, INSERTIPTC, APPENDIPTC -
// which set tags on the run's EXIF and IPTC handles for pass 3 to merge into
// the saved file; the EXIF extraction into field lines with its derived
// dates and the orientation; and the collectors of the field lines.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/text_helpers.h"
#include "engine/engine_metadata.h"
#include "engine/import_engine.h"
#include "engine/metadata_tag_table.h"
#include "engine/option_language.h"
#include "platform/win/code_page.h"

namespace {

// The separator between entries of the library's text form, in UTF-8.
constexpr const char* kEntrySeparator = "|\xC2\xA7|";

std::u16string Wide(const std::string& text) { return pvl::win::Utf8ToUtf16(text); }
std::string Narrow(const std::u16string& text) { return pvl::win::Utf16ToUtf8(text); }

// Only JPEG, TIFF and PSD files take EXIF or IPTC tags; every metadata command returns 2 for any
// other format.
bool CarriesMetadata(int32_t format) {
  return format == CImageObject::kJpg || format == CImageObject::kTif || format == CImageObject::kPsd;
}

// Gives the mode word used in error messages: mode 0 replaces what a tag holds, 1 inserts before
// it and 2 appends after it.
const char* ModeWord(int mode) {
  switch (mode) {
    case 0: return "Replace";
    case 1: return "Insert";
    case 2: return "Append";
    default: return "";
  }
}

// Whole numbers separated by one character; false when the text is not
// exactly `count` (or, with optionalLast, count - 1) such numbers.
bool ReadNumbers(const std::string& text, char separator, size_t count, bool optionalLast, int* out) {
  // Splits on every separator and keeps empty parts, so "2008..15" yields three parts and is then
  // refused because one part is empty.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // With optionalLast, a time such as "10:20" has two parts, and its seconds read as 0.
  if (parts.size() != count && !(optionalLast && parts.size() == count - 1)) return false;
  for (size_t i = 0; i < count; ++i) {
    out[i] = 0;
    if (i >= parts.size()) continue;
    const std::string& p = parts[i];
    // Each part may have at most four digits, so atoi cannot overflow, and a sign or a blank is
    // refused.
    if (p.empty() || p.size() > 4) return false;
    for (char c : p)
      if (c < '0' || c > '9') return false;
    out[i] = std::atoi(p.c_str());
  }
  return true;
}

// A date and time as the user's date conversion reads "2008.07.15 10:20:30":
// the date year first (or day first when the year ends it), the time with
// or without seconds. False when it is no valid date and time.
bool ParseDateTime(const std::string& date, const std::string& time, std::tm& out) {
  int d[3], t[3];
  if (!ReadNumbers(date, '.', 3, false, d) || !ReadNumbers(time, ':', 3, true, t)) return false;
  const size_t firstDot = date.find('.');
  int year, month, day;
  // The date is read year first when its first dot is at index 4 ("2008.07.15"), and day first
  // when its last part has four characters ("15.07.2008"); "08.07.15" is refused.
  if (firstDot == 4) {
    year = d[0], month = d[1], day = d[2];
  } else if (date.size() - date.rfind('.') - 1 == 4) {
    day = d[0], month = d[1], year = d[2];
  } else {
    return false;
  }
  // February allows 29 in this table, and the leap test below refuses 29 February in other years,
  // such as 2100 (divisible by 100 but not by 400).
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Years below 100 are refused, so a two-digit year never reaches tm_year.
  if (year < 100 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap))
    return false;
  if (t[0] > 23 || t[1] > 59 || t[2] > 59) return false;
  out = std::tm{};
  out.tm_year = year - 1900;
  out.tm_mon = month - 1;
  out.tm_mday = day;
  out.tm_hour = t[0];
  out.tm_min = t[1];
  out.tm_sec = t[2];
  // tm_isdst -1 lets mktime decide daylight saving. mktime runs on a copy because it may normalise
  // fields such as the hour, and only the two day counts are taken from it.
  out.tm_isdst = -1;
  // Fills in the day of the week and of the year for the patterns.
  std::tm normal = out;
  // When mktime fails, tm_wday and tm_yday stay 0 from the value-initialised tm, and the date
  // still counts as valid.
  if (std::mktime(&normal) != -1) {
    out.tm_wday = normal.tm_wday;
    out.tm_yday = normal.tm_yday;
  }
  return true;
}

std::string FormatTime(const std::tm& time, const char* pattern) {
  char buffer[64];
  // strftime returns 0 when the result does not fit in 64 bytes, which gives an empty text; the
  // patterns in use are far shorter.
  const size_t n = std::strftime(buffer, sizeof buffer, pattern, &time);
  return std::string(buffer, n);
}

// The name's value: new, or the old value, ", " and the new one.
void StoreEntry(pvl::CStringHashMap<std::string>& entries, const std::string& name, const std::string& value) {
  // A name that occurs twice ends as "first, second" under one entry instead of two.
  if (std::string* existing = entries.Find(name))
    *existing += ", " + value;
  else
    entries.Set(name, value);
}

}  // namespace

// Returns the import file's own format when it carries metadata. Otherwise, but only when the
// caller saves the target and PROCESSIMAGE is given, it returns the format named by PROCESSIMAGE's
// extension.
int32_t CImportEngine::MetadataFileFormat() const {
  // A GIF import file carries none; a target saved from the picture in a
  // format of its own may.
  if (CarriesMetadata(m_importFormatCode) || !m_callerSavesTarget || !IsOptionGiven("PROCESSIMAGE"))
    return m_importFormatCode;
  return CImageObject::FormatFromExtension(GetOption("PROCESSIMAGE"));
}

int CImportEngine::ReplaceExif(const std::string& value, int mode) {
  // Returns 2 when the file cannot carry metadata and 1 when the value lacks a tag or a text; tag
  // errors are reported by SetMetadataTag, not returned.
  if (!CarriesMetadata(MetadataFileFormat())) return 2;
  // The handle is made on first use and kept for the run's later commands and for the pass 3
  // merge.
  if (m_metadata.Exif() == nullptr) {
    m_metadata.Exif() = cNewEXIF();
    if (m_metadata.Exif() == nullptr) return 0;
  }
  std::vector<std::string> parts = SplitString(value, ",", false, false);
  if (parts.size() < 2) return 1;
  m_mergeNeeded = 1;
  // The text is the second part alone: "ImageDescription,Hello, world" sets "Hello".
  SetMetadataTag(0, parts[0], parts[1], mode);
  return 0;
}

int CImportEngine::SetIptc(const std::string& value, int mode) {
  if (!CarriesMetadata(MetadataFileFormat())) return 2;
  if (m_metadata.Iptc() == nullptr) {
    m_metadata.Iptc() = cNewIPTC();
    if (m_metadata.Iptc() == nullptr) return 0;
  }
  std::vector<std::string> parts = SplitString(value, ",", false, false);
  if (parts.size() < 2) return 1;
  m_mergeNeeded = 1;
  // Unlike EXIF, IPTC rejoins every part after the tag with commas, so commas inside the text
  // survive.
  SetMetadataTag(1, parts[0], JoinStrings(",", parts, 1), mode);
  return 0;
}

// kind 0 is EXIF and 1 is IPTC. Failures are reported through Error and not returned; an accessor
// that returns 0 marks the command failed, and the tag is then reported with its value.
void CImportEngine::SetMetadataTag(int kind, const std::string& tag, const std::string& value, int mode) {
  const char* kindWord = kind == 0 ? "EXIF" : "IPTC";
  const char* modeWord = ModeWord(mode);
  const MetadataTagRow* row = FindMetadataTag(kind == 0 ? GetExifTagTable() : GetIptcTagTable(), tag.c_str());
  if (row == nullptr) {
    Error(this, kErrorMetadataTagUnsupported, modeWord, kindWord, kindWord, tag.c_str());
    return;
  }
  const bool adding = mode == 1 || mode == 2;
  int32_t done = 1;
  switch (row->type) {
    case kTagTypeText: {
      std::string text = value;
      // For IPTC text, Insert puts the new text before the current one and Append puts it after,
      // joined by m_listSeparator. For example, current "a", Append "b" and separator "; " give
      // "a; b".
      if (kind == 1 && adding && row->getIptcText != nullptr) {
        std::u16string current;
        if (row->getIptcText(m_metadata.Iptc(), &current) != 0 && !current.empty())
          text = mode == 1 ? value + m_listSeparator + Narrow(current) : Narrow(current) + m_listSeparator + value;
      }
      const std::u16string wide = Wide(text);
      if (kind == 0 && row->putExifText != nullptr) done = row->putExifText(m_metadata.Exif(), wide.c_str());
      if (kind == 1 && row->putIptcText != nullptr) done = row->putIptcText(m_metadata.Iptc(), wide.c_str());
      break;
    }
    case kTagTypeShort:
      if (row->putExifShort != nullptr)
        done = row->putExifShort(m_metadata.Exif(), static_cast<int16_t>(std::atoi(value.c_str())));
      break;
    case kTagTypeDouble:
      if (row->putExifDouble != nullptr) done = row->putExifDouble(m_metadata.Exif(), std::atof(value.c_str()));
      break;
    case kTagTypeLong:
      if (row->putExifLong != nullptr)
        done = row->putExifLong(m_metadata.Exif(), static_cast<int32_t>(std::atol(value.c_str())));
      break;
    case kTagTypeTextList: {
      // A list row needs all three accessors; if any is missing, the error is reported and the tag
      // is left untouched.
      if (row->getIptcCount == nullptr || row->getIptcItem == nullptr || row->putIptcItem == nullptr) {
        Error(this, kErrorMetadataTagConnections, modeWord, kindWord, kindWord, tag.c_str());
        return;
      }
      std::vector<std::string> list;
      int16_t count = 0;
      // Current entries are read only when adding, but every current slot is blanked in every
      // mode, so a shorter new list leaves the later slots empty.
      if (row->getIptcCount(m_metadata.Iptc(), &count) != 0) {
        for (int16_t i = 0; adding && i < count; ++i) {
          std::u16string entry;
          row->getIptcItem(m_metadata.Iptc(), i, &entry);
          list.push_back(Narrow(entry));
        }
        for (int16_t i = 0; i < count; ++i) row->putIptcItem(m_metadata.Iptc(), i, u"");
      }
      // When adding, each piece is checked against the list as it grows, so a piece already
      // present or repeated in the value is added once. For example, current [x] with Insert "a,b"
      // gives [a,x] and then [b,a,x].
      for (const std::string& piece : SplitString(value, ",", true, true)) {
        if (adding) {
          bool present = false;
          for (const std::string& entry : list) present = present || entry == piece;
          if (present) continue;
        }
        if (mode == 1)
          list.insert(list.begin(), piece);
        else
          list.push_back(piece);
      }
      // The library counts entries in 16 bits.
      if (list.size() > 32767) list.resize(32767);
      for (size_t i = 0; i < list.size(); ++i) {
        const std::u16string wide = Wide(list[i]);
        // One failed write marks the whole command failed, but the remaining entries are still
        // written.
        if (row->putIptcItem(m_metadata.Iptc(), static_cast<int16_t>(i), wide.c_str()) == 0) done = 0;
      }
      break;
    }
    default:
      // Not settable: nothing happens and nothing is reported.
      return;
  }
  if (done == 0)
    Error(this, kErrorMetadataTagValue, modeWord, kindWord, kindWord, tag.c_str(), value.c_str());
}

int CImportEngine::ExtractExifToField(const std::string& value) {
  // An empty option value returns 1 and keeps the earlier lines. Otherwise the lines are rebuilt,
  // and if ExifAsText fails they stay empty.
  if (SplitString(value, ",", false, false).empty()) return 1;
  m_exifLines.clear();
  std::string all;
  if (!pvl::engine::ExifAsText(m_metadata.Exif(), all)) return 0;

  static constexpr struct {
    const char* suffix;
    const char* pattern;
  } kDerived[] = {
      {"TIMESTAMP", "%Y%m%d%H%M%S"}, {"YYYYMMDD", "%Y%m%d"},       {"MM,DD YYYY", "%m, %d %Y"},
      {"DD.MM.YYYY", "%d.%m.%Y"},    {"DD MM YYYY", "%d %m %Y"},   {"DD MM YYYY HH:MM", "%d %m %Y %H:%M"},
      {"YEAR", "%Y"},                {"MONTH", "%m"},              {"DAY", "%d"},
      {"HOUR", "%H"},                {"MINUTE", "%M"},             {"SECOND", "%S"},
      {"HH:MM:SS", "%H:%M:%S"},      {"HH:MM", "%H:%M"},
  };

  VariableMap entries;
  // Each entry is "display name|text". The display name is swapped for the program's tag name
  // where m_exifByDisplayName holds it, so the lines use the names the commands take.
  for (const std::string& entry : SplitString(all, kEntrySeparator, false, false)) {
    std::vector<std::string> pieces = SplitString(entry, "|", false, false);
    if (pieces.size() < 2) continue;
    std::string name = pieces[0];
    const std::string& text = pieces[1];
    auto row = m_exifByDisplayName.find(name);
    if (row != m_exifByDisplayName.end()) name = row->second->tagName;

    // For example, a value of "2008:07:15 10:20:30" adds "<name> YEAR" as "2008" and "<name> MM,DD
    // YYYY" as "07, 15 2008", besides the raw entry.
    if (pvl::ToUpperAscii(name.substr(0, 9)) == "DATE TIME") {
      std::vector<std::string> halves = SplitString(text, " ", false, false);
      if (halves.size() == 2) {
        std::string date = halves[0];
        // EXIF writes dates with colons; turning them into dots lets ParseDateTime read the date
        // year first.
        for (char& c : date)
          if (c == ':') c = '.';
        std::tm time{};
        if (ParseDateTime(date, halves[1], time))
          for (const auto& derived : kDerived)
            StoreEntry(entries, name + " " + derived.suffix, FormatTime(time, derived.pattern));
      }
    }
    StoreEntry(entries, name, text);
  }
  entries.ForEach([&](const std::string& name, const std::string& text) { m_exifLines.push_back(name + "|" + text); });

  // Takes the number inside the last pair of parentheses, so a text ending in "(6)" gives 6. Text
  // without such a pair leaves the earlier value unchanged.
  if (m_autoOrientation) {
    entries.ForEach([&](const std::string& name, const std::string& text) {
      if (pvl::ToUpperAscii(name) != "ORIENTATION") return;
      const size_t open = text.rfind('(');
      const size_t close = text.rfind(')');
      if (open != std::string::npos && close != std::string::npos && close > open)
        m_exifOrientation = std::atoi(text.substr(open + 1, close - open - 1).c_str());
    });
  }
  return 0;
}

// Lines are handed out only when the option names a field, but the result tells whether extraction
// made any lines at all.
bool CImportEngine::GetExifFieldLines(std::vector<std::string>& lines, std::string& optionValue) const {
  lines.clear();
  optionValue = GetOption("EXTRACTEXIFTOFIELD");
  if (!optionValue.empty()) lines = m_exifLines;
  return !m_exifLines.empty();
}

bool CImportEngine::GetIptcFieldLines(std::vector<std::string>& lines, std::string& optionValue) const {
  lines.clear();
  optionValue = GetOption("EXTRACTIPTCTOFIELD");
  if (!optionValue.empty()) lines = m_iptcLines;
  return !m_iptcLines.empty();
}

// Unlike the EXIF and IPTC collectors, this returns 1 only when the option is given and variables
// exist. Keys lose every '$', '(' and ')', so "$(Width)" becomes "Width".
int CImportEngine::GetVariableFieldLines(std::vector<std::string>& lines, std::string& optionValue) const {
  lines.clear();
  optionValue = GetOption("EXTRACTIMAGEVARIABLESTOFIELD");
  if (optionValue.empty() || m_variables.empty()) return 0;
  m_variables.ForEach([&](const std::string& key, const std::string& text) {
    std::string name;
    for (char c : key)
      if (c != '$' && c != '(' && c != ')') name += c;
    lines.push_back(name + "|" + text);
  });
  return 1;
}
