// One database file of the note store on SQLite: database information, notes
// with their items, deletion stubs. Each Store is one connection; several
// Stores (in one process or in several) on one file see each other's committed
// changes. Every SQL statement takes its values as bound parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/notes/id_text.h"
#include "platform/notes/notes_types.h"

struct sqlite3;

namespace pvl::notes {

struct NoteState;

// The format a database file of this store records in its information. In
// this one note rows stay small (kept markup lives in a table of its own),
// so listing notes never reads the pages of large values.
inline constexpr const char* kStoreFormat = "pictavel-nsf-3";

// One item of a note: name, LN type, LN flags and the stored value (records).
struct ItemData {
  std::string name;
  uint16_t type = 0;
  uint32_t flags = 0;
  std::string value;
  std::weak_ptr<NoteState> owner;  // the note that holds the item, if any
};
using ItemList = std::vector<std::shared_ptr<ItemData>>;

// A note's row: identity, class, times and the markup kept from DXL.
struct NoteRow {
  NOTEID noteID = 0;         // 0: not yet saved
  std::string unid;          // 32 upper-case hexadecimal digits
  uint16_t noteClass = NOTE_CLASS_DOCUMENT;
  uint32_t sequence = 0;
  std::string created;       // DXL date-time text
  int64_t modified = 0;      // ticks (time_text.h)
  bool deleted = false;
  std::string element = "document";  // DXL element name
  std::string attributes;    // records: one element start holding the element's other attributes
  std::string markup;        // records: children other than items and noteinfo, with item slots
  std::string name;          // design-element or profile name, for finding it
};

class Store {
 public:
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Creates a new database file (never over an existing one).
  static STATUS Create(const std::string& file, const std::string& title);
  static STATUS Open(const std::string& file, std::shared_ptr<Store>* out);

  const std::string& file() const { return file_; }

  // Transactions nest: the outermost Begin/Commit reach SQLite as a
  // transaction, inner ones as savepoints, so that a Rollback undoes the
  // changes of its own level only.
  STATUS Begin();
  STATUS Commit();
  void Rollback();
  // Writes the open transaction's changes into the write-ahead log and
  // makes sure the disk holds the room its commit still needs, so that a
  // Commit that follows does not fail for want of space. A commit kept back
  // until another database has committed must not fail after that one.
  STATUS PrepareCommit();
  bool InTransaction() const { return depth_ > 0; }
  int Depth() const { return depth_; }

  std::string GetInfo(const std::string& key, const std::string& fallback = {});
  STATUS SetInfo(const std::string& key, const std::string& value);
  // Keys and values of the entries whose key begins with prefix, by key.
  std::vector<std::pair<std::string, std::string>> InfoWithPrefix(const std::string& prefix);
  TIMEDATE ReplicaID();
  STATUS SetReplicaID(const TIMEDATE& id);

  STATUS LoadNote(NOTEID id, NoteRow* row, ItemList* items);  // items may be null
  STATUS FindUnid(const std::string& unid, NoteRow* row);     // any case
  // Writes row and items; a new note (noteID 0) gets its note ID, universal ID
  // (unless set), creation time and sequence 1. One transaction.
  STATUS SaveNote(NoteRow* row, const ItemList& items);
  // Turns the note into a deletion stub (items removed).
  STATUS DeleteNote(NOTEID id);
  // Rows (without attributes and markup) in note ID order.
  STATUS ListNotes(uint16_t classMask, int64_t since, bool withStubs, std::vector<NoteRow>* rows);
  // Live notes of one DXL element kind (note ID and name), in note ID order.
  STATUS ListElement(const std::string& element, std::vector<std::pair<NOTEID, std::string>>* notes);
  // Design note of a name or alias ("Name|Alias"), any case; 0 when none.
  STATUS FindDesign(const std::string& element, const std::string& name, uint16_t classMask, NOTEID* id);

 private:
  explicit Store(sqlite3* db, std::string file) : db_(db), file_(std::move(file)) {}
  STATUS Exec(const char* sql);
  // Copies every page of the write-ahead log into the database file and
  // empties the log; a failure (a full disk) is answered, not left to the
  // close.
  STATUS CheckpointWhole();
  // The status of a SQLite result, with the system's reason noted for it.
  STATUS Status(int rc) const;
  STATUS WriteItems(NOTEID id, const ItemList& items);
  STATUS WriteNames(NOTEID id, const std::string& names, bool indexEmpty);

  sqlite3* db_;
  std::string file_;
  int depth_ = 0;
  std::recursive_mutex mutex_;
};

// While a SharedTransaction is active, every Store::Open of its store's file
// on this thread answers that same store. So the changes that several callers
// make to one database (the LN classes, the DXL importer, the Notes API) are
// one transaction: Commit keeps all of them; Rollback, the destructor, or the
// process ending before Commit keep none. Shared transactions on one store
// nest like its own.
class SharedTransaction {
 public:
  SharedTransaction() = default;
  ~SharedTransaction();
  SharedTransaction(const SharedTransaction&) = delete;
  SharedTransaction& operator=(const SharedTransaction&) = delete;

  STATUS Begin(const std::shared_ptr<Store>& store);
  STATUS Commit();
  void Rollback();
  // Store::PrepareCommit of the shared store.
  STATUS PrepareCommit();
  bool IsActive() const { return store_ != nullptr; }

 private:
  void Unlend();
  std::shared_ptr<Store> store_;
};

// Removes the temporary files of creations of `file` ("<name>.new-XXXXXX"
// and its -wal, -shm and -journal) whose process is gone: one killed while
// it built the database, or after it gave it its name. A creation holds a
// lock on its temporary file until it has removed it, so a file whose lock
// can be taken has no live owner.
void RemoveDeadCreations(const std::string& file);

// For tests: a function a creation calls with the file once the new
// database has its name, before its temporary name is removed; null for none.
void SetCreationNamedHook(void (*hook)(const std::string& file));

std::string NewUnid();
std::string UpperHex(const std::string& text);

}  // namespace pvl::notes
