#include "platform/notes/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <filesystem>
#include <random>

#include "platform/notes/ln_support.h"
#include "platform/notes/notes_status.h"
#include "platform/notes/records.h"
#include "platform/notes/time_text.h"
#include "platform/win/file_ops.h"

namespace pvl::notes {
namespace {

constexpr NOTEID kFirstNoteID = 0x20A;
constexpr NOTEID kNoteIDStep = 4;

constexpr const char* kSchema =
    "CREATE TABLE dbinfo(key TEXT PRIMARY KEY, value BLOB);"
    "CREATE TABLE notes(noteid INTEGER PRIMARY KEY, unid TEXT NOT NULL UNIQUE, class INTEGER NOT NULL,"
    " sequence INTEGER NOT NULL, created TEXT NOT NULL, modified INTEGER NOT NULL,"
    " deleted INTEGER NOT NULL DEFAULT 0, element TEXT NOT NULL, name TEXT);"
    "CREATE TABLE bodies(noteid INTEGER PRIMARY KEY, attrs BLOB, markup BLOB);"
    // Design names and aliases in lower case, so that finding one is an index lookup.
    "CREATE TABLE names(key TEXT NOT NULL, noteid INTEGER NOT NULL);"
    "CREATE INDEX names_key ON names(key, noteid);"
    "CREATE INDEX names_note ON names(noteid);"
    "CREATE INDEX notes_modified ON notes(modified);"
    "CREATE INDEX notes_element ON notes(element, deleted, name);"
    "CREATE TABLE items(id INTEGER PRIMARY KEY, noteid INTEGER NOT NULL, pos INTEGER NOT NULL,"
    " name TEXT NOT NULL, type INTEGER NOT NULL, flags INTEGER NOT NULL, value BLOB NOT NULL);"
    "CREATE INDEX items_note ON items(noteid, pos);";

STATUS FromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return NOERROR;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERR_DB_BUSY;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return ERR_NOT_NSF;
    case SQLITE_CANTOPEN:
      return ERR_NOEXIST;
    case SQLITE_NOMEM:
      return ERR_MEMORY;
    default:
      return ERR_DB_IO;
  }
}

// The status of a SQLite result; for a failed read or write the system's
// reason and the database's file are noted with it. A disk that is full
// leaves SQLite no system error to report.
STATUS FromSqliteNoting(int rc, sqlite3* db, const std::string& file) {
  const STATUS st = FromSqlite(rc);
  if (st == ERR_DB_IO || st == ERR_NOEXIST) {
    int system = db != nullptr ? sqlite3_system_errno(db) : 0;
    if ((rc & 0xFF) == SQLITE_FULL && system == 0) system = ENOSPC;
    NoteStatusCause(st, system, file);
  }
  return st;
}

// A prepared statement, finalised on every way out.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Stmt() { sqlite3_finalize(s_); }
  bool ok() const { return rc_ == SQLITE_OK; }
  int rc() const { return rc_; }
  Stmt& Bind(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); return *this; }
  Stmt& Bind(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindBlob(int i, const std::string& v) {
    // Large values are bound without a copy; the caller keeps them alive.
    sqlite3_bind_blob64(s_, i, v.data(), v.size(), SQLITE_STATIC);
    return *this;
  }
  int Step() { return rc_ = sqlite3_step(s_); }
  void Reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  int64_t Int(int c) const { return sqlite3_column_int64(s_, c); }
  sqlite3_stmt* get() const { return s_; }
  std::string Text(int c) const {
    const void* p = sqlite3_column_blob(s_, c);
    int n = sqlite3_column_bytes(s_, c);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  int rc_;
};

uint32_t RandomWord() {
  static std::mutex m;
  static std::random_device rd;
  std::lock_guard<std::mutex> lock(m);
  return rd();
}

void ReadRow(const Stmt& s, NoteRow* row, bool full) {
  row->noteID = static_cast<NOTEID>(s.Int(0));
  row->unid = s.Text(1);
  row->noteClass = static_cast<uint16_t>(s.Int(2));
  row->sequence = static_cast<uint32_t>(s.Int(3));
  row->created = s.Text(4);
  row->modified = s.Int(5);
  row->deleted = s.Int(6) != 0;
  row->element = s.Text(7);
  row->name = s.Text(8);
  if (full) {
    row->attributes = s.Text(9);
    row->markup = s.Text(10);  // from the bodies table
  }
}

constexpr const char* kRowColumns = "noteid, unid, class, sequence, created, modified, deleted, element, name";

// Stores lent by active shared transactions of this thread, by file identity
// (a path may name one file in several ways).
struct LentStore {
  dev_t device;
  ino_t inode;
  std::shared_ptr<Store> store;
  int users;
};
thread_local std::vector<LentStore> t_lentStores;

bool FileIdentity(const std::string& file, dev_t* device, ino_t* inode) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}

