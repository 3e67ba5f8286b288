/*
 * Writes one DXL database element for the whole database, for its ACL only, or for a list of
 * notes, through an Out buffer that hands the writer pieces of 64 KiB or more. ExportDxl writes
 * the header, then database-level markup and the ACL, which are stored as records and rendered
 * back to XML, then each note through AppendNote. A note's stored markup holds slot records, and
 * AppendNoteBody puts the note's items at those slots in list order. Each item is rendered as
 * readable markup and parsed back with ParseItemFragment. When the parsed item differs from the
 * original, the item's exact bytes are written as Base64 rawitemdata instead.
 */
#include "platform/notes/dxl_export.h"

#include <strings.h>

#include "platform/notes/dxl_import.h"
#include "platform/notes/ln_item.h"
#include "platform/notes/note_state.h"
#include "platform/notes/records.h"
#include "platform/notes/time_text.h"

namespace pvl::notes {
namespace {

// Buffers output and hands it to the writer in large pieces.
class Out {
 public:
  explicit Out(const DxlWriter& writer) : writer_(writer) { buf_.reserve(1 << 16); }
  // Whatever is still buffered reaches the writer on destruction, also when ExportDxl returns
  // early with an error after part of the output was written.
  ~Out() { Flush(); }
  std::string& buf() { return buf_; }
  void Append(std::string_view s) {
    buf_.append(s);
    // Flushes once 64 KiB or more are buffered, so every piece but the last is at least that
    // large; text written straight into buf() is not checked here and goes out with the next
    // flush.
    if (buf_.size() >= (1 << 16)) Flush();
  }
  void Flush() {
    if (!buf_.empty()) writer_(buf_);
    buf_.clear();
  }

