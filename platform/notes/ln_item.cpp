/*
 * Implements the item wrappers over shared ItemData, whose value is a serialized record string.
 * Each typed wrapper reads by parsing that string into a vector and writes by rebuilding the whole
 * string, then marks the owning note dirty through Touch. Copies share one ItemData, so a change
 * through one object shows in every copy and, for an attached item, in the note. A typed wrapper
 * built from an item of another type holds no data; its mutators go through Require, which turns
 * such an empty object into a stand-alone value of its type.
 */
#include "platform/notes/ln_item.h"

#include "platform/notes/ln_support.h"
#include "platform/notes/note_state.h"
#include "platform/notes/records.h"

using pvl::notes::ItemData;
using pvl::notes::LnResult;

namespace {

// owner is weak: a stand-alone item, or one whose note is gone, changes only itself.
void Touch(const std::shared_ptr<ItemData>& data) {
  if (!data) return;
  if (auto note = data->owner.lock()) note->dirty = true;
}

// The result has no owner, so it is a stand-alone value.
std::shared_ptr<ItemData> NewData(LNITEMTYPE type, std::string value = {}) {
  auto d = std::make_shared<ItemData>();
  d->type = type;
  d->value = std::move(value);
  return d;
}

// Gives null for another type, which leaves a typed wrapper empty instead of misreading the value.
std::shared_ptr<ItemData> IfType(const LNItem& item, LNITEMTYPE type) {
  return item.data() && item.data()->type == type ? item.data() : nullptr;
}

// {"a","b"} with ";" gives "a;b"; no values give an empty string.
std::string Join(const std::vector<std::string>& values, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += sep;
    out += values[i];
  }
  return out;
}

// Entries of a date-time value: a single date-time, or a range (start, end).
std::vector<std::pair<std::string, std::string>> DatetimeEntries(const std::string& records) {
  std::vector<std::pair<std::string, std::string>> out;
  pvl::notes::RecordReader r(records);
  pvl::notes::Record rec;
  pvl::notes::BeginPayload b;
  // depth counts open begin records; pairDepth is the depth of the open datetimepair, or -1
  // outside one.
  int pairDepth = -1, depth = 0;
  std::string* target = nullptr;
  while (r.Next(&rec)) {
    if (rec.signature == pvl::notes::SIG_TREE_BEGIN && pvl::notes::ParseBegin(rec.payload, &b)) {
      ++depth;
      if (b.name == "datetimepair") {
        pairDepth = depth;
        out.emplace_back();
        target = nullptr;
      } else if (b.name == "datetime") {
        if (pairDepth > 0) {
          // Inside a pair the first datetime fills first and the next fills second, so a pair of A
          // and B gives (A, B); outside a pair each datetime is its own entry with an empty
          // second.
          target = out.back().first.empty() && !target ? &out.back().first : &out.back().second;
        } else {
          out.emplace_back();
          target = &out.back().first;
        }
      }
    } else if (rec.signature == pvl::notes::SIG_TREE_END) {
      if (depth == pairDepth) pairDepth = -1;
      --depth;
    } else if (rec.signature == pvl::notes::SIG_TREE_TEXT && target) {
      // Text records add to the current target, so a date-time split over several records is
      // joined.
      target->append(rec.payload);
    }
  }
  return out;
}

std::string DatetimeEntryText(const std::pair<std::string, std::string>& e) {
  auto one = [](const std::string& dxl) {
    LNDatetime dt;
    LNString text;
    if (LNDatetime::FromText(dxl, &dt)) dt.GetText(&text);
    else text = LNString(dxl);
    return text.str();
  };
  // A single entry shows as one text, a range as "a - b"; text that does not parse as DXL is shown
  // as it is.
  return e.second.empty() ? one(e.first) : one(e.first) + " - " + one(e.second);
}

}  // namespace

// --- LNItem -----------------------------------------------------------------