std::shared_ptr<Store> LentStoreOf(const std::string& file) {
  if (t_lentStores.empty()) return nullptr;
  dev_t device;
  ino_t inode;
  if (!FileIdentity(file, &device, &inode)) return nullptr;
  for (const LentStore& lent : t_lentStores)
    if (lent.device == device && lent.inode == inode) return lent.store;
  return nullptr;
}

void (*g_creationNamedHook)(const std::string&) = nullptr;

}  // namespace

void SetCreationNamedHook(void (*hook)(const std::string&)) { g_creationNamedHook = hook; }

void RemoveDeadCreations(const std::string& file) {
  namespace fs = std::filesystem;
  const fs::path target(file);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string prefix = target.filename().string() + ".new-";
  std::set<std::string> bases;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      const std::string tail(suffix);
      if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
        name.resize(name.size() - tail.size());
        break;
      }
    }
    if (name.size() == prefix.size() + 6) bases.insert(name);
  }
  for (const std::string& name : bases) {
    const std::string base = (folder / name).string();
    const int fd = ::open(base.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);  // still being built
      continue;
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((base + suffix).c_str());
    ::unlink(base.c_str());
    if (fd >= 0) ::close(fd);
  }
}

namespace {

// A new temporary file for a creation of `file`, locked for as long as the
// descriptor stays open; -1 with errno set when none can be made.
int CreateLockedTemporary(const std::string& file, std::string* tmp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    *tmp = file + ".new-XXXXXX";
    const int fd = mkstemp(tmp->data());
    if (fd < 0) return -1;
    struct stat byDescriptor {}, byName {};
    // Another creation's sweep may have taken the file before the lock.
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &byDescriptor) == 0 && ::stat(tmp->c_str(), &byName) == 0 &&
        byDescriptor.st_ino == byName.st_ino && byDescriptor.st_dev == byName.st_dev)
      return fd;
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

// True when the file is there and not empty.
bool HoldsPages(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && st.st_size > 0;
}

std::string SavepointName(int level) { return "pvl_level_" + std::to_string(level); }

// A connection that could not set up the database's shared WAL index (the
// disk was full) leaves an empty -wal and a short -shm, which SQLite keeps
// when it closes. When no other connection uses the database, one that
// holds it exclusively, with its WAL index in its own memory, removes the
// -shm and lets SQLite remove the -wal as it closes. An -wal that holds
// pages is left for SQLite's next checkpoint.
void RemoveIdleWalFiles(const std::string& file) {
  struct stat wal {};
  if (::stat((file + "-wal").c_str(), &wal) != 0 || wal.st_size != 0) return;
  sqlite3* db = nullptr;
  // The read takes the file's exclusive lock, at once or not at all: any
  // other connection holds a shared one while it has the WAL open.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
      sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK &&
      sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
    ::unlink((file + "-shm").c_str());
  sqlite3_close(db);
}

}  // namespace

