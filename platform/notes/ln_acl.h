// Access control lists: stored and copied with a database, not enforced.
#pragma once

#include <memory>
#include <vector>

#include "platform/notes/ln_base.h"

namespace pvl::notes {
struct AclState;
}

enum LNACCESSLEVEL : LNINT {
  LNACCESSLEVEL_NO_ACCESS = 0,
  LNACCESSLEVEL_DEPOSITOR = 1,
  LNACCESSLEVEL_READER = 2,
  LNACCESSLEVEL_AUTHOR = 3,
  LNACCESSLEVEL_EDITOR = 4,
  LNACCESSLEVEL_DESIGNER = 5,
  LNACCESSLEVEL_MANAGER = 6,
};

class LNACLEntry {
 public:
  LNString GetName() const { return name_; }
  LNACCESSLEVEL GetAccessLevel() const { return level_; }
  LNSTATUS SetAccessLevel(LNACCESSLEVEL level);
  bool IsNull() const { return name_.IsNull(); }

 private:
  friend class LNACL;
  std::shared_ptr<pvl::notes::AclState> acl_;
  LNString name_;
  LNACCESSLEVEL level_ = LNACCESSLEVEL_NO_ACCESS;
};

class LNACLEntryArray {
 public:
  LNINT GetCount() const { return static_cast<LNINT>(entries_.size()); }
  LNACLEntry operator[](LNINT index) const { return entries_.at(index); }

 private:
  friend class LNACL;
  std::vector<LNACLEntry> entries_;
};

class LNACL {
 public:
  LNSTATUS GetEntries(LNACLEntryArray* entries) const;
  LNSTATUS GetEntry(const LNString& name, LNACLEntry* entry) const;
  // ERR_ACL_ENTRY_EXISTS when an entry of the name (any case) is there.
  LNSTATUS CreateEntry(const LNString& name, LNACCESSLEVEL level, LNACLEntry* entry = nullptr);
  // A copy of another list's entry with all its settings.
  LNSTATUS CreateEntry(const LNACLEntry& source, LNACLEntry* entry = nullptr);
  LNSTATUS DeleteEntry(const LNString& name);
  // Writes the list to the database.
  LNSTATUS Save();
  bool IsNull() const { return !state_; }

  // For the store's own code.
  std::shared_ptr<pvl::notes::AclState> state_;
};
