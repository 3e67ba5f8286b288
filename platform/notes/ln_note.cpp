/*
 * Implements note handles over a shared NoteState: copies of an LNNote point to one state, so
 * items added or removed through one copy are seen by all. Open loads the row and items from the
 * store unless the note is new (note ID 0). Item calls need the note open, Save writes through the
 * store, and Close discards the in-memory items. Attached files are $FILE items named by their own
 * records.
 */
#include "platform/notes/ln_note.h"

#include "platform/notes/ln_database.h"
#include "platform/notes/ln_support.h"
#include "platform/notes/note_state.h"

using pvl::notes::ItemData;
using pvl::notes::LnResult;
using pvl::notes::NoteState;

namespace {

// The name an attached file's $FILE item gives it, without reading its bytes.
std::string FileName(const ItemData& item) {
  pvl::notes::RecordReader reader(item.value);
  pvl::notes::Record record;
  pvl::notes::BeginPayload begin;
  // The name attribute of the first "file" element is the result; if that element has none, the
  // scan stops and the result is empty.
  while (reader.Next(&record)) {
    if (record.signature != pvl::notes::SIG_TREE_BEGIN || !pvl::notes::ParseBegin(record.payload, &begin) ||
        begin.name != "file")
      continue;
    for (const auto& [attribute, value] : begin.attributes)
      if (attribute == "name") return std::string(value);
    break;
  }
  return {};
}

}  // namespace

LNNote::LNNote() = default;
LNNote::~LNNote() = default;
LNNote::LNNote(const LNNote& other) = default;
LNNote& LNNote::operator=(const LNNote& other) = default;
LNNote::LNNote(std::shared_ptr<NoteState> state) : state_(std::move(state)) {}

bool LNNote::IsNull() const { return !state_; }
bool LNNote::IsOpen() const { return state_ && state_->open; }

LNSTATUS LNNote::Open(LNINT) {
  if (!state_) return LnResult(ERR_NOTE_NOT_FOUND);
  // A second Open does not reload, so unsaved edits survive it.
  if (state_->open) return LNNOERROR;
  // Note ID 0 marks a note never saved: there is nothing to load, so it opens with the items it
  // already has.
  if (state_->row.noteID != 0) {
    if (STATUS st = state_->Load()) return LnResult(st);
  }
  state_->open = true;
  return LNNOERROR;
}

LNSTATUS LNNote::Save(LNINT) {
  if (!state_ || !state_->open) return LnResult(ERR_NOTE_NOT_OPEN);
  if (!state_->makeDefaultView) return LnResult(state_->Save());
  // A view and its place as the default view are written together: a
  // process killed between the two would leave a view no one finds as the
  // default.
  if (STATUS st = state_->store->Begin()) return LnResult(st);
  STATUS st = state_->Save();
  // Runs after state_->Save, which gives a new note its note ID; that ID is the one recorded as
  // the default view.
  if (st == NOERROR) st = state_->store->SetInfo("defaultview", std::to_string(state_->row.noteID));
  if (st == NOERROR) st = state_->store->Commit();
  else state_->store->Rollback();
  if (st != NOERROR) return LnResult(st);
  // Cleared only after a commit, so a failed Save tries the pairing again next time.
  state_->makeDefaultView = false;
  return LNNOERROR;
}

LNSTATUS LNNote::Close() {
  if (!state_) return LnResult(ERR_NOTE_NOT_FOUND);
  // Nothing is written: unsaved changes are lost, and a saved note reopens from the store.
  state_->open = false;
  state_->items.clear();
  state_->dirty = false;
  return LNNOERROR;
}

bool LNNote::HasItem(const LNString& name) const {
  return state_ && state_->open && state_->FindItem(name.str()) != nullptr;
}

LNSTATUS LNNote::GetItem(const LNString& name, LNItem* item) const {
  if (!item) return LnResult(ERR_BAD_PARAM);
  if (!IsOpen()) return LnResult(ERR_NOTE_NOT_OPEN);
  auto data = state_->FindItem(name.str());
  if (!data) return LnResult(ERR_ITEM_NOT_FOUND);
  *item = LNItem(data);
  return LNNOERROR;
}

LNSTATUS LNNote::DeleteItem(const LNString& name) {
  if (!IsOpen()) return LnResult(ERR_NOTE_NOT_OPEN);
  return state_->RemoveItems(name.str()) ? LNNOERROR : LnResult(ERR_ITEM_NOT_FOUND);
}

LNSTATUS LNNote::DeleteAttachment(const LNString& name) {
  if (!IsOpen()) return LnResult(ERR_NOTE_NOT_OPEN);
  auto& items = state_->items;
  const auto before = items.size();
  // Every $FILE item whose file name matches, without regard to case, is removed; other items
  // stay.
  std::erase_if(items, [&](const std::shared_ptr<ItemData>& item) {
    return pvl::notes::SameItemName(item->name, "$FILE") && pvl::notes::SameItemName(FileName(*item), name.str());
  });
  if (items.size() == before) return LnResult(ERR_ITEM_NOT_FOUND);
  state_->dirty = true;
  return LNNOERROR;
}

