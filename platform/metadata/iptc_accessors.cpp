// IPTC handles: the per-tag setters and getters generated from the tag table
// and the text form of a whole IPTC block.
#include <map>
#include <vector>

#include "platform/metadata/metadata_state.h"
#include "platform/metadata/metadata_text.h"
#include "platform/metadata/metadata_write.h"

namespace pvl::metadata {
namespace {

Exiv2::IptcKey KeyOf(uint16_t dataset) { return Exiv2::IptcKey(dataset, Exiv2::IptcDataSets::application2); }

// Scans Exiv2's application2 dataset table up to its 0xffff end marker; an unknown dataset gives
// nullptr, so MakeValue then falls back to a string value with no length limit.
const Exiv2::DataSet* DataSetInfo(uint16_t dataset) {
  for (const Exiv2::DataSet* ds = Exiv2::IptcDataSets::application2RecordList(); ds->number_ != 0xffff; ++ds)
    if (ds->number_ == dataset) return ds;
  return nullptr;
}

// The value to store for a text, checked against the dataset's type and
// length; nullptr when it does not fit. The empty text is always accepted:
// it marks an entry that is not written to a file.
Exiv2::Value::AutoPtr MakeValue(uint16_t dataset, const char16_t* text) {
  // A null text is rejected, unlike the empty text, which is accepted.
  if (text == nullptr) return Exiv2::Value::AutoPtr();
  const std::string bytes = Utf16ToUtf8(text);
  const Exiv2::DataSet* info = DataSetInfo(dataset);
  Exiv2::TypeId type = info ? info->type_ : Exiv2::string;
  // An empty text reads as a string value whatever the dataset's own type, so it can be stored as
  // an empty entry.
  if (bytes.empty()) type = Exiv2::string;
  Exiv2::Value::AutoPtr value = Exiv2::Value::create(type);
  // read returns nonzero when the text does not parse as the chosen type.
  if (value->read(bytes) != 0) return Exiv2::Value::AutoPtr();
  // A maxbytes_ of 0 means no limit. The limit counts UTF-8 bytes, not characters: with a limit of
  // 32, a 20-character text whose characters each take two bytes (40 bytes) is rejected.
  if (info && info->maxbytes_ > 0 && static_cast<uint32_t>(value->size()) > info->maxbytes_)
    return Exiv2::Value::AutoPtr();
  return value;
}

// Gathers every datum with the dataset's key in block order. The position in this list is the
// index that PutItem and GetItem use.
std::vector<Exiv2::IptcData::iterator> Entries(Exiv2::IptcData& data, uint16_t dataset) {
  std::vector<Exiv2::IptcData::iterator> entries;
  const std::string key = KeyOf(dataset).key();
  for (auto it = data.begin(); it != data.end(); ++it)
    if (it->key() == key) entries.push_back(it);
  return entries;
}

// Only the first entry is replaced when several exist; the rest stay as they are. Gives 0 for an
// unresolved handle or a rejected text.
int32_t PutText(HPVLIPTC handle, uint16_t dataset, const char16_t* text) {
  auto iptc = ResolveIptc(handle);
  if (!iptc) return 0;
  Exiv2::Value::AutoPtr value = MakeValue(dataset, text);
  if (value.get() == nullptr) return 0;
  auto entries = Entries(iptc->data, dataset);
  if (entries.empty()) {
    Exiv2::Iptcdatum datum(KeyOf(dataset), value.get());
    iptc->data.add(datum);
  } else {
    entries.front()->setValue(value.get());
  }
  return 1;
}

// An existing empty entry still gives 1 with an empty text.
int32_t GetText(HPVLIPTC handle, uint16_t dataset, std::u16string* text) {
  auto iptc = ResolveIptc(handle);
  if (!iptc || text == nullptr) return 0;
  auto entries = Entries(iptc->data, dataset);
  if (entries.empty()) return 0;
  *text = BytesToUtf16(entries.front()->toString());
  return 1;
}

int32_t PutItem(HPVLIPTC handle, uint16_t dataset, int16_t index, const char16_t* text) {
  auto iptc = ResolveIptc(handle);
  if (!iptc || index < 0) return 0;
  Exiv2::Value::AutoPtr value = MakeValue(dataset, text);
  if (value.get() == nullptr) return 0;
  auto entries = Entries(iptc->data, dataset);
  // An index inside the list overwrites that entry. Beyond it, the list is padded: with 2 entries
  // and index 4, empty fillers go to positions 2 and 3 and the text to 4.
  if (static_cast<size_t>(index) < entries.size()) {
    entries[index]->setValue(value.get());
    return 1;
  }
  // Entries between the end of the list and the index stay empty.
  Exiv2::StringValue empty("");
  for (size_t i = entries.size(); i < static_cast<size_t>(index); ++i) {
    Exiv2::Iptcdatum filler(KeyOf(dataset), &empty);
    iptc->data.add(filler);
  }
  Exiv2::Iptcdatum datum(KeyOf(dataset), value.get());
  iptc->data.add(datum);
  return 1;
}

int32_t GetItem(HPVLIPTC handle, uint16_t dataset, int16_t index, std::u16string* text) {
  auto iptc = ResolveIptc(handle);
  if (!iptc || text == nullptr || index < 0) return 0;
  auto entries = Entries(iptc->data, dataset);
  if (static_cast<size_t>(index) >= entries.size()) return 0;
  *text = BytesToUtf16(entries[index]->toString());
  return 1;
}

// The count includes empty filler entries. More than 32767 entries fails, because the result is an
// int16_t.
int32_t GetCount(HPVLIPTC handle, uint16_t dataset, int16_t* count) {
  auto iptc = ResolveIptc(handle);
  if (!iptc || count == nullptr) return 0;
  const size_t n = Entries(iptc->data, dataset).size();
  if (n > 32767) return 0;
  *count = static_cast<int16_t>(n);
  return 1;
}

const std::map<uint16_t, const char*>& DisplayNames() {
  // Built once from the tag table and keyed by dataset number. emplace keeps the first row for a
  // repeated number.
  static const std::map<uint16_t, const char*> names = [] {
    std::map<uint16_t, const char*> m;
#define PVL_IPTC_ROW_NAME(ident, name, display, number, type) m.emplace(number, display);
    PVL_IPTC_TAGS(PVL_IPTC_ROW_NAME)
#undef PVL_IPTC_ROW_NAME
    return m;
  }();
  return names;
}

}  // namespace

// Copies the block for saving. Any existing CharacterSet is dropped and rebuilt only when a kept
// text has a byte of 0x80 or more, so an all-ASCII block is saved with no CharacterSet entry.
Exiv2::IptcData IptcForWriting(const Exiv2::IptcData& data) {
  Exiv2::IptcData out;
  bool nonAscii = false;
  for (const Exiv2::Iptcdatum& datum : data) {
    if (datum.record() == Exiv2::IptcDataSets::envelope && datum.tag() == Exiv2::IptcDataSets::CharacterSet)
      continue;
    const std::string text = datum.toString();
    // Drops the fillers of PutItem and every empty text.
    if (datum.size() == 0 || text.empty()) continue;
    for (unsigned char c : text) nonAscii |= c >= 0x80;
    out.add(datum);
  }
  // Every text in a handle is UTF-8 (see TextsToUtf8); readers take IPTC
  // text as Latin-1 unless the block says so.
  if (nonAscii) out["Iptc.Envelope.CharacterSet"] = "\x1b%G";
  return out;
}

void TextsToUtf8(Exiv2::IptcData& data) {
  bool declaredUtf8 = false;
  // The last CharacterSet entry decides whether the block is already taken as UTF-8, in which case
  // nothing is converted.
  for (const Exiv2::Iptcdatum& datum : data)
    if (datum.record() == Exiv2::IptcDataSets::envelope && datum.tag() == Exiv2::IptcDataSets::CharacterSet)
      declaredUtf8 = datum.toString() == "\x1b%G";
  if (declaredUtf8) return;
  for (Exiv2::Iptcdatum& datum : data) {
    if (datum.typeId() != Exiv2::string) continue;
    const std::string bytes = datum.toString();
    // Texts that are already valid UTF-8 are kept, so calling this twice does not convert a text
    // twice.
    if (IsValidUtf8(bytes)) continue;
    datum.setValue(Utf16ToUtf8(BytesToUtf16(bytes)));  // Latin-1, as older writers stored it
  }
}

}  // namespace pvl::metadata