 private:
  const DxlWriter& writer_;
  std::string buf_;
};

// Writes a leading space, the name, and the value escaped for a single-quoted attribute; the name
// is not checked, so callers test it with IsXmlName first.
void Attr(std::string* out, std::string_view name, std::string_view value) {
  out->push_back(' ');
  out->append(name);
  out->append("='");
  AppendEscapedAttribute(value, out);
  out->push_back('\'');
}

bool NameIn(const std::string& name, const std::vector<std::string>& list) {
  for (const auto& n : list)
    if (SameItemName(n, name)) return true;
  return false;
}

// Writes one attribute set to true for each flag bit in the table, in table order; other bits are
// not written.
void FlagAttributes(uint32_t flags, std::string* out) {
  struct F {
    uint32_t bit;
    const char* name;
  };
  static constexpr F kFlags[] = {{LNITEMFLAGS_SUMMARY, "summary"},     {LNITEMFLAGS_SIGN, "sign"},
                                 {LNITEMFLAGS_SEAL, "seal"},           {LNITEMFLAGS_PROTECTED, "protected"},
                                 {LNITEMFLAGS_NAMES, "names"},         {LNITEMFLAGS_READERS, "readers"},
                                 {LNITEMFLAGS_AUTHORS, "authors"},     {LNITEMFLAGS_PLACEHOLDER, "placeholder"}};
  for (const auto& f : kFlags)
    if (flags & f.bit) Attr(out, f.name, "true");
}

// The item type goes out as a decimal number and the value bytes as Base64 in the kDxlBase64Layout
// layout.
void RawItem(const ItemData& item, std::string* out) {
  out->append("<rawitemdata type='");
  out->append(std::to_string(item.type));
  out->append("'>\n");
  pvl::win::AppendBase64(item.value, kDxlBase64Layout, out);
  out->append("</rawitemdata>");
}

void AppendItem(const ItemData& item, int richtextOption, std::string* out) {
  if (!IsXmlSafeText(item.name)) return;  // a name XML cannot carry is left out
  size_t start = out->size();
  out->append("<item");
  Attr(out, "name", item.name);
  FlagAttributes(item.flags, out);
  out->push_back('>');
  // mark lies just after the opening tag; a failed rendering is cut back to here, so the name and
  // flag attributes stay.
  size_t mark = out->size();
  bool ok;
  if (item.type == LNITEMTYPE_RICHTEXT) {
    // Rich text is rendered as markup only when the option is nonzero; with 0 it always takes the
    // exact form.
    ok = richtextOption != 0;
    if (ok) {
      out->append("<richtext>\n");
      ok = RenderRecords(item.value, out, true);
      out->append("</richtext>");
    }
  } else {
    // LNITEMTYPE_RAW items always take the exact form; other types take it when their records do
    // not render.
    ok = item.type != LNITEMTYPE_RAW && RenderRecords(item.value, out);
  }
  // The end tag is written before the check because ParseItemFragment needs the whole element,
  // from start to the end tag.
  out->append("</item>");
  if (ok) {
    // Markup that would not bring back this very item (type, white space,
    // bytes) is replaced by the exact form.
    ItemData back;
    ok = ParseItemFragment(std::string_view(*out).substr(start), &back) && back.name == item.name &&
         back.flags == item.flags && back.type == item.type && back.value == item.value;
  }
  // Cutting back to mark also drops the end tag and any partial rendering, so the item becomes its
  // opening tag followed by rawitemdata and a new end tag.
  if (!ok) {
    out->resize(mark);
    RawItem(item, out);
    out->append("</item>");
  }
  out->push_back('\n');
}

// Renders the top-level pieces of kept markup, putting the note's items where
// they stood (slot records); items left over follow at the end.
void AppendNoteBody(const NoteRow& row, const ItemList& items, const ExportSettings& s, std::string* out) {
  // next indexes the item still to place; each slot takes one item in list order, even when the
  // filters in emit leave that item out.
  size_t next = 0;
  auto emit = [&](const ItemData& item) {
    if (!s.restrictItems.empty() && !NameIn(item.name, s.restrictItems)) return;
    if (NameIn(item.name, s.omitItems)) return;
    AppendItem(item, s.richtextOption, out);
  };
  RecordReader reader(row.markup);
  Record rec;
  size_t segment = 0;
  // Renders the markup from the previous slot up to end; a piece that fails to render is left out
  // of the output.
  auto flushSegment = [&](size_t end) {
    if (end > segment) {
      std::string part;
      if (RenderRecords(std::string_view(row.markup).substr(segment, end - segment), &part, true)) out->append(part);
    }
  };
  while (reader.Next(&rec)) {
    if (rec.signature == SIG_TREE_SLOT) {
      flushSegment(rec.offset);
      // For markup par, slot, slot and items A, B, C: the par is rendered, A and B take the two
      // slots, and C follows after the loop.
      segment = rec.offset + rec.length;
      if (next < items.size()) emit(*items[next++]);
    }
  }
  flushSegment(row.markup.size());
  while (next < items.size()) emit(*items[next++]);
}

std::string LowerHex(uint32_t v) {
  char buf[16];
  // Lowercase hex without leading zeros: note ID 0x20FA gives "20fa".
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

std::string NoteElementName(const NoteRow& row) {
  // A stored element name that is not a valid XML name falls back to note.
  return IsXmlName(row.element) ? row.element : std::string("note");
}

void AppendNote(const NoteRow& row, const ItemList& items, const ExportSettings& s, std::string* out) {
  std::string element = NoteElementName(row);
  out->push_back('<');
  out->append(element);
  BeginPayload attrs;
  bool hasClass = false;
  if (!row.attributes.empty()) {
    RecordReader r(row.attributes);
    Record rec;
    // The stored attributes are a single begin record; any attribute whose name or value XML
    // cannot carry is dropped.
    if (r.Next(&rec) && rec.signature == SIG_TREE_BEGIN && ParseBegin(rec.payload, &attrs)) {
      for (const auto& [n, v] : attrs.attributes) {
        if (!IsXmlName(n) || !IsXmlSafeText(v)) continue;
        if (n == "class") hasClass = true;
        Attr(out, n, v);
      }
    }
  }
  // Only a note element gets a class attribute added, and only when its stored attributes carry
  // none.
  if (element == "note" && !hasClass) Attr(out, "class", ClassName(row.noteClass));
  // For documents, the first text item that SameItemName matches to Form gives the form attribute
  // from its first text value; the search stops at that item even when it yields nothing.
  if (row.noteClass == NOTE_CLASS_DOCUMENT) {
    for (const auto& item : items)
      if (SameItemName(item->name, "Form") && item->type == LNITEMTYPE_TEXT) {
        auto texts = ElementTexts(item->value, "text");
        if (!texts.empty() && IsXmlSafeText(texts[0])) Attr(out, "form", texts[0]);
        break;
      }
  }
  out->append(">\n<noteinfo");
  Attr(out, "noteid", LowerHex(row.noteID));
  Attr(out, "unid", row.unid);
  Attr(out, "sequence", std::to_string(row.sequence));
  out->append(">\n<created><datetime>");
  // A creation time that XML cannot carry is written as an empty datetime.
  AppendEscapedText(IsXmlSafeText(row.created) ? row.created : std::string(), out);
  out->append("</datetime></created>\n<modified><datetime>");
  out->append(TicksToDxl(row.modified));
  out->append("</datetime></modified>\n</noteinfo>\n");
  AppendNoteBody(row, items, s, out);
  out->append("</");
  out->append(element);
  out->append(">\n");
}

void AppendHeader(Store& store, const ExportSettings& s, std::string* out) {
  if (s.xmlDeclaration) out->append("<?xml version='1.0' encoding='utf-8'?>\n");
  if (!s.banner.empty()) {
    std::string banner = s.banner;
    // XML comments may not contain "--", so each occurrence is split: "a---b" becomes "a- --b" and
    // then "a- - -b".
    for (size_t p; (p = banner.find("--")) != std::string::npos;) banner.replace(p, 2, "- -");
    out->append("<!--");
    out->append(banner);
    out->append("-->\n");
  }
  if (s.doctype) {
    out->append("<!DOCTYPE database SYSTEM '");
    // Without a system ID of its own, the DOCTYPE names a fixed default path.
    AppendEscapedAttribute(s.doctypeSystem.empty() ? "xmlschemas/domino_8_5_3.dtd" : s.doctypeSystem, out);
    out->append("'>\n");
  }
  std::string replica = ReplicaText(store.ReplicaID());
  out->append("<database");
  // The root attributes can be turned off; the databaseinfo element below always carries the
  // replica ID.
  if (s.rootAttributes) {
    Attr(out, "xmlns", kDxlNamespace);
    Attr(out, "version", "8.5");
    Attr(out, "replicaid", replica);
    Attr(out, "path", store.file());
    std::string title = store.GetInfo("title");
    if (IsXmlSafeText(title)) Attr(out, "title", title);
  }
  out->append(">\n<databaseinfo");
  Attr(out, "replicaid", replica);
  out->append("/>\n");
}

}  // namespace

std::string ItemDxl(const ItemData& item, int richtextOption) {
  std::string out;
  AppendItem(item, richtextOption, &out);
  return out;
}

STATUS ExportDxl(Store& store, ExportScope scope, const std::vector<NOTEID>& noteIDs, const ExportSettings& settings,
                 const DxlWriter& writer, std::string* log) {
  Out out(writer);
  // The header goes straight into the buffer and is sent with the first flush.
  AppendHeader(store, settings, &out.buf());
  if (scope == ExportScope::kDatabase) {
    // Markup that the importer stored under keys starting with "markup:" is written back only for
    // a whole-database export; an entry that does not render is skipped.
    for (const auto& [key, records] : store.InfoWithPrefix("markup:")) {
      std::string part;
      if (RenderRecords(records, &part, true)) out.Append(part);
    }
  }
  // The ACL goes with database and ACL-only exports, not with note lists.
  if (scope != ExportScope::kNotes) {
    std::string acl = store.GetInfo("acl");
    if (!acl.empty()) {
      std::string part;
      if (RenderRecords(acl, &part, true)) out.Append(part);
    }
  }
  std::vector<NOTEID> ids = noteIDs;
  // For a whole database the given IDs are ignored and every listed note is exported.
  if (scope == ExportScope::kDatabase) {
    std::vector<NoteRow> rows;
    STATUS st = store.ListNotes(NOTE_CLASS_ALL, INT64_MIN, false, &rows);
    if (st != NOERROR) {
      if (log) *log = "Cannot read the notes of the database";
      return st;
    }
    ids.clear();
    // Design notes first, so that a re-import meets forms before documents.
    for (const auto& r : rows)
      if (r.noteClass != NOTE_CLASS_DOCUMENT) ids.push_back(r.noteID);
    for (const auto& r : rows)
      if (r.noteClass == NOTE_CLASS_DOCUMENT) ids.push_back(r.noteID);
  } else if (scope == ExportScope::kAclOnly) {
    ids.clear();
  }
  for (NOTEID id : ids) {
    NoteRow row;
    ItemList items;
    // The deleted bit is masked off the ID. IDs that name no note, and deletion stubs, are
    // skipped; any other load failure ends the export with a log message.
    STATUS st = store.LoadNote(id & ~RRV_DELETED, &row, &items);
    if (st == ERR_NOTE_NOT_FOUND) continue;
    if (st != NOERROR) {
      if (log) *log = "Cannot read note " + std::to_string(id);
      return st;
    }
    if (row.deleted) continue;
    std::string part;
    AppendNote(row, items, settings, &part);
    out.Append(part);
  }
  out.Append("</database>\n");
  out.Flush();
  return NOERROR;
}

}  // namespace pvl::notes