LNSTATUS LNNote::CreateItem(const LNString& name, const LNItem& value, uint32_t flags, uint32_t options,
                            LNItem* newItem) {
  if (!IsOpen()) return LnResult(ERR_NOTE_NOT_OPEN);
  if (name.IsNull()) return LnResult(ERR_BAD_PARAM);
  auto data = std::make_shared<ItemData>();
  data->name = name.str();
  data->flags = flags;
  if (value.data()) {
    data->type = value.data()->type;
    data->value = value.data()->value;
  } else {
    data->type = LNITEMTYPE_TEXT;
  }
  // Old items of the name are removed unless APPEND is set without DELETE_APPEND. With options =
  // LNITEMOPTION_APPEND the old item stays, the note holds two of the name, and GetItem by name
  // returns the older one.
  if (!(options & LNITEMOPTION_APPEND) || (options & LNITEMOPTION_DELETE_APPEND)) state_->RemoveItems(data->name);
  state_->items.push_back(data);
  // Links the item back to this note, so edits made through it, such as rich-text appends, mark
  // the note dirty.
  state_->Adopt(data);
  state_->dirty = true;
  if (newItem) *newItem = LNItem(data);
  return LNNOERROR;
}

LNSTATUS LNNote::CreateItem(const LNString& name, LNRichText* newItem, uint32_t flags, uint32_t options) {
  LNItem created;
  // A fresh LNRichText is an empty item of rich-text type, so the created item is an empty
  // rich-text item.
  if (LNSTATUS st = CreateItem(name, LNRichText(), flags, options, &created)) return st;
  if (newItem) *newItem = created;
  return LNNOERROR;
}

LNINT LNNote::GetItemCount() const { return IsOpen() ? static_cast<LNINT>(state_->items.size()) : 0; }

LNSTATUS LNNote::GetItem(LNINT index, LNItem* item) const {
  if (!item) return LnResult(ERR_BAD_PARAM);
  if (!IsOpen()) return LnResult(ERR_NOTE_NOT_OPEN);
  if (index < 0 || static_cast<size_t>(index) >= state_->items.size()) return LnResult(ERR_INDEX);
  *item = LNItem(state_->items[static_cast<size_t>(index)]);
  return LNNOERROR;
}

NOTEID LNNote::GetNoteID() const { return state_ ? state_->row.noteID : 0; }

uint32_t LNNote::GetSequenceNumber() const { return state_ ? state_->row.sequence : 0; }

// Although const, this can assign a new UNID: the row lives in the shared NoteState, so every copy
// sees that UNID from then on.
LNSTATUS LNNote::GetUniversalID(UNIVERSALNOTEID* unid) const {
  if (!unid) return LnResult(ERR_BAD_PARAM);
  if (!state_) return LnResult(ERR_NOTE_NOT_FOUND);
  if (state_->row.unid.empty()) state_->row.unid = pvl::notes::NewUnid();  // a new note keeps it when saved
  return pvl::notes::ParseUnid(state_->row.unid, unid) ? LNNOERROR : LnResult(ERR_BAD_UNID);
}

LNUniversalID LNNote::GetUniversalID() const {
  UNIVERSALNOTEID u{};
  if (state_) {
    if (state_->row.unid.empty()) state_->row.unid = pvl::notes::NewUnid();
    // The parse result goes unchecked here; the other overload reports ERR_BAD_UNID instead.
    pvl::notes::ParseUnid(state_->row.unid, &u);
  }
  return LNUniversalID(u);
}

uint16_t LNNote::GetNoteClass() const { return state_ ? state_->row.noteClass : 0; }

LNDatabase LNNote::GetDatabase() const { return state_ ? LNDatabase(state_->db) : LNDatabase(); }

LNString LNNote::GetFormName() const {
  if (!IsOpen()) return {};
  auto form = state_->FindItem("Form");
  // Only a text Form item counts. For a list the first value is the name, so "Memo" and "Reply"
  // give "Memo".
  if (!form || form->type != LNITEMTYPE_TEXT) return {};
  auto texts = pvl::notes::ElementTexts(form->value, "text");
  return texts.empty() ? LNString() : LNString(texts[0]);
}

LNSTATUS LNNote::GetFormNote(LNForm* form) const {
  if (!form) return LnResult(ERR_BAD_PARAM);
  if (!IsOpen()) return LnResult(ERR_NOTE_NOT_OPEN);
  form->name_ = GetFormName();
  form->noteID_ = 0;
  NOTEID id = 0;
  // A missing form name, a missing store or a failed lookup still returns success, with note ID 0.
  if (!form->name_.IsNull() && state_->store &&
      state_->store->FindDesign("form", form->name_.str(), NOTE_CLASS_FORM, &id) == NOERROR)
    form->noteID_ = id;
  return LNNOERROR;
}

LNString LNProfileDocument::GetProfileName() const { return state_ ? LNString(state_->row.name) : LNString(); }

LNString LNProfileDocument::GetUserName() const {
  if (!state_) return {};
  // Only the first attributes record is read; its "user" attribute is the user name.
  pvl::notes::RecordReader r(state_->row.attributes);
  pvl::notes::Record rec;
  pvl::notes::BeginPayload b;
  if (r.Next(&rec) && pvl::notes::ParseBegin(rec.payload, &b))
    for (const auto& [n, v] : b.attributes)
      if (n == "user") return LNString(std::string(v));
  return {};
}

LNSTATUS LNProfileDocument::GetProfileField(const LNString& name, LNItem* item) { return GetItem(name, item); }

LNSTATUS LNProfileDocument::SetProfileField(const LNString& name, const LNItem& value) {
  // Replaces every item of the name with a summary item, then saves the whole note; the note must
  // be open.
  if (LNSTATUS st = CreateItem(name, value, LNITEMFLAGS_SUMMARY, LNITEMOPTION_DELETE_APPEND)) return st;
  return Save();
}
