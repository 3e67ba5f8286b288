/*
 * Keeps a database ACL as one string of tree records: an <acl> element whose aclentry children are
 * the entries. SplitAcl finds the byte spans of the head, of each direct child and of the closing
 * record. Edits splice bytes at those spans, and every call splits the string again because
 * earlier edits move the offsets. LoadAcl reads the string from the store, and changes are only
 * stored by Save. Entries point to the same AclState, so an edit made through an entry changes the
 * list itself.
 */
#include "platform/notes/ln_acl.h"

#include <strings.h>

#include "platform/notes/ln_support.h"
#include "platform/notes/note_state.h"
#include "platform/notes/records.h"

namespace pvl::notes {

// Shared by an LNACL and every LNACLEntry taken from it.
struct AclState {
  std::shared_ptr<DatabaseState> db;
  std::string records;  // one <acl> element
};

namespace {

// A direct child of acl. Records that are not tree records get an empty element name, so they are
// never taken as entries.
struct Child {
  size_t begin = 0, end = 0;  // span in the records
  std::string element;
  Attributes attrs;
};

// The acl element's start record span, its children and the end.
bool SplitAcl(const std::string& records, size_t* headEnd, std::vector<Child>* children, size_t* tailBegin) {
  RecordReader r(records);
  Record rec;
  BeginPayload b;
  // The first record must open the acl element.
  if (!r.Next(&rec) || rec.signature != SIG_TREE_BEGIN) return false;
  *headEnd = rec.offset + rec.length;
  int depth = 1;
  Child current;
  while (r.Next(&rec)) {
    if (rec.signature == SIG_TREE_BEGIN) {
      // Only direct children are recorded; nested elements only change depth.
      if (depth == 1) {
        current = Child{};
        current.begin = rec.offset;
        // If ParseBegin fails, the child keeps no name or attributes and is skipped as an entry.
        if (ParseBegin(rec.payload, &b)) {
          current.element = std::string(b.name);
          for (const auto& [n, v] : b.attributes) current.attrs.emplace_back(std::string(n), std::string(v));
        }
      }
      ++depth;
    } else if (rec.signature == SIG_TREE_END) {
      --depth;
      if (depth == 1) {
        current.end = rec.offset + rec.length;
        children->push_back(current);
      } else if (depth == 0) {
        *tailBegin = rec.offset;
        return true;
      }
    } else if (depth == 1) {
      children->push_back(Child{rec.offset, rec.offset + rec.length, {}, {}});
    }
  }
  // The records ended before acl was closed.
  return false;
}

// Returns the first match; a missing attribute and an empty one both give "".
std::string AttrOf(const Attributes& attrs, const char* name) {
  for (const auto& [n, v] : attrs)
    if (n == name) return v;
  return {};
}

const char* const kLevels[] = {"noaccess", "depositor", "reader", "author", "editor", "designer", "manager"};

// The index in kLevels becomes the level, so kLevels must stay in the enum's order. Unknown text
// gives no access.
LNACCESSLEVEL LevelOf(const std::string& text) {
  for (int i = 0; i < 7; ++i)
    if (text == kLevels[i]) return static_cast<LNACCESSLEVEL>(i);
  return LNACCESSLEVEL_NO_ACCESS;
}

std::string EmptyAcl() {
  std::string out;
  RecordWriter w(&out);
  w.Begin("acl");
  w.End();
  return out;
}

// Case-insensitive, so "Admins" and "ADMINS" name the same entry.
bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

const Child* FindEntry(const std::vector<Child>& children, const std::string& name) {
  for (const auto& c : children)
    if (c.element == "aclentry" && SameName(AttrOf(c.attrs, "name"), name)) return &c;
  return nullptr;
}

}  // namespace

// Imported entries win over stored ones with the same name. Stored children that are not aclentry
// elements are dropped. If the stored list is empty or unreadable, the imported one is returned;
// if the imported one is unreadable, the stored one is returned.
std::string MergeAclRecords(const std::string& stored, const std::string& imported) {
  size_t sHead, sTail, iHead, iTail;
  std::vector<Child> sKids, iKids;
  if (stored.empty() || !SplitAcl(stored, &sHead, &sKids, &sTail)) return imported;
  if (!SplitAcl(imported, &iHead, &iKids, &iTail)) return stored;
  // The imported list with its entries, then the stored entries it does not name.
  std::string out = imported.substr(0, iTail);
  for (const auto& c : sKids)
    if (c.element == "aclentry" && !FindEntry(iKids, AttrOf(c.attrs, "name")))
      out += stored.substr(c.begin, c.end - c.begin);
  out += imported.substr(iTail);
  return out;
}

}  // namespace pvl::notes