using namespace pvl::metadata;

// Joins the application2 entries in block order as name, name separator and value. Entries of tag
// 0 and empty values are skipped, and a null separator counts as none. Every exception gives 0.
int32_t cIPTC_GetAsString(HPVLIPTC handle, const char16_t* nameSeparator, const char16_t* entrySeparator,
                          std::u16string* text) {
  try {
    auto iptc = ResolveIptc(handle);
    if (!iptc || text == nullptr) return 0;
    const std::u16string nameSep = nameSeparator ? nameSeparator : u"";
    const std::u16string entrySep = entrySeparator ? entrySeparator : u"";
    const auto& names = DisplayNames();
    std::u16string out;
    for (const Exiv2::Iptcdatum& datum : iptc->data) {
      if (datum.record() != Exiv2::IptcDataSets::application2 || datum.tag() == 0) continue;
      const std::string value = datum.toString();
      if (value.empty()) continue;
      auto found = names.find(datum.tag());
      // The name comes from the tag table, else from Exiv2's label, else from its tag name.
      std::string name = found != names.end() ? found->second : datum.tagLabel();
      if (name.empty()) name = datum.tagName();
      // The entry separator goes only between entries, so two entries give "A", separator, "x",
      // entry separator, "B", separator, "y".
      if (!out.empty()) out += entrySep;
      out += BytesToUtf16(name);
      out += nameSep;
      out += BytesToUtf16(value);
    }
    *text = std::move(out);
    return 1;
  } catch (...) {
    return 0;
  }
}

#define PVL_IPTC_DEFINE_TEXT(ident, number) \
  int32_t cIPTC_Put##ident(HPVLIPTC iptc, const char16_t* value) { \
    try { return PutText(iptc, number, value); } catch (...) { return 0; } \
  } \
  int32_t cIPTC_Get##ident(HPVLIPTC iptc, std::u16string* value) { \
    try { return GetText(iptc, number, value); } catch (...) { return 0; } \
  }
#define PVL_IPTC_DEFINE_LIST(ident, number) \
  int32_t cIPTC_Put##ident(HPVLIPTC iptc, int16_t index, const char16_t* value) { \
    try { return PutItem(iptc, number, index, value); } catch (...) { return 0; } \
  } \
  int32_t cIPTC_Get##ident(HPVLIPTC iptc, int16_t index, std::u16string* value) { \
    try { return GetItem(iptc, number, index, value); } catch (...) { return 0; } \
  } \
  int32_t cIPTC_Get##ident##_Count(HPVLIPTC iptc, int16_t* count) { \
    try { return GetCount(iptc, number, count); } catch (...) { return 0; } \
  }
// The row's type column is pasted into the macro name, so it must be TEXT or LIST. Every generated
// function turns an exception into a return of 0.
#define PVL_IPTC_DEFINE_ROW(ident, name, display, number, type) PVL_IPTC_DEFINE_##type(ident, number)
PVL_IPTC_TAGS(PVL_IPTC_DEFINE_ROW)