LNItem::LNItem() = default;
LNItem::~LNItem() = default;
LNItem::LNItem(const LNItem& other) = default;
LNItem& LNItem::operator=(const LNItem& other) = default;
LNItem::LNItem(std::shared_ptr<ItemData> data) : data_(std::move(data)) {}

LNString LNItem::GetName() const { return data_ ? LNString(data_->name) : LNString(); }
// An empty object reports LNITEMTYPE_UNSUPPORTED.
LNITEMTYPE LNItem::GetType() const { return data_ ? static_cast<LNITEMTYPE>(data_->type) : LNITEMTYPE_UNSUPPORTED; }
uint32_t LNItem::GetFlags() const { return data_ ? data_->flags : 0; }
bool LNItem::IsNull() const { return !data_; }

LNSTATUS LNItem::SetFlags(uint32_t flags) {
  if (!data_) return LnResult(ERR_ITEM_NOT_FOUND);
  data_->flags = flags;
  // Flags change in the shared data, so the note sees them before Save.
  Touch(data_);
  return LNNOERROR;
}

// Only checks that an item is held; nothing is recorded.
LNSTATUS LNItem::SetExpandOnSave(bool) { return data_ ? LNNOERROR : LnResult(ERR_ITEM_NOT_FOUND); }

// An empty object gets a new stand-alone item with an empty value string. The type error is
// returned raw; callers wrap it with LnResult.
LNSTATUS LNItem::Require(LNITEMTYPE type) {
  if (!data_) data_ = NewData(type);
  if (data_->type != type) return ERR_ITEM_TYPE;
  return LNNOERROR;
}

// Types not handled below, such as objects and raw items, give empty text with LNNOERROR.
LNSTATUS LNItem::GetValueText(LNString* text, const LNString& separator) const {
  if (!text) return LnResult(ERR_BAD_PARAM);
  if (!data_) return LnResult(ERR_ITEM_NOT_FOUND);
  std::string out;
  switch (data_->type) {
    case LNITEMTYPE_TEXT: out = Join(pvl::notes::ElementTexts(data_->value, "text"), separator.str()); break;
    case LNITEMTYPE_NUMBERS: {
      LNString s;
      LNNumbers(*this).GetText(&s, separator);
      out = s.str();
      break;
    }
    case LNITEMTYPE_DATETIMES: {
      LNString s;
      LNDatetimes(*this).GetText(&s, separator);
      out = s.str();
      break;
    }
    // Rich text ignores separator.
    case LNITEMTYPE_RICHTEXT: out = pvl::notes::RecordsPlainText(data_->value); break;
    default: break;
  }
  *text = LNString(out);
  return LNNOERROR;
}

// --- LNText -----------------------------------------------------------------

LNText::LNText() : LNItem(NewData(LNITEMTYPE_TEXT, pvl::notes::TextRecords({}))) {}
LNText::LNText(const LNString& value) : LNItem(NewData(LNITEMTYPE_TEXT, pvl::notes::TextRecords({value.str()}))) {}
LNText::LNText(const LNItem& item) : LNItem(IfType(item, LNITEMTYPE_TEXT)) {}
LNText& LNText::operator=(const LNItem& item) {
  data_ = IfType(item, LNITEMTYPE_TEXT);
  return *this;
}