std::string UpperHex(const std::string& text) {
  std::string s = text;
  for (char& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string NewUnid() {
  std::string s;
  for (int i = 0; i < 4; ++i) s += WordText(RandomWord());
  return s;
}

Store::~Store() {
  if (depth_ > 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  if (sqlite3_close_v2(db_) == SQLITE_OK) RemoveIdleWalFiles(file_);
}

STATUS Store::Exec(const char* sql) { return Status(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

STATUS Store::Status(int rc) const { return FromSqliteNoting(rc, db_, file_); }

STATUS Store::Create(const std::string& file, const std::string& title) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(file, ec)) return ERR_FILE_EXISTS;
  fs::path parent = fs::path(file).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  // Build the database under a private name beside the target, then give it
  // the target's name with link(), which never replaces an existing file.
  // Left-overs of creations that were killed go first.
  RemoveDeadCreations(file);
  std::string tmp;
  const int lock = CreateLockedTemporary(file, &tmp);
  if (lock < 0) {
    NoteStatusCause(ERR_FILE_WRITE, errno, file);
    return ERR_FILE_WRITE;
  }
  auto cleanup = [&] {
    unlink((tmp + "-wal").c_str());
    unlink((tmp + "-shm").c_str());
    unlink((tmp + "-journal").c_str());
    unlink(tmp.c_str());
    ::close(lock);
  };
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  STATUS st = FromSqliteNoting(rc, db, file);
  if (st == NOERROR) {
    std::unique_ptr<Store> s(new Store(db, tmp));
    db = nullptr;
    st = s->Exec("PRAGMA journal_mode=WAL");
    if (st == NOERROR) st = s->Exec("BEGIN");
    if (st == NOERROR) st = s->Exec(kSchema);
    TIMEDATE replica{};
    while (replica.Innards[0] == 0 && replica.Innards[1] == 0) replica = TIMEDATE{{RandomWord(), RandomWord()}};
    if (st == NOERROR) st = s->SetInfo("format", kStoreFormat);
    if (st == NOERROR) st = s->SetInfo("replica", ReplicaText(replica));
    if (st == NOERROR) st = s->SetInfo("title", title);
    if (st == NOERROR) st = s->SetInfo("created", std::to_string(NowTicks()));
    if (st == NOERROR) {
      // A new database lets everyone design it; its creator manages it.
      std::string acl;
      RecordWriter w(&acl);
      w.Begin("acl");
      w.Begin("aclentry", {{"name", "-Default-"}, {"level", "designer"}});
      w.End();
      w.Begin("aclentry", {{"name", DefaultUserName()}, {"level", "manager"}});
      w.End();
      w.End();
      st = s->SetInfo("acl", acl);
    }
    if (st == NOERROR) st = s->Exec("COMMIT");
    // Every page into the database's own file and onto the disk before it
    // takes its name: closing would checkpoint too, but a checkpoint that
    // fails there (a full disk) goes unseen, and the -wal that still holds
    // the committed pages goes with the temporary name.
    if (st == NOERROR) st = s->CheckpointWhole();
    if (st == NOERROR && ::fsync(lock) != 0) {
      NoteStatusCause(ERR_DB_IO, errno, file);
      st = ERR_DB_IO;
    }
  } else if (db) {
    sqlite3_close(db);
  }
  if (st == NOERROR && HoldsPages(tmp + "-wal")) {
    // Closing wrote to the log again; its pages must not be lost with it.
    NoteStatusCause(ERR_DB_IO, EIO, file);
    st = ERR_DB_IO;
  }
  if (st == NOERROR && link(tmp.c_str(), file.c_str()) != 0) {
    st = errno == EEXIST ? ERR_FILE_EXISTS : ERR_FILE_WRITE;
    if (st == ERR_FILE_WRITE) NoteStatusCause(st, errno, file);
  }
  if (st == NOERROR && g_creationNamedHook != nullptr) g_creationNamedHook(file);
  cleanup();
  // The file's content is on the disk already; its new name goes there too.
  if (st == NOERROR) pvl::win::SyncFolderOf(file);
  return st;
}

STATUS Store::CheckpointWhole() {
  int logFrames = -1;
  int copiedFrames = -1;
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames);
  if (rc != SQLITE_OK) return Status(rc);
  // TRUNCATE leaves an empty log once every frame is in the database.
  return logFrames == 0 ? NOERROR : ERR_DB_BUSY;
}

STATUS Store::Open(const std::string& file, std::shared_ptr<Store>* out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    NoteStatusCause(ERR_NOEXIST, ec ? ec.value() : ENOENT, file);
    return ERR_NOEXIST;
  }
  if (std::shared_ptr<Store> lent = LentStoreOf(file)) {
    *out = std::move(lent);
    return NOERROR;
  }
  // A file this process may not write (its mode, a read-only file system)
  // is refused before SQLite opens it: a read-only connection would leave
  // its -wal and -shm files behind, with the database's read-only mode.
  if (::access(file.c_str(), W_OK) != 0) {
    NoteStatusCause(ERR_DB_IO, errno, file);
    return ERR_DB_IO;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const STATUS st = FromSqliteNoting(rc, db, file);
    if (db) sqlite3_close(db);
    return st;
  }
  std::shared_ptr<Store> s(new Store(db, file));
  sqlite3_busy_timeout(db, 15000);
  sqlite3_extended_result_codes(db, 0);
  // A database that cannot be read (a full disk, an I/O error) says so; only
  // a file that is no note store database is answered as one.
  STATUS st = s->Exec("PRAGMA synchronous=NORMAL");
  // Statement journals and sorts stay in memory: the temporary folder is
  // not the database's, and its being full must not fail a write here.
  if (st == NOERROR) st = s->Exec("PRAGMA temp_store=MEMORY");
  if (st != NOERROR) return st;
  {
    Stmt format(db, "SELECT value FROM dbinfo WHERE key = 'format'");
    if (!format.ok()) return (format.rc() & 0xFF) == SQLITE_ERROR ? ERR_NOT_NSF : s->Status(format.rc());
    const int rc = format.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return s->Status(rc);
    if (rc == SQLITE_DONE || format.Text(0) != kStoreFormat) return ERR_NOT_NSF;
  }
  *out = std::move(s);
  return NOERROR;
}

STATUS Store::Begin() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // IMMEDIATE takes the write lock now, so a long import never fails half-way on a busy lock.
  STATUS st = depth_ == 0 ? Exec("BEGIN IMMEDIATE") : Exec(("SAVEPOINT " + SavepointName(depth_)).c_str());
  if (st != NOERROR) return st;
  ++depth_;
  return NOERROR;
}

