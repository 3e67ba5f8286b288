/*
 * Supports NoteState and its items. Names match without regard to case, and FindItem and
 * RemoveItems work on the item list. Load and Save move the row and items to and from the store,
 * keeping the dirty mark and each item's owner link. The rest builds record values for text,
 * numbers and dates, maps element and class names to note classes, and builds and reads $FILE
 * items.
 */
#include "platform/notes/note_state.h"

#include <strings.h>

#include <charconv>
#include <cstring>

#include "platform/notes/ln_item.h"
#include "platform/notes/notes_status.h"
#include "platform/notes/time_text.h"

namespace pvl::notes {

bool SameItemName(const std::string& a, const std::string& b) {
  // Lengths must be equal, then an ASCII case-insensitive compare decides: "Form" matches "FORM"
  // but not "Forms".
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::shared_ptr<ItemData> NoteState::FindItem(const std::string& name) const {
  for (const auto& item : items)
    if (SameItemName(item->name, name)) return item;
  return nullptr;
}

bool NoteState::RemoveItems(const std::string& name) {
  size_t before = items.size();
  std::erase_if(items, [&](const std::shared_ptr<ItemData>& i) { return SameItemName(i->name, name); });
  if (items.size() != before) dirty = true;
  return items.size() != before;
}

// weak_from_this is empty unless this NoteState is owned by a shared_ptr; then items are not
// linked, and edits made through them mark nothing.
void NoteState::Adopt(const std::shared_ptr<ItemData>& item) { item->owner = weak_from_this(); }

void NoteState::AdoptAll() {
  for (const auto& item : items) Adopt(item);
}

STATUS NoteState::Load() {
  if (!store) return ERR_DB_NOT_OPEN;
  NoteRow r;
  ItemList list;
  STATUS st = store->LoadNote(row.noteID, &r, &list);
  if (st != NOERROR) return st;
  if (r.deleted) return ERR_NOTE_DELETED;
  // Loading goes into temporaries first, so a failed load or a deleted note leaves the row and
  // items as they were; on success all in-memory items are replaced.
  row = std::move(r);
  items = std::move(list);
  AdoptAll();
  dirty = false;
  return NOERROR;
}

STATUS NoteState::Save() {
  if (!store) return ERR_DB_NOT_OPEN;
  // The row is passed by pointer so the store can update it; dirty clears only on success.
  STATUS st = store->SaveNote(&row, items);
  if (st == NOERROR) dirty = false;
  return st;
}

std::string TextRecords(const std::vector<std::string>& values) {
  std::string out;
  RecordWriter w(&out);
  // One value is a bare element, while zero or several are wrapped in a list: {"a","b"} gives
  // textlist(text a, text b), and {} gives an empty textlist.
  bool list = values.size() != 1;
  if (list) w.Begin("textlist");
  for (const auto& v : values) {
    w.Begin("text");
    // An empty value gives a text element with no text in it.
    if (!v.empty()) w.Text(v);
    w.End();
  }
  if (list) w.End();
  return out;
}

std::string NumberText(double value) {
  char buf[64];
  // Produces the shortest text that reads back to the same double: 0.1 gives "0.1", and 1e21 gives
  // "1e+21".
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

bool ParseNumber(const std::string& text, double* value) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return false;
  size_t e = text.find_last_not_of(" \t\r\n") + 1;
  const char* first = text.data() + b;
  if (*first == '+') ++first;
  auto r = std::from_chars(first, text.data() + e, *value);
  // Surrounding whitespace and one leading '+' are allowed, and all the rest must be the number: "
  // +2.5 " gives 2.5, while "2.5x" and all-blank text fail.
  return r.ec == std::errc() && r.ptr == text.data() + e;
}

std::string NumberRecords(const std::vector<double>& values) {
  std::string out;
  RecordWriter w(&out);
  bool list = values.size() != 1;
  if (list) w.Begin("numberlist");
  for (double v : values) {
    w.Begin("number");
    w.Text(NumberText(v));
    w.End();
  }
  if (list) w.End();
  return out;
}

std::string DatetimeRecords(const std::vector<std::string>& values) {
  std::string out;
  RecordWriter w(&out);
  bool list = values.size() != 1;
  if (list) w.Begin("datetimelist");
  for (const auto& v : values) {
    w.Begin("datetime");
    w.Text(v);
    w.End();
  }
  if (list) w.End();
  return out;
}

namespace {

struct ElementClass {
  const char* element;
  uint16_t noteClass;
};

constexpr ElementClass kElements[] = {
    {"document", NOTE_CLASS_DOCUMENT},      {"profiledocument", NOTE_CLASS_DOCUMENT},
    {"form", NOTE_CLASS_FORM},              {"subform", NOTE_CLASS_FORM},
    {"page", NOTE_CLASS_FORM},              {"frameset", NOTE_CLASS_FORM},
    {"imageresource", NOTE_CLASS_FORM},     {"fileresource", NOTE_CLASS_FORM},
    {"stylesheetresource", NOTE_CLASS_FORM},{"appletresource", NOTE_CLASS_FORM},
    {"sharedactions", NOTE_CLASS_FORM},     {"dataconnection", NOTE_CLASS_FORM},
    {"view", NOTE_CLASS_VIEW},              {"folder", NOTE_CLASS_VIEW},
    {"sharedcolumn", NOTE_CLASS_VIEW},      {"db2accessview", NOTE_CLASS_VIEW},
    {"agent", NOTE_CLASS_FILTER},           {"scriptlibrary", NOTE_CLASS_FILTER},
    {"outline", NOTE_CLASS_FILTER},         {"databasescript", NOTE_CLASS_FILTER},
    {"webservice", NOTE_CLASS_FILTER},      {"sharedfield", NOTE_CLASS_FIELD},
    {"helpaboutdocument", NOTE_CLASS_INFO}, {"helpusingdocument", NOTE_CLASS_HELP},
    {"replicationformula", NOTE_CLASS_REPLFORMULA},
};

struct ClassNameEntry {
  const char* name;
  uint16_t noteClass;
};
constexpr ClassNameEntry kClassNames[] = {
    {"document", NOTE_CLASS_DOCUMENT}, {"info", NOTE_CLASS_INFO},     {"form", NOTE_CLASS_FORM},
    {"view", NOTE_CLASS_VIEW},         {"icon", NOTE_CLASS_ICON},     {"design", NOTE_CLASS_DESIGN},
    {"acl", NOTE_CLASS_ACL},           {"helpindex", NOTE_CLASS_HELP_INDEX}, {"help", NOTE_CLASS_HELP},
    {"filter", NOTE_CLASS_FILTER},     {"field", NOTE_CLASS_FIELD},   {"replformula", NOTE_CLASS_REPLFORMULA},
    {"private", NOTE_CLASS_PRIVATE},
};

}  // namespace

uint16_t ClassOfElement(const std::string& element) {
  for (const auto& e : kElements)
    if (element == e.element) return e.noteClass;
  return 0;
}

const char* ClassName(uint16_t noteClass) {
  for (const auto& c : kClassNames)
    if (c.noteClass == noteClass) return c.name;
  return "document";
}

uint16_t ClassOfName(const std::string& name) {
  for (const auto& c : kClassNames)
    if (name == c.name) return c.noteClass;
  return 0;
}

std::shared_ptr<ItemData> MakeFileItem(const std::string& name, const std::string& bytes, int64_t modified) {
  auto item = std::make_shared<ItemData>();
  item->name = "$FILE";
  item->type = LNITEMTYPE_OBJECT;
  item->flags = LNITEMFLAGS_SUMMARY | LNITEMFLAGS_SIGN | LNITEMFLAGS_SEAL;
  RecordWriter w(&item->value);
  w.Begin("object");
  w.Begin("file", {{"hosttype", "unix"},
                   {"compression", "none"},
                   {"flags", "storedindoc"},
                   {"encoding", "none"},
                   {"name", name},
                   {"size", std::to_string(bytes.size())}});
  // Both the created and the modified dates come from the one modified time.
  std::string when = TicksToDxl(modified);
  for (const char* tag : {"created", "modified"}) {
    w.Begin(tag);
    w.Begin("datetime");
    w.Text(when);
    w.End();
    w.End();
  }
  w.Begin("filedata");
  // Empty bytes give a filedata element with no binary record.
  if (!bytes.empty()) w.Binary(bytes);
  w.End();
  w.End();
  w.End();
  return item;
}

bool FileItemData(const ItemData& item, std::string* name, std::string* bytes) {
  RecordReader r(item.value);
  Record rec;
  BeginPayload begin;
  bool inData = false, found = false;
  while (r.Next(&rec)) {
    if (rec.signature == SIG_TREE_BEGIN && ParseBegin(rec.payload, &begin)) {
      if (begin.name == "file") {
        for (const auto& [n, v] : begin.attributes)
          if (n == "name") *name = std::string(v), found = true;
      }
      // Binary records count only while the last begin was filedata; any end or any other begin
      // stops that. Bytes are appended, so the caller's string should start empty. The result says
      // a name was found, even when there is no data.
      inData = begin.name == "filedata";
    } else if (rec.signature == SIG_TREE_BINARY && inData) {
      bytes->append(rec.payload);
    } else if (rec.signature == SIG_TREE_END) {
      inData = false;
    }
  }
  return found;
}

}  // namespace pvl::notes