// Parses on every call, so GetCount and operator[] each reparse the whole value.
std::vector<std::string> LNText::GetValues() const {
  return data_ ? pvl::notes::ElementTexts(data_->value, "text") : std::vector<std::string>();
}
LNINT LNText::GetCount() const { return static_cast<LNINT>(GetValues().size()); }
LNString LNText::operator[](LNINT index) const {
  auto v = GetValues();
  // An index out of range gives an empty LNString.
  return index >= 0 && static_cast<size_t>(index) < v.size() ? LNString(v[index]) : LNString();
}
LNSTATUS LNText::GetText(LNString* text, const LNString& separator) const {
  if (!text) return LnResult(ERR_BAD_PARAM);
  *text = LNString(Join(GetValues(), separator.str()));
  return LNNOERROR;
}
// Replaces every value with this one.
LNSTATUS LNText::SetValue(const LNString& value) {
  if (LNSTATUS st = Require(LNITEMTYPE_TEXT)) return LnResult(st);
  data_->value = pvl::notes::TextRecords({value.str()});
  Touch(data_);
  return LNNOERROR;
}
LNSTATUS LNText::Insert(LNINT position, const LNString& value) {
  if (LNSTATUS st = Require(LNITEMTYPE_TEXT)) return LnResult(st);
  auto v = GetValues();
  // Require runs first, so an empty object becomes a stand-alone item even if the index is
  // rejected. position may equal the count: inserting "x" at 1 into ("a","b") gives ("a","x","b").
  if (position < 0 || static_cast<size_t>(position) > v.size()) return LnResult(ERR_INDEX);
  v.insert(v.begin() + position, value.str());
  data_->value = pvl::notes::TextRecords(v);
  Touch(data_);
  return LNNOERROR;
}
LNSTATUS LNText::Append(const LNString& value) { return Insert(GetCount(), value); }
LNSTATUS LNText::Delete(LNINT position, LNINT count) {
  if (LNSTATUS st = Require(LNITEMTYPE_TEXT)) return LnResult(st);
  auto v = GetValues();
  // The range position..position+count must fit: Delete(1, 2) on ("a","b","c") leaves ("a"). A
  // count of 0 still rewrites the value and marks the note dirty.
  if (position < 0 || count < 0 || static_cast<size_t>(position) + count > v.size()) return LnResult(ERR_INDEX);
  v.erase(v.begin() + position, v.begin() + position + count);
  data_->value = pvl::notes::TextRecords(v);
  Touch(data_);
  return LNNOERROR;
}

// --- LNNumbers ----------------------------------------------------------------

LNNumbers::LNNumbers() : LNItem(NewData(LNITEMTYPE_NUMBERS, pvl::notes::NumberRecords({}))) {}
LNNumbers::LNNumbers(double value) : LNItem(NewData(LNITEMTYPE_NUMBERS, pvl::notes::NumberRecords({value}))) {}
LNNumbers::LNNumbers(const LNItem& item) : LNItem(IfType(item, LNITEMTYPE_NUMBERS)) {}
LNNumbers& LNNumbers::operator=(const LNItem& item) {
  data_ = IfType(item, LNITEMTYPE_NUMBERS);
  return *this;
}

std::vector<double> LNNumbers::GetValues() const {
  std::vector<double> out;
  if (!data_) return out;
  for (const auto& t : pvl::notes::ElementTexts(data_->value, "number")) {
    double d = 0;
    // An element that does not parse becomes 0.0 instead of being dropped, so the count matches
    // the stored elements.
    out.push_back(pvl::notes::ParseNumber(t, &d) ? d : 0.0);
  }
  return out;
}
LNINT LNNumbers::GetCount() const { return static_cast<LNINT>(GetValues().size()); }
double LNNumbers::operator[](LNINT index) const {
  auto v = GetValues();
  // An index out of range gives 0.0.
  return index >= 0 && static_cast<size_t>(index) < v.size() ? v[index] : 0.0;
}
LNSTATUS LNNumbers::GetText(LNString* text, const LNString& separator) const {
  if (!text) return LnResult(ERR_BAD_PARAM);
  std::vector<std::string> parts;
  for (double d : GetValues()) parts.push_back(pvl::notes::NumberText(d));
  *text = LNString(Join(parts, separator.str()));
  return LNNOERROR;
}
LNSTATUS LNNumbers::SetValue(double value) {
  if (LNSTATUS st = Require(LNITEMTYPE_NUMBERS)) return LnResult(st);
  data_->value = pvl::notes::NumberRecords({value});
  Touch(data_);
  return LNNOERROR;
}
LNSTATUS LNNumbers::Insert(LNINT position, double value) {
  if (LNSTATUS st = Require(LNITEMTYPE_NUMBERS)) return LnResult(st);
  auto v = GetValues();
  if (position < 0 || static_cast<size_t>(position) > v.size()) return LnResult(ERR_INDEX);
  v.insert(v.begin() + position, value);
  data_->value = pvl::notes::NumberRecords(v);
  Touch(data_);
  return LNNOERROR;
}
LNSTATUS LNNumbers::Append(double value) { return Insert(GetCount(), value); }