STATUS Store::Commit() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (depth_ == 0) return ERR_BAD_PARAM;
  if (depth_ == 1) {
    STATUS st = Exec("COMMIT");
    if (st != NOERROR) {
      Exec("ROLLBACK");
      depth_ = 0;
      return st;
    }
  } else {
    STATUS st = Exec(("RELEASE " + SavepointName(depth_ - 1)).c_str());
    if (st != NOERROR) {
      Rollback();
      return st;
    }
  }
  --depth_;
  return NOERROR;
}

void Store::Rollback() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (depth_ == 0) return;
  if (depth_ == 1) {
    Exec("ROLLBACK");
  } else {
    const std::string name = SavepointName(depth_ - 1);
    Exec(("ROLLBACK TO " + name).c_str());
    Exec(("RELEASE " + name).c_str());
  }
  --depth_;
}

STATUS Store::PrepareCommit() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (depth_ == 0) return ERR_BAD_PARAM;
  STATUS st = Status(sqlite3_db_cacheflush(db_));
  if (st != NOERROR) return st;
  // What the commit writes besides: the pages still in use (the first one)
  // and its commit record, a few frames of the log. Their room is taken at
  // the log's end without changing its size, which SQLite reads: free space
  // alone would not do, another database's checkpoint (one closing after
  // its commit) may take it before this commit comes.
  int pageSize = 4096;
  {
    Stmt s(db_, "PRAGMA page_size");
    if (s.ok() && s.Step() == SQLITE_ROW && s.Int(0) > 0) pageSize = static_cast<int>(s.Int(0));
  }
  constexpr off_t kCommitFrames = 8;
  constexpr off_t kFrameHeader = 24;
  const int fd = ::open((file_ + "-wal").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return NOERROR;  // no log: nothing to make room in
  struct stat logFile {};
  int rc = ::fstat(fd, &logFile);
  if (rc == 0) rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, logFile.st_size, kCommitFrames * (pageSize + kFrameHeader));
  const int error = rc == 0 ? 0 : errno;
  ::close(fd);
  // A file system that cannot reserve room is left to the commit itself.
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
    NoteStatusCause(ERR_DB_IO, error, file_);
    return ERR_DB_IO;
  }
  return NOERROR;
}

SharedTransaction::~SharedTransaction() { Rollback(); }

STATUS SharedTransaction::Begin(const std::shared_ptr<Store>& store) {
  if (store_ || !store) return ERR_BAD_PARAM;
  dev_t device;
  ino_t inode;
  if (!FileIdentity(store->file(), &device, &inode)) return ERR_NOEXIST;
  STATUS st = store->Begin();
  if (st != NOERROR) return st;
  store_ = store;
  for (LentStore& lent : t_lentStores) {
    if (lent.store == store) {
      ++lent.users;
      return NOERROR;
    }
  }
  t_lentStores.push_back(LentStore{device, inode, store, 1});
  return NOERROR;
}

STATUS SharedTransaction::Commit() {
  if (!store_) return ERR_BAD_PARAM;
  STATUS st = store_->Commit();
  Unlend();
  return st;
}

STATUS SharedTransaction::PrepareCommit() { return store_ ? store_->PrepareCommit() : ERR_BAD_PARAM; }

