/*
 * Edits the stored records of rich-text items. LNCompositeData collects raw record bytes, which
 * LNRichText appends or inserts into its ItemData value. Cursors are byte offsets tied to one
 * ItemData. Each edit marks the note that owns the item dirty through the item's weak owner link.
 * Attachments add a $FILE item to that note and, unless hidden, an attachmentref record in the
 * text.
 */
#include "platform/notes/ln_rich_text.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/notes/ln_support.h"
#include "platform/notes/note_state.h"
#include "platform/notes/records.h"
#include "platform/notes/time_text.h"
#include "platform/win/path.h"

using pvl::notes::ItemData;
using pvl::notes::LnResult;

// WriteODS stores sizeof bytes of each struct, so these sizes must equal the stored record
// lengths; a layout change stops the build instead of writing wrong lengths.
static_assert(sizeof(CDBEGINRECORD) == 6 && sizeof(CDENDRECORD) == 6);
static_assert(sizeof(CDGRAPHIC) == 24 && sizeof(CDIMAGEHEADER) == 28 && sizeof(CDRESOURCE) == 26);

uint16_t ODSLength(uint16_t type) {
  switch (type) {
    case ODS_CDBEGINRECORD: return sizeof(CDBEGINRECORD);
    case ODS_CDENDRECORD: return sizeof(CDENDRECORD);
    case ODS_CDGRAPHIC: return sizeof(CDGRAPHIC);
    case ODS_CDIMAGEHEADER: return sizeof(CDIMAGEHEADER);
    case ODS_CDRESOURCE: return sizeof(CDRESOURCE);
    // A result of 0 means an unknown type, which WriteODS rejects.
    default: return 0;
  }
}

LNSTATUS LNCompositeData::WriteODS(uint16_t type, const void* record) {
  uint16_t n = ODSLength(type);
  if (n == 0) return LnResult(ERR_ODS_TYPE);
  if (!record) return LnResult(ERR_BAD_PARAM);
  // The in-memory layouts are packed and little-endian, as stored.
  bytes_.append(static_cast<const char*>(record), n);
  return LNNOERROR;
}

LNSTATUS LNCompositeData::Write(const void* bytes, LNINT length) {
  // A zero length appends nothing, even with null bytes.
  if (length < 0 || (!bytes && length > 0)) return LnResult(ERR_BAD_PARAM);
  bytes_.append(static_cast<const char*>(bytes), static_cast<size_t>(length));
  return LNNOERROR;
}

namespace {

std::shared_ptr<ItemData> IfRichText(const LNItem& item) {
  // A non-rich-text item yields no data, so later calls fail in Require.
  return item.data() && item.data()->type == LNITEMTYPE_RICHTEXT ? item.data() : nullptr;
}

void Touch(const std::shared_ptr<ItemData>& data) {
  // An item not adopted by a note, or whose note is gone, is changed with nothing marked dirty.
  if (auto note = data->owner.lock()) note->dirty = true;
}

// The last part of a name, never empty, "." or "..".
std::string SafeFileName(const std::string& name) {
  std::string base(pvl::win::PathFileName(name));
  // For example, a name of ".." is stored as "attachment".
  if (base.empty() || base == "." || base == "..") base = "attachment";
  return base;
}

}  // namespace

LNRichText::LNRichText() {
  data_ = std::make_shared<ItemData>();
  data_->type = LNITEMTYPE_RICHTEXT;
}
LNRichText::LNRichText(const LNItem& item) : LNItem(IfRichText(item)) {}
LNRichText& LNRichText::operator=(const LNItem& item) {
  data_ = IfRichText(item);
  return *this;
}

LNSTATUS LNRichText::Append(const LNString& text) {
  if (LNSTATUS st = Require(LNITEMTYPE_RICHTEXT)) return LnResult(st);
  const std::string& s = text.str();
  if (s.empty()) return LNNOERROR;
  pvl::notes::RecordWriter w(&data_->value);
  size_t start = 0;
  // Each line feed ends a paragraph, so "a\nb" gives paragraphs "a" and "b". "a\n" gives "a" and
  // an empty one, because the loop runs once more when start equals the size.
  while (start <= s.size()) {
    size_t end = s.find('\n', start);
    if (end == std::string::npos) end = s.size();
    w.Begin("par");
    if (end > start) w.Text(std::string_view(s).substr(start, end - start));
    w.End();
    start = end + 1;
  }
  Touch(data_);
  return LNNOERROR;
}

LNSTATUS LNRichText::Append(const LNCompositeData& records) {
  if (LNSTATUS st = Require(LNITEMTYPE_RICHTEXT)) return LnResult(st);
  data_->value.append(records.GetData());
  Touch(data_);
  return LNNOERROR;
}