// --- LNDatetimes ----------------------------------------------------------------

LNDatetimes::LNDatetimes() : LNItem(NewData(LNITEMTYPE_DATETIMES, pvl::notes::DatetimeRecords({}))) {}
LNDatetimes::LNDatetimes(const LNDatetime& value)
    : LNItem(NewData(LNITEMTYPE_DATETIMES, pvl::notes::DatetimeRecords({value.GetDxlText()}))) {}
LNDatetimes::LNDatetimes(const LNItem& item) : LNItem(IfType(item, LNITEMTYPE_DATETIMES)) {}
LNDatetimes& LNDatetimes::operator=(const LNItem& item) {
  data_ = IfType(item, LNITEMTYPE_DATETIMES);
  return *this;
}

LNINT LNDatetimes::GetCount() const {
  // A range counts as one entry.
  return data_ ? static_cast<LNINT>(DatetimeEntries(data_->value).size()) : 0;
}
LNDatetime LNDatetimes::operator[](LNINT index) const {
  LNDatetime dt;
  if (!data_) return dt;
  auto entries = DatetimeEntries(data_->value);
  // A range gives its start; an index out of range or unparseable text leaves a default
  // LNDatetime.
  if (index >= 0 && static_cast<size_t>(index) < entries.size()) LNDatetime::FromText(entries[index].first, &dt);
  return dt;
}
LNSTATUS LNDatetimes::GetText(LNString* text, const LNString& separator) const {
  if (!text) return LnResult(ERR_BAD_PARAM);
  std::vector<std::string> parts;
  if (data_)
    for (const auto& e : DatetimeEntries(data_->value)) parts.push_back(DatetimeEntryText(e));
  *text = LNString(Join(parts, separator.str()));
  return LNNOERROR;
}
LNSTATUS LNDatetimes::SetValue(const LNDatetime& value) {
  if (LNSTATUS st = Require(LNITEMTYPE_DATETIMES)) return LnResult(st);
  data_->value = pvl::notes::DatetimeRecords({value.GetDxlText()});
  Touch(data_);
  return LNNOERROR;
}
LNSTATUS LNDatetimes::Insert(LNINT position, const LNDatetime& value) {
  if (LNSTATUS st = Require(LNITEMTYPE_DATETIMES)) return LnResult(st);
  auto entries = DatetimeEntries(data_->value);
  if (position < 0 || static_cast<size_t>(position) > entries.size()) return LnResult(ERR_INDEX);
  // The new value is always a single date-time, never a range.
  entries.insert(entries.begin() + position, {value.GetDxlText(), std::string()});
  // Rebuild, keeping ranges as ranges.
  std::string out;
  pvl::notes::RecordWriter w(&out);
  // A lone single date-time is written bare; anything else is wrapped in datetimelist. Inserting
  // into an empty item gives a bare datetime, while a second insert wraps both.
  bool list = entries.size() != 1 || !entries[0].second.empty();
  if (list) w.Begin("datetimelist");
  for (const auto& e : entries) {
    // A range is written as datetimepair around two datetime records, which DatetimeEntries reads
    // back as one entry.
    if (!e.second.empty()) w.Begin("datetimepair");
    w.Begin("datetime");
    w.Text(e.first);
    w.End();
    if (!e.second.empty()) {
      w.Begin("datetime");
      w.Text(e.second);
      w.End();
      w.End();
    }
  }
  if (list) w.End();
  data_->value = std::move(out);
  Touch(data_);
  return LNNOERROR;
}
LNSTATUS LNDatetimes::Append(const LNDatetime& value) { return Insert(GetCount(), value); }