void SharedTransaction::Rollback() {
  if (!store_) return;
  store_->Rollback();
  Unlend();
}

void SharedTransaction::Unlend() {
  for (auto it = t_lentStores.begin(); it != t_lentStores.end(); ++it) {
    if (it->store == store_) {
      if (--it->users == 0) t_lentStores.erase(it);
      break;
    }
  }
  store_.reset();
}

std::string Store::GetInfo(const std::string& key, const std::string& fallback) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Stmt s(db_, "SELECT value FROM dbinfo WHERE key = ?1");
  if (!s.ok()) return fallback;
  s.Bind(1, key);
  return s.Step() == SQLITE_ROW ? s.Text(0) : fallback;
}

STATUS Store::SetInfo(const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Stmt s(db_, "INSERT INTO dbinfo(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!s.ok()) return Status(s.rc());
  s.Bind(1, key).BindBlob(2, value);
  return Status(s.Step());
}

std::vector<std::pair<std::string, std::string>> Store::InfoWithPrefix(const std::string& prefix) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<std::pair<std::string, std::string>> out;
  Stmt s(db_, "SELECT key, value FROM dbinfo WHERE substr(key, 1, length(?1)) = ?1 ORDER BY key");
  if (!s.ok()) return out;
  s.Bind(1, prefix);
  while (s.Step() == SQLITE_ROW) out.emplace_back(s.Text(0), s.Text(1));
  return out;
}

TIMEDATE Store::ReplicaID() {
  TIMEDATE id{};
  ParseReplica(GetInfo("replica"), &id);
  return id;
}

STATUS Store::SetReplicaID(const TIMEDATE& id) { return SetInfo("replica", ReplicaText(id)); }

STATUS Store::LoadNote(NOTEID id, NoteRow* row, ItemList* items) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  {
    Stmt s(db_, "SELECT notes.noteid, unid, class, sequence, created, modified, deleted, element, name, attrs, markup"
                " FROM notes LEFT JOIN bodies ON bodies.noteid = notes.noteid WHERE notes.noteid = ?1");
    if (!s.ok()) return Status(s.rc());
    s.Bind(1, id);
    int rc = s.Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? ERR_NOTE_NOT_FOUND : Status(rc);
    ReadRow(s, row, true);
  }
  if (!items) return NOERROR;
  items->clear();
  Stmt s(db_, "SELECT name, type, flags, value FROM items WHERE noteid = ?1 ORDER BY pos");
  if (!s.ok()) return Status(s.rc());
  s.Bind(1, id);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    auto item = std::make_shared<ItemData>();
    item->name = s.Text(0);
    item->type = static_cast<uint16_t>(s.Int(1));
    item->flags = static_cast<uint32_t>(s.Int(2));
    item->value = s.Text(3);
    items->push_back(std::move(item));
  }
  return Status(rc);
}

STATUS Store::FindUnid(const std::string& unid, NoteRow* row) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Stmt s(db_, "SELECT noteid FROM notes WHERE unid = ?1");
  if (!s.ok()) return Status(s.rc());
  s.Bind(1, UpperHex(unid));
  int rc = s.Step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? ERR_NOTE_NOT_FOUND : Status(rc);
  NOTEID id = static_cast<NOTEID>(s.Int(0));
  return LoadNote(id, row, nullptr);
}

namespace {
// Item values from this size on are written into their pages in place.
constexpr size_t kWrittenInPlaceFrom = size_t{1} << 20;
}  // namespace

