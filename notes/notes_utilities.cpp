/*
 * Helpers shared by the Notes code: opening databases by path or replica ID, parsing ID texts, and
 * reading and writing note and profile items as text or numbers. They also evaluate formulas, set
 * a field through a formula, read the Notes folders from the registry and translate text. Most
 * catch a thrown status, fetch its text and answer an empty or default value instead of passing
 * the failure on. Text read from items is passed through ToPlatformText, and numbers are read back
 * by parsing that text.
 */
#include "notes/notes_utilities.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/registry_key.h"
#include "common/text_helpers.h"
#include "notes/throw_switch.h"
#include "platform/notes/id_text.h"
#include "platform/notes/notes_api.h"

namespace {

// Fetches a caught status's text the way every catching function here does;
// the text itself is not used further.
void DropErrorText(LNSTATUS status) {
  char buffer[512];
  LNGetErrorMessageText(status, buffer, sizeof buffer, 0);
}

// Reads up to 8 characters as hexadecimal; strtoul stops at the first character that is not a hex
// digit, and an offset past the end gives 0.
uint32_t HexWord(const std::string& text, size_t offset) {
  if (offset >= text.size()) return 0;
  std::string piece = text.substr(offset, 8);
  return static_cast<uint32_t>(std::strtoul(piece.c_str(), nullptr, 16));
}

// The item's value as text by its type; empty for other types.
std::string ItemValueText(const LNItem& item) {
  LNString text;
  switch (item.GetType()) {
    case LNITEMTYPE_DATETIMES:
      LNDatetimes(item).GetText(&text, ";");
      break;
    case LNITEMTYPE_RICHTEXT:
      LNRichText(item).GetText(&text);
      break;
    case LNITEMTYPE_NUMBERS:
      LNNumbers(item).GetText(&text, ";");
      break;
    case LNITEMTYPE_TEXT:
      LNText(item).GetText(&text, ";");
      break;
    default:
      break;
  }
  return text.str();
}

// Length of the valid UTF-8 sequence starting at text[i]; 0 when none starts there.
size_t Utf8SequenceLength(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  if (lead < 0x80) return 1;
  // Lead bytes 0x80 to 0xC1 and above 0xF4 cannot start a sequence, so they answer 0.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else return 0;
  // A sequence cut off by the end of the text is not valid, and each following byte must be a
  // continuation byte.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

int OpenNotesDatabase(LNNotesSession& session, LNDatabase& database, const std::string& server,
                      const std::string& pathOrReplica) {
  // "local" or "LOCAL" means the local machine, which the session takes as an empty server name.
  const std::string serverName = (server == "local" || server == "LOCAL") ? std::string() : server;
  LNSTATUS status;
  // A text with no '.' is read as a replica ID, anything else as a file path.
  if (pathOrReplica.find('.') == std::string::npos) {
    TIMEDATE replicaId{};
    ParseReplicaId(pathOrReplica, replicaId);
    status = session.GetDatabase(replicaId, &database, serverName);
  } else {
    status = session.GetDatabase(pathOrReplica, &database, serverName);
  }
  if (status == 0) status = database.Open();
  // 0 on success and 1 on any failure; the status itself is not returned.
  return status == 0 ? 0 : 1;
}

void ParseReplicaId(const std::string& text, TIMEDATE& replicaId) {
  replicaId.Innards[0] = replicaId.Innards[1] = 0;
  // A text shorter than 16 characters leaves both words zero.
  if (text.size() < 16) return;
  const std::string used = text.substr(0, 17);
  replicaId.Innards[1] = HexWord(used, 0);
  // For example, "0123ABCD:89EF4567" gives 0x0123ABCD in Innards[1] and 0x89EF4567 in Innards[0];
  // without the colon the second word starts at offset 8.
  replicaId.Innards[0] = HexWord(used, text.find(':') != std::string::npos ? 9 : 8);
}

void ParseUnidText(const std::string& text, UNIVERSALNOTEID& unid) {
  // A text shorter than 32 characters leaves the ID as the caller set it.
  if (text.size() < 32) return;
  unid.File.Innards[1] = HexWord(text, 0);
  unid.File.Innards[0] = HexWord(text, 8);
  unid.Note.Innards[1] = HexWord(text, 16);
  unid.Note.Innards[0] = HexWord(text, 24);
}

std::string FormatUnid(const UNIVERSALNOTEID& unid) {
  return pvl::notes::UnidText(unid);
}

std::string FormatIsoDateTime(const LNDatetime& dateTime) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04ld-%02ld-%02ldT%02ld:%02ld:%02ld", static_cast<long>(dateTime.GetYear()),
                static_cast<long>(dateTime.GetMonth()), static_cast<long>(dateTime.GetDay()),
                static_cast<long>(dateTime.GetHour()), static_cast<long>(dateTime.GetMinute()),
                static_cast<long>(dateTime.GetSecond()));
  return buffer;
}