using pvl::notes::LnResult;

// Records that cannot be split give an empty list and still succeed.
LNSTATUS LNACL::GetEntries(LNACLEntryArray* entries) const {
  if (!entries) return LnResult(ERR_BAD_PARAM);
  if (!state_) return LnResult(ERR_DB_NOT_OPEN);
  entries->entries_.clear();
  size_t head, tail;
  std::vector<pvl::notes::Child> kids;
  if (!pvl::notes::SplitAcl(state_->records, &head, &kids, &tail)) return LNNOERROR;
  for (const auto& c : kids) {
    if (c.element != "aclentry") continue;
    LNACLEntry e;
    e.acl_ = state_;
    e.name_ = LNString(pvl::notes::AttrOf(c.attrs, "name"));
    e.level_ = pvl::notes::LevelOf(pvl::notes::AttrOf(c.attrs, "level"));
    entries->entries_.push_back(e);
  }
  return LNNOERROR;
}

LNSTATUS LNACL::GetEntry(const LNString& name, LNACLEntry* entry) const {
  LNACLEntryArray all;
  if (LNSTATUS st = GetEntries(&all)) return st;
  for (const auto& e : all.entries_)
    if (pvl::notes::SameName(e.name_.str(), name.str())) {
      if (entry) *entry = e;
      return LNNOERROR;
    }
  return LnResult(ERR_ACL_ENTRY_NOT_FOUND);
}

namespace {

// Returns a raw STATUS that the callers wrap. An empty list is first replaced by an empty acl
// element so that it can be split.
LNSTATUS AddEntryRecords(pvl::notes::AclState& acl, const std::string& name, const std::string& entryRecords) {
  size_t head, tail;
  std::vector<pvl::notes::Child> kids;
  if (acl.records.empty()) acl.records = pvl::notes::EmptyAcl();
  if (!pvl::notes::SplitAcl(acl.records, &head, &kids, &tail)) return ERR_NOT_NSF;
  if (pvl::notes::FindEntry(kids, name)) return ERR_ACL_ENTRY_EXISTS;
  acl.records.insert(tail, entryRecords);
  return NOERROR;
}

}  // namespace

LNSTATUS LNACL::CreateEntry(const LNString& name, LNACCESSLEVEL level, LNACLEntry* entry) {
  if (!state_) return LnResult(ERR_DB_NOT_OPEN);
  // The range check also keeps kLevels[level] in bounds.
  if (name.IsNull() || level < LNACCESSLEVEL_NO_ACCESS || level > LNACCESSLEVEL_MANAGER) return LnResult(ERR_BAD_PARAM);
  std::string rec;
  pvl::notes::RecordWriter w(&rec);
  w.Begin("aclentry", {{"name", name.str()}, {"level", pvl::notes::kLevels[level]}});
  w.End();
  if (STATUS st = AddEntryRecords(*state_, name.str(), rec)) return LnResult(st);
  if (entry) {
    entry->acl_ = state_;
    entry->name_ = name;
    entry->level_ = level;
  }
  return LNNOERROR;
}