STATUS Store::WriteItems(NOTEID id, const ItemList& items) {
  {
    Stmt del(db_, "DELETE FROM items WHERE noteid = ?1");
    if (!del.ok()) return Status(del.rc());
    del.Bind(1, id);
    if (del.Step() != SQLITE_DONE) return Status(del.rc());
  }
  Stmt ins(db_, "INSERT INTO items(noteid, pos, name, type, flags, value) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  if (!ins.ok()) return Status(ins.rc());
  int pos = 0;
  for (const auto& item : items) {
    ins.Reset();
    ins.Bind(1, id).Bind(2, pos++).Bind(3, item->name).Bind(4, item->type).Bind(5, item->flags);
    // A large value (a picture) is written straight into its pages: bound
    // whole, it would first be copied into one record of its full size.
    const bool large = item->value.size() >= kWrittenInPlaceFrom;
    if (large)
      sqlite3_bind_zeroblob64(ins.get(), 6, item->value.size());
    else
      ins.BindBlob(6, item->value);
    if (ins.Step() != SQLITE_DONE) return Status(ins.rc());
    if (large) {
      sqlite3_blob* blob = nullptr;
      int rc = sqlite3_blob_open(db_, "main", "items", "value", sqlite3_last_insert_rowid(db_), 1, &blob);
      if (rc == SQLITE_OK) rc = sqlite3_blob_write(blob, item->value.data(), static_cast<int>(item->value.size()), 0);
      const int closed = sqlite3_blob_close(blob);
      if (rc == SQLITE_OK) rc = closed;
      if (rc != SQLITE_OK) return Status(rc);
    }
  }
  return NOERROR;
}

STATUS Store::SaveNote(NoteRow* row, const ItemList& items) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  STATUS st = Begin();
  if (st != NOERROR) return st;
  NoteRow saved = *row;
  auto fail = [&](STATUS s) {
    Rollback();
    *row = saved;
    return s;
  };
  int64_t now = NowTicks();
  if (row->noteID == 0) {
    Stmt s(db_, "SELECT COALESCE(MAX(noteid), 0) FROM notes");
    if (s.Step() != SQLITE_ROW) return fail(Status(s.rc()));
    NOTEID last = static_cast<NOTEID>(s.Int(0));
    row->noteID = last < kFirstNoteID ? kFirstNoteID : last + kNoteIDStep;
    if (row->unid.empty()) row->unid = NewUnid();
    row->unid = UpperHex(row->unid);
    if (row->created.empty()) row->created = TicksToDxl(now);
    row->sequence = 1;
    row->modified = now;
    Stmt ins(db_,
             "INSERT INTO notes(noteid, unid, class, sequence, created, modified, deleted, element, name)"
             " VALUES(?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8)");
    ins.Bind(1, row->noteID).Bind(2, row->unid).Bind(3, row->noteClass).Bind(4, row->sequence).Bind(5, row->created);
    ins.Bind(6, row->modified).Bind(7, row->element).Bind(8, row->name);
    int rc = ins.Step();
    if (rc != SQLITE_DONE) return fail((rc & 0xFF) == SQLITE_CONSTRAINT ? ERR_UNID_EXISTS : Status(rc));
  } else {
    // Modification times only move forward, so "changed since" scans never miss a save.
    Stmt cur(db_, "SELECT modified, sequence FROM notes WHERE noteid = ?1");
    cur.Bind(1, row->noteID);
    if (cur.Step() != SQLITE_ROW) return fail(ERR_NOTE_NOT_FOUND);
    row->modified = now > cur.Int(0) ? now : cur.Int(0) + 1;
    row->sequence = static_cast<uint32_t>(cur.Int(1)) + 1;
    Stmt up(db_,
            "UPDATE notes SET class = ?2, sequence = ?3, created = ?4, modified = ?5, deleted = 0, element = ?6,"
            " name = ?7, unid = ?8 WHERE noteid = ?1");
    up.Bind(1, row->noteID).Bind(2, row->noteClass).Bind(3, row->sequence).Bind(4, row->created).Bind(5, row->modified);
    up.Bind(6, row->element).Bind(7, row->name).Bind(8, UpperHex(row->unid));
    int rc = up.Step();
    if (rc != SQLITE_DONE) return fail((rc & 0xFF) == SQLITE_CONSTRAINT ? ERR_UNID_EXISTS : Status(rc));
  }
  row->deleted = false;
  {
    Stmt body(db_, "INSERT OR REPLACE INTO bodies(noteid, attrs, markup) VALUES(?1, ?2, ?3)");
    body.Bind(1, row->noteID).BindBlob(2, row->attributes).BindBlob(3, row->markup);
    if (body.Step() != SQLITE_DONE) return fail(Status(body.rc()));
  }
  st = WriteItems(row->noteID, items);
  if (st == NOERROR) st = WriteNames(row->noteID, row->name, row->noteClass != NOTE_CLASS_DOCUMENT);
  if (st != NOERROR) return fail(st);
  st = Commit();
  if (st != NOERROR) *row = saved;
  return st;
}