std::string ToPlatformText(const std::string& text) {
  std::string out = text;
  // Valid UTF-8 sequences are passed over whole; only bytes that start no valid sequence are
  // remapped.
  for (size_t i = 0; i < out.size();) {
    size_t length = Utf8SequenceLength(out, i);
    if (length > 0) {
      i += length;
      continue;
    }
    // A byte of a single-byte code page: mapped as that code page needs.
    if (static_cast<unsigned char>(out[i]) == 0xA5) out[i] = static_cast<char>(0xD8);
    if (static_cast<unsigned char>(out[i]) == 0xA2) out[i] = static_cast<char>(0xF8);
    ++i;
  }
  return out;
}

int GetItemText(const LNNote& note, std::string& result, const std::string& itemName) {
  result.clear();
  try {
    LNItem item;
    // A missing item gives an empty result and 0; the return value is always the length of the
    // text.
    if (note.GetItem(itemName, &item) != 0) return 0;
    result = ToPlatformText(ItemValueText(item));
  } catch (LNSTATUS status) {
    DropErrorText(status);
    result.clear();
  }
  return static_cast<int>(result.size());
}

int GetItemTextOfNote(const LNNote& note, const std::string& itemName, std::string& result) {
  return GetItemText(note, result, itemName);
}

double GetItemNumber(const LNNote& note, const std::string& itemName, double& result) {
  std::string text;
  GetItemText(note, text, itemName);
  // A missing item parses as 0, and a list such as "3;4" gives its first value, 3.
  result = std::strtod(text.c_str(), nullptr);
  return result;
}

void SetItemText(LNNote& note, const std::string& itemName, const std::string& text) {
  try {
    note.CreateItem(itemName, LNText(LNString(text)), kItemFlagsPlain, kItemOptionCreate);
  } catch (LNSTATUS status) {
    DropErrorText(status);
  }
}

void SetItemNumber(LNNote& note, const std::string& itemName, double number) {
  try {
    note.CreateItem(itemName, LNNumbers(number), kItemFlagsPlain, kItemOptionCreate);
  } catch (LNSTATUS status) {
    DropErrorText(status);
  }
}

int GetProfileFieldText(LNProfileDocument& profile, std::string& result, const std::string& fieldName) {
  result.clear();
  try {
    LNItem item;
    if (profile.GetProfileField(fieldName, &item) == 0) {
      LNString text;
      item.GetValueText(&text, ";");
      result = text.str();
    }
  } catch (LNSTATUS status) {
    DropErrorText(status);
    result.clear();
  }
  return static_cast<int>(result.size());
}

int GetProfileFieldNumber(LNProfileDocument& profile, const std::string& fieldName) {
  try {
    LNItem item;
    // -1 for a missing field or a failure, 0 for an empty one, else the first value with its
    // fraction cut off.
    if (profile.GetProfileField(fieldName, &item) != 0) return -1;
    LNNumbers numbers(item);
    if (numbers.IsNull() || numbers.GetCount() < 1) return 0;
    return static_cast<int>(numbers[0]);
  } catch (LNSTATUS status) {
    DropErrorText(status);
    return -1;
  }
}

void SetProfileFieldText(LNProfileDocument& profile, const std::string& text, const std::string& fieldName) {
  try {
    profile.SetProfileField(fieldName, LNText(LNString(text)));
  } catch (LNSTATUS status) {
    DropErrorText(status);
  }
}

void SetProfileFieldNumber(LNProfileDocument& profile, double number, const std::string& fieldName) {
  try {
    profile.SetProfileField(fieldName, LNNumbers(number));
  } catch (LNSTATUS status) {
    DropErrorText(status);
  }
}

namespace {

int CountResultValues(const LNItem& result) {
  switch (result.GetType()) {
    case LNITEMTYPE_TEXT: return LNText(result).GetCount();
    case LNITEMTYPE_NUMBERS: return LNNumbers(result).GetCount();
    case LNITEMTYPE_DATETIMES: return LNDatetimes(result).GetCount();
    // Other item types count as one value unless null.
    default: return result.IsNull() ? 0 : 1;
  }
}

}  // namespace

int EvaluateFormula(const std::string& formula, LNItem& result, const LNNote& note) {
  try {
    LNFormula evaluator;
    // A failure also answers 1, the same as a result with one value.
    if (evaluator.SetText(formula) != 0) return 1;
    if (evaluator.Evaluate(note, &result) != 0) return 1;
    return CountResultValues(result);
  } catch (LNSTATUS status) {
    DropErrorText(status);
    return 1;
  }
}

int EvaluateFormulaWithoutNote(const std::string& formula, LNItem& result) {
  try {
    LNFormula evaluator;
    if (evaluator.SetText(formula) != 0) return 1;
    if (evaluator.Evaluate(&result) != 0) return 1;
    return CountResultValues(result);
  } catch (LNSTATUS status) {
    DropErrorText(status);
    return 1;
  }
}