// Copies the source entry's records unchanged, nested content included, even from another
// database's ACL; the copy is then re-pointed to this ACL.
LNSTATUS LNACL::CreateEntry(const LNACLEntry& source, LNACLEntry* entry) {
  if (!state_) return LnResult(ERR_DB_NOT_OPEN);
  if (!source.acl_) return LnResult(ERR_BAD_PARAM);
  size_t head, tail;
  std::vector<pvl::notes::Child> kids;
  if (!pvl::notes::SplitAcl(source.acl_->records, &head, &kids, &tail)) return LnResult(ERR_ACL_ENTRY_NOT_FOUND);
  const auto* c = pvl::notes::FindEntry(kids, source.name_.str());
  if (!c) return LnResult(ERR_ACL_ENTRY_NOT_FOUND);
  std::string rec = source.acl_->records.substr(c->begin, c->end - c->begin);
  if (STATUS st = AddEntryRecords(*state_, source.name_.str(), rec)) return LnResult(st);
  if (entry) {
    *entry = source;
    entry->acl_ = state_;
  }
  return LNNOERROR;
}

LNSTATUS LNACL::DeleteEntry(const LNString& name) {
  if (!state_) return LnResult(ERR_DB_NOT_OPEN);
  size_t head, tail;
  std::vector<pvl::notes::Child> kids;
  if (!pvl::notes::SplitAcl(state_->records, &head, &kids, &tail)) return LnResult(ERR_ACL_ENTRY_NOT_FOUND);
  const auto* c = pvl::notes::FindEntry(kids, name.str());
  if (!c) return LnResult(ERR_ACL_ENTRY_NOT_FOUND);
  // Removes the whole span, including anything nested in the entry.
  state_->records.erase(c->begin, c->end - c->begin);
  return LNNOERROR;
}

LNSTATUS LNACL::Save() {
  if (!state_ || !state_->db || !state_->db->store) return LnResult(ERR_DB_NOT_OPEN);
  return LnResult(state_->db->store->SetInfo("acl", state_->records));
}

LNSTATUS LNACLEntry::SetAccessLevel(LNACCESSLEVEL level) {
  if (!acl_) return LnResult(ERR_ACL_ENTRY_NOT_FOUND);
  if (level < LNACCESSLEVEL_NO_ACCESS || level > LNACCESSLEVEL_MANAGER) return LnResult(ERR_BAD_PARAM);
  size_t head, tail;
  std::vector<pvl::notes::Child> kids;
  if (!pvl::notes::SplitAcl(acl_->records, &head, &kids, &tail)) return LnResult(ERR_ACL_ENTRY_NOT_FOUND);
  const auto* c = pvl::notes::FindEntry(kids, name_.str());
  if (!c) return LnResult(ERR_ACL_ENTRY_NOT_FOUND);
  // Rewrite the entry's start record with the new level; its content stays.
  pvl::notes::RecordReader r(std::string_view(acl_->records).substr(c->begin, c->end - c->begin));
  pvl::notes::Record first;
  r.Next(&first);
  pvl::notes::Attributes attrs = c->attrs;
  bool set = false;
  for (auto& [n, v] : attrs)
    if (n == "level") v = pvl::notes::kLevels[level], set = true;
  // An entry without a level attribute gets one appended.
  if (!set) attrs.emplace_back("level", pvl::notes::kLevels[level]);
  std::string begin;
  pvl::notes::RecordWriter(&begin).Begin("aclentry", attrs);
  acl_->records.replace(c->begin, first.length, begin);
  level_ = level;
  return LNNOERROR;
}

// Used by LNDatabase::GetACL.
namespace pvl::notes {
std::shared_ptr<AclState> LoadAcl(const std::shared_ptr<DatabaseState>& db) {
  auto acl = std::make_shared<AclState>();
  acl->db = db;
  acl->records = db->store->GetInfo("acl");
  // An empty store value becomes an empty acl element, so later splits succeed.
  if (acl->records.empty()) acl->records = EmptyAcl();
  return acl;
}
}  // namespace pvl::notes