LNSTATUS LNRichText::Insert(const LNCompositeData& records, LNRTCursor* cursor) {
  if (LNSTATUS st = Require(LNITEMTYPE_RICHTEXT)) return LnResult(st);
  // The cursor must come from GetCursor or GetEndCursor of this same item, with an offset from 0
  // to the value's size.
  if (!cursor || cursor->item_ != data_ || cursor->offset_ < 0 ||
      static_cast<size_t>(cursor->offset_) > data_->value.size())
    return LnResult(ERR_BAD_PARAM);
  data_->value.insert(static_cast<size_t>(cursor->offset_), records.GetData());
  // Moves past the inserted bytes, so repeated inserts keep their order.
  cursor->offset_ += static_cast<LNINT>(records.GetData().size());
  Touch(data_);
  return LNNOERROR;
}

LNSTATUS LNRichText::GetText(LNString* text) const {
  if (!text) return LnResult(ERR_BAD_PARAM);
  if (!data_) return LnResult(ERR_ITEM_NOT_FOUND);
  *text = LNString(pvl::notes::RecordsPlainText(data_->value));
  return LNNOERROR;
}

LNSTATUS LNRichText::GetCursor(LNRTCursor* cursor) {
  if (!cursor) return LnResult(ERR_BAD_PARAM);
  if (LNSTATUS st = Require(LNITEMTYPE_RICHTEXT)) return LnResult(st);
  cursor->item_ = data_;
  cursor->offset_ = 0;
  return LNNOERROR;
}

LNSTATUS LNRichText::GetEndCursor(LNRTCursor* cursor) {
  if (!cursor) return LnResult(ERR_BAD_PARAM);
  if (LNSTATUS st = Require(LNITEMTYPE_RICHTEXT)) return LnResult(st);
  cursor->item_ = data_;
  cursor->offset_ = static_cast<LNINT>(data_->value.size());
  return LNNOERROR;
}

std::vector<LNString> LNRichText::GetAttachmentNames() const {
  std::vector<LNString> names;
  if (!data_) return names;
  pvl::notes::RecordReader reader(data_->value);
  pvl::notes::Record record;
  pvl::notes::BeginPayload begin;
  while (reader.Next(&record)) {
    if (record.signature != pvl::notes::SIG_TREE_BEGIN || !pvl::notes::ParseBegin(record.payload, &begin) ||
        begin.name != "attachmentref")
      continue;
    for (const auto& [name, value] : begin.attributes)
      if (name == "name") names.emplace_back(std::string(value));
  }
  return names;
}

std::string LNRichText::GetRecords() const { return data_ ? data_->value : std::string(); }

LNSTATUS LNRichText::CreateAttachment(const LNString& path, LNRTCursor* cursor, const LNString& attachmentName,
                                      bool hide, LNRTAttachment* attachment) {
  if (LNSTATUS st = Require(LNITEMTYPE_RICHTEXT)) return LnResult(st);
  auto note = data_->owner.lock();
  // The file item goes into the owning note, so this item must already be adopted by one.
  if (!note) return LnResult(ERR_NOT_ATTACHED);
  std::ifstream in(path.str(), std::ios::binary);
  if (!in) return LnResult(ERR_FILE_READ);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole file is read into memory before the note changes.
  if (in.bad()) return LnResult(ERR_FILE_READ);

  std::string name = SafeFileName(attachmentName.IsNull() ? path.str() : attachmentName.str());
  // Two attachments of one note never share a name.
  auto taken = [&](const std::string& candidate) {
    for (const auto& item : note->items) {
      std::string n, b;
      if (pvl::notes::SameItemName(item->name, "$FILE") && pvl::notes::FileItemData(*item, &n, &b) &&
          pvl::notes::SameItemName(n, candidate))
        return true;
    }
    return false;
  };
  // Names are compared without regard to case among the note's $FILE items. If "report.pdf" is
  // taken, "report_1.pdf", then "report_2.pdf" and so on are tried until one is free.
  if (taken(name)) {
    const std::string stem(pvl::win::PathStem(name, pvl::win::LeadingDot::kInStem));
    const std::string ext(pvl::win::PathExtension(name, pvl::win::LeadingDot::kInStem));
    for (int i = 1;; ++i) {
      std::string candidate = stem + "_" + std::to_string(i) + ext;
      if (!taken(candidate)) {
        name = candidate;
        break;
      }
    }
  }
  auto file = pvl::notes::MakeFileItem(name, bytes, pvl::notes::NowTicks());
  note->items.push_back(file);
  note->Adopt(file);
  note->dirty = true;
  if (!hide) {
    std::string refs;
    pvl::notes::RecordWriter w(&refs);
    w.Begin("par");
    w.Begin("attachmentref", {{"name", name}, {"displayname", name}});
    w.End();
    w.End();
    // A missing cursor, one from another item or one out of range puts the reference at the end of
    // the text.
    size_t at = cursor && cursor->item_ == data_ && cursor->offset_ >= 0 &&
                        static_cast<size_t>(cursor->offset_) <= data_->value.size()
                    ? static_cast<size_t>(cursor->offset_)
                    : data_->value.size();
    data_->value.insert(at, refs);
    // Only a cursor of this item is moved, to just after the reference.
    if (cursor && cursor->item_ == data_) cursor->offset_ = static_cast<LNINT>(at + refs.size());
  }
  if (attachment) attachment->name_ = LNString(name);
  return LNNOERROR;
}