STATUS Store::DeleteNote(NOTEID id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  STATUS st = Begin();
  if (st != NOERROR) return st;
  Stmt cur(db_, "SELECT modified FROM notes WHERE noteid = ?1 AND deleted = 0");
  cur.Bind(1, id);
  if (cur.Step() != SQLITE_ROW) {
    Rollback();
    return ERR_NOTE_NOT_FOUND;
  }
  int64_t now = NowTicks();
  if (now <= cur.Int(0)) now = cur.Int(0) + 1;
  Stmt up(db_, "UPDATE notes SET deleted = 1, modified = ?2, sequence = sequence + 1 WHERE noteid = ?1");
  up.Bind(1, id).Bind(2, now);
  Stmt del(db_, "DELETE FROM items WHERE noteid = ?1");
  del.Bind(1, id);
  Stmt body(db_, "DELETE FROM bodies WHERE noteid = ?1");
  body.Bind(1, id);
  if (up.Step() != SQLITE_DONE || del.Step() != SQLITE_DONE || body.Step() != SQLITE_DONE ||
      WriteNames(id, "", false) != NOERROR) {
    Rollback();
    return ERR_DB_IO;
  }
  return Commit();
}

STATUS Store::ListNotes(uint16_t classMask, int64_t since, bool withStubs, std::vector<NoteRow>* rows) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  rows->clear();
  Stmt s(db_, (std::string("SELECT ") + kRowColumns +
               " FROM notes WHERE (class & ?1) != 0 AND modified > ?2 AND (deleted = 0 OR ?3) ORDER BY noteid")
                  .c_str());
  if (!s.ok()) return Status(s.rc());
  s.Bind(1, classMask).Bind(2, since).Bind(3, withStubs ? 1 : 0);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    NoteRow row;
    ReadRow(s, &row, false);
    rows->push_back(std::move(row));
  }
  return Status(rc);
}

STATUS Store::ListElement(const std::string& element, std::vector<std::pair<NOTEID, std::string>>* notes) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  notes->clear();
  Stmt s(db_, "SELECT noteid, name FROM notes WHERE element = ?1 AND deleted = 0 ORDER BY noteid");
  if (!s.ok()) return Status(s.rc());
  s.Bind(1, element);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) notes->emplace_back(static_cast<NOTEID>(s.Int(0)), s.Text(1));
  return Status(rc);
}

// A name as it is looked up: trimmed of blanks, ASCII letters in lower case.
// Local: platform/ cannot call common/'s TrimChar and ToLowerAscii.
static std::string NameKey(const std::string& name) {
  size_t b = name.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  std::string key = name.substr(b, name.find_last_not_of(' ') - b + 1);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

STATUS Store::WriteNames(NOTEID id, const std::string& names, bool indexEmpty) {
  Stmt del(db_, "DELETE FROM names WHERE noteid = ?1");
  del.Bind(1, id);
  if (del.Step() != SQLITE_DONE) return Status(del.rc());
  Stmt ins(db_, "INSERT INTO names(key, noteid) VALUES(?1, ?2)");
  // Design notes are found by name even when the name is empty (a view
  // without a name); documents only when they have one (profiles).
  if (names.empty() && indexEmpty) {
    ins.Bind(1, std::string()).Bind(2, id);
    return ins.Step() == SQLITE_DONE ? NOERROR : Status(ins.rc());
  }
  size_t start = 0;
  while (!names.empty() && start <= names.size()) {
    size_t bar = names.find('|', start);
    if (bar == std::string::npos) bar = names.size();
    std::string key = NameKey(names.substr(start, bar - start));
    ins.Reset();
    ins.Bind(1, key).Bind(2, id);
    if (ins.Step() != SQLITE_DONE) return Status(ins.rc());
    start = bar + 1;
  }
  return NOERROR;
}

STATUS Store::FindDesign(const std::string& element, const std::string& name, uint16_t classMask, NOTEID* id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  *id = 0;
  Stmt s(db_,
         "SELECT notes.noteid, notes.element FROM names JOIN notes ON notes.noteid = names.noteid"
         " WHERE names.key = ?1 AND notes.deleted = 0 AND (notes.class & ?2) != 0 ORDER BY notes.noteid");
  if (!s.ok()) return Status(s.rc());
  s.Bind(1, NameKey(name)).Bind(2, classMask);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    if (!element.empty() && s.Text(1) != element) continue;
    *id = static_cast<NOTEID>(s.Int(0));
    return NOERROR;
  }
  return rc == SQLITE_DONE ? ERR_DESIGN_NOT_FOUND : Status(rc);
}

}  // namespace pvl::notes