int SetFieldsByFormula(LNNote& note, const std::string& fieldName, const std::string& typeName,
                       const std::string& value) {
  LNItem emptyValue = LNDatetimes();
  uint32_t flags = kItemFlagsPlain;
  // Any type name not listed, including a date-time name, gets an empty date-time item.
  if (typeName == "TEXT") {
    emptyValue = LNText();
  } else if (typeName == "NUMBER") {
    emptyValue = LNNumbers();
  } else if (typeName == "READERS") {
    emptyValue = LNText();
    flags = kItemFlagsReaders;
  } else if (typeName == "AUTHORS") {
    emptyValue = LNText();
    flags = kItemFlagsAuthors;
  }
  {
    pvl::notes::ThrowSwitch quiet(false);
    // Throwing is off here, so a failure to create the empty item is passed over and the formula
    // is still tried.
    if (!note.HasItem(fieldName)) {
      if (note.CreateItem(fieldName, emptyValue, flags, kItemOptionCreate) == 0) note.Save(0);
    }
  }

  // An empty value stores the current time; a value such as "\"Done\"" for field Status gives
  // "FIELD Status := Status;FIELD Status := \"Done\";SELECT @ALL".
  const std::string assigned = value.empty() ? std::string("@Now") : value;
  const std::string formula =
      "FIELD " + fieldName + " := " + fieldName + ";FIELD " + fieldName + " := " + assigned + ";SELECT @ALL";
  LNFormula evaluator;
  if (evaluator.SetText(formula) != 0) return 0;
  std::string before;
  GetItemText(note, before, fieldName);
  LNItem result;
  LNSTATUS status = evaluator.Evaluate(note, &result);
  if (status != 0) throw status;
  std::string after;
  GetItemText(note, after, fieldName);
  // The note is saved only when the field's text changed; an unchanged value answers 0.
  if (before == after) return 0;
  note.Save(0);
  return 1;
}

int SetFieldFromList(LNNote& note, const std::string& listText, const std::string& delimiter, int index) {
  std::vector<std::string> parts;
  SplitString(listText, delimiter, parts, true, false);
  for (std::string& part : parts) {
    std::string trimmed;
    TrimStringCopy(part, trimmed, 'B', ' ');
    part = trimmed;
  }
  // The list holds field name, type and values; index 1 on "Status;TEXT;A;B" needs 4 parts and
  // picks "B".
  if (index < 0 || parts.size() < static_cast<size_t>(index) + 3) return 0;
  return SetFieldsByFormula(note, parts[0], parts[1], parts[static_cast<size_t>(index) + 2]);
}

int GetNotesDirectory(std::string& result, int dataFlag) {
  result.clear();
  CRegistryKey key(HKEY_LOCAL_MACHINE);
  if (!key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Lotus\\Notes")) return 0;
  std::string text;
  // A non-zero dataFlag reads the data folder, otherwise the program folder.
  bool ok = key.ReadString(dataFlag != 0 ? "DataPath" : "Path", text);
  key.Close();
  if (!ok) return 0;
  // The path is cut to at most 260 characters.
  result = text.substr(0, 260);
  return 1;
}

std::string GetLastSlashPart(const std::string& text) {
  std::vector<std::string> pieces;
  SplitString(text, "/", pieces, false, true);
  // Empty pieces are dropped; when none is left the whole text is returned.
  std::erase(pieces, std::string());
  return pieces.empty() ? text : pieces.back();
}

std::string TranslateNotesText(const std::string& text) {
  if (text.empty()) return text;
  std::string out;
  size_t offset = 0;
  // The translation works on 16-bit lengths: long texts go through in parts
  // that end on a UTF-8 boundary.
  while (offset < text.size()) {
    size_t chunk = std::min<size_t>(text.size() - offset, 60000);
    // The chunk is shortened while the byte after it is a UTF-8 continuation byte, so no sequence
    // is split between two calls.
    while (offset + chunk < text.size() && chunk > 0 &&
           (static_cast<unsigned char>(text[offset + chunk]) & 0xC0) == 0x80)
      --chunk;
    // A run of continuation bytes too long to find a boundary falls back to a full-size chunk.
    if (chunk == 0) chunk = std::min<size_t>(text.size() - offset, 60000);
    std::vector<char> buffer(chunk + 1);
    uint16_t n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, text.data() + offset, static_cast<uint16_t>(chunk),
                             buffer.data(), static_cast<uint16_t>(buffer.size()));
    out.append(buffer.data(), n);
    offset += chunk;
  }
  std::string cleaned;
  cleaned.reserve(out.size());
  for (char ch : out)
    if (static_cast<unsigned char>(ch) != 0xFD) cleaned.push_back(ch);
  return cleaned;
}
