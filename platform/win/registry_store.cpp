/*
 * Keeps a Windows-style registry in SQLite files, one per hive, and hands out handles that name
 * keys by their case-folded path. Each call first resolves its handle to a KeyRef under g_mutex,
 * which also guards the cache of open store files and the handle table. It then takes that store's
 * own mutex and, for writes, a WriteTransaction, checks that the key still exists, and runs its
 * statements. Names are matched through FoldNameCase, while stored paths and value names keep the
 * case they were created with. Sub-keys are found by a byte range on the folded path, not by a
 * parent column.
 */
#include "platform/win/registry_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace pvl::win {
namespace {

// ---------------------------------------------------------------------------
// Case folding

// Made once and freed when the library is unloaded: callers load and unload
// the engine library repeatedly in one process.
class Utf8LocaleHolder {
 public:
  // newlocale returns null when "C.UTF-8" is not available; FoldNameCase then upper-cases ASCII
  // only and re-encodes other characters unchanged.
  Utf8LocaleHolder() : loc_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {}
  ~Utf8LocaleHolder() {
    if (loc_) freelocale(loc_);
  }
  Utf8LocaleHolder(const Utf8LocaleHolder&) = delete;
  Utf8LocaleHolder& operator=(const Utf8LocaleHolder&) = delete;
  locale_t get() const { return loc_; }

 private:
  locale_t loc_;
};

locale_t Utf8Locale() {
  // C++ initializes a function-local static once even when several threads make the first call
  // together.
  static const Utf8LocaleHolder holder;
  return holder.get();
}

// Encodes one code point as 1 to 4 bytes; e.g. U+00E9 is below 0x800, giving 0xC0|(0xE9>>6) = 0xC3
// and 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one well-formed UTF-8 sequence at text[i]; returns its length or 0.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t* cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  unsigned char b0 = b(0);
  // Lead bytes below 0xC2 are continuation bytes or overlong two-byte leads, and leads from 0xF5
  // up would exceed U+10FFFF, so both give 0.
  size_t len = b0 < 0xC2 ? 0 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : b0 < 0xF5 ? 4 : 0;
  // A sequence cut off by the end of the text is refused here, before any byte past the end is
  // read.
  if (len == 0 || i + len > text.size()) return 0;
  // 0x7F >> len keeps the payload bits of the lead byte: 5 for len 2 (0x1F), 4 for len 3, 3 for
  // len 4.
  char32_t v = b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(k) & 0x3F);
  }
  static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin is indexed by length and refuses overlong forms (E0 80 80 decodes to 0, below 0x800),
  // values above U+10FFFF and UTF-16 surrogates.
  if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

// ---------------------------------------------------------------------------
// One hive file

class Statement {
 public:
  // A statement that fails to prepare leaves stmt_ null; Step then returns SQLITE_ERROR, so
  // callers that check Step see the failure, and finalizing null does nothing.
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int i, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as FoldNameCase(name) may
    // be destroyed before Step runs.
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int i, const void* data, size_t size) {
    // A zero-length blob must still be a blob, not NULL.
    static const char kEmpty = 0;
    // Binding a null pointer would give SQL NULL, which the NOT NULL data column refuses, so an
    // empty value would fail to store.
    sqlite3_bind_blob(stmt_, i, size ? data : &kEmpty, static_cast<int>(size), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindInt(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  std::string Text(int col) {
    // The text is fetched before its byte count, so the count describes the text as returned; a
    // NULL column gives an empty string.
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }
  std::string Blob(int col) {
    // A zero-length blob comes back as a null pointer, which gives an empty string as well.
    const void* p = sqlite3_column_blob(stmt_, col);
    return p ? std::string(static_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }
  int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Keys are stored by their full path below the hive root: "fold" is the
// upper-cased path used for every lookup, "path" keeps the case the key was
// created with. The hive root itself has no row; it always exists.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_keys("
    "  fold TEXT PRIMARY KEY, path TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS reg_values("
    "  key_fold TEXT NOT NULL, fold TEXT NOT NULL, name TEXT NOT NULL,"
    "  type INTEGER NOT NULL, data BLOB NOT NULL,"
    "  PRIMARY KEY(key_fold, fold)) WITHOUT ROWID;";

// One open SQLite file, shared through shared_ptr by the store cache and every KeyRef.
// SQLITE_OPEN_FULLMUTEX serializes single calls only; mutex_ is what keeps this process's
// check-then-write sequences on db_ from interleaving.
class HiveStore {
 public:
  ~HiveStore() { sqlite3_close_v2(db_); }

  static std::shared_ptr<HiveStore> Open(const std::string& file) {
    // The constructor is private, so the store is built with new rather than make_shared.
    auto store = std::shared_ptr<HiveStore>(new HiveStore);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    // On failure the store is destroyed here, and its destructor closes whatever handle
    // sqlite3_open_v2 left in db_.
    if (sqlite3_open_v2(file.c_str(), &store->db_, flags, nullptr) != SQLITE_OK) return nullptr;
    // Writers of other processes hold the file only for one short
    // transaction; waiting for them is always right.
    sqlite3_busy_timeout(store->db_, 60000);
    ::chmod(file.c_str(), 0600);
    {
      // The probe must be finished before the write below: a statement left
      // open keeps its read lock, and two processes creating the hive at once
      // would then wait on each other, which SQLite reports as busy at once.
      Statement probe(store->db_,
                      "SELECT count(*) FROM sqlite_master WHERE name IN ('reg_keys','reg_values')");
      // When both tables exist, opening needs no write lock at all.
      if (probe.Step() == SQLITE_ROW && probe.Int(0) == 2) return store;
    }
    // BEGIN IMMEDIATE takes the write lock first. A process that loses a creation race waits
    // through the busy timeout, then finds the tables present, and IF NOT EXISTS makes the schema
    // a no-op.
    if (!store->Exec("BEGIN IMMEDIATE")) return nullptr;
    // A failed schema statement or COMMIT is undone so the file is not left in an open
    // transaction.
    if (!store->Exec(kSchema) || !store->Exec("COMMIT")) {
      store->Exec("ROLLBACK");
      return nullptr;
    }
    return store;
  }

  sqlite3* db() { return db_; }
  std::mutex& mutex() { return mutex_; }

  bool Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  // The stored path of a key, or nullopt when it does not exist. The root
  // (fold "") always exists.
  std::optional<std::string> FindKey(const std::string& fold) {
    // The root has no row, so it is reported with an empty path.
    if (fold.empty()) return std::string();
    Statement st(db_, "SELECT path FROM reg_keys WHERE fold = ?1");
    st.Bind(1, fold);
    if (st.Step() == SQLITE_ROW) return st.Text(0);
    return std::nullopt;
  }

 private:
  HiveStore() = default;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

// A write transaction that rolls back unless committed.
class WriteTransaction {
 public:
  // began_ is false when BEGIN fails, for example when the busy timeout runs out; callers then
  // return kRegBadDatabase. Callers declare this after their store lock, so it is destroyed, and
  // rolls back, before the lock is released.
  explicit WriteTransaction(HiveStore& store) : store_(store) {
    began_ = store_.Exec("BEGIN IMMEDIATE");
  }
  ~WriteTransaction() {
    if (began_ && !done_) store_.Exec("ROLLBACK");
  }
  bool began() const { return began_; }
  bool Commit() {
    // A COMMIT that fails leaves done_ false, so the destructor still issues ROLLBACK.
    done_ = store_.Exec("COMMIT");
    return done_;
  }

 private:
  HiveStore& store_;
  bool began_ = false;
  bool done_ = false;
};

// ---------------------------------------------------------------------------
// Stores and handles

struct KeyRef {
  // Bound when the key is resolved; later lookups through a handle reuse it and do not resolve the
  // folder again.
  std::shared_ptr<HiveStore> store;
  std::string hive;  // "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE"
  std::string fold;  // "" for the hive root
  std::string path;  // stored case; "" for the hive root
};

// A store mutex may be held while g_mutex is taken (RegCreateKeyEx calls NewHandle under it),
// never the other way round.
std::mutex g_mutex;  // guards the two maps below
// Keyed by full file path; entries are only ever added, so a hive file once opened stays open.
std::map<std::string, std::shared_ptr<HiveStore>> g_stores;
std::unordered_map<uintptr_t, KeyRef> g_handles;
// Handle ids only count up, so the id of a closed handle is not handed out again and later use of
// it gets kRegInvalidHandle.
uintptr_t g_nextHandle = 0x10000;

// Anything but the two predefined roots gives nullptr, which callers read as a handle from
// NewHandle.
const char* HiveName(HKEY root) {
  if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  return nullptr;
}

std::string HomeDirectory() {
  // Tries $HOME first, then the password entry of the real user id, and falls back to "/tmp".
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// Creates every missing folder of path; new folders are private (0700).
bool MakeDirectories(const std::string& path) {
  struct stat st;
  // An existing name succeeds only when it is a folder. Parents are made first: for "/a/b/c" with
  // only "/a" present, the recursion makes "/a/b" and then "/a/b/c". slash > 0 stops before asking
  // for the empty parent of "/a".
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) {
    return false;
  }
  // EEXIST counts as success because another process may create the folder between stat and mkdir.
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::shared_ptr<HiveStore> StoreFor(const std::string& file) {
  // g_mutex held by the caller.
  auto it = g_stores.find(file);
  if (it != g_stores.end()) return it->second;
  size_t slash = file.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(file.substr(0, slash))) {
    return nullptr;
  }
  auto store = HiveStore::Open(file);
  // Failed opens are not cached, so a later call tries again.
  if (store) g_stores.emplace(file, store);
  return store;
}

// Resolves a handle (predefined root or opened key) to its key.
int32_t Resolve(HKEY key, KeyRef* out) {
  std::lock_guard lock(g_mutex);
  if (const char* hive = HiveName(key)) {
    // The hive file is worked out from the environment on every call, so a root handle follows a
    // changed PICTAVEL_REGISTRY_DIR; a new path gets its own cache entry.
    auto store = StoreFor(RegistryHiveFile(key));
    if (!store) return kRegBadDatabase;
    *out = KeyRef{std::move(store), hive, "", ""};
    return kRegSuccess;
  }
  auto it = g_handles.find(reinterpret_cast<uintptr_t>(key));
  if (it == g_handles.end()) return kRegInvalidHandle;
  *out = it->second;
  return kRegSuccess;
}

HKEY NewHandle(KeyRef ref) {
  std::lock_guard lock(g_mutex);
  uintptr_t id = g_nextHandle++;
  g_handles.emplace(id, std::move(ref));
  return reinterpret_cast<HKEY>(id);
}

// Empty pieces are dropped: "\\A\\\\B\\" gives {"A", "B"}, and "" gives no pieces, meaning the
// base key itself.
std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinKey(const std::string& base, const std::string& part) {
  return base.empty() ? part : base + "\\" + part;
}

// Checks that the key a handle refers to still exists (store lock held).
int32_t CheckExists(KeyRef& ref) {
  // Returns 0 on success so callers can write if (int32_t rc = ...). A handle whose key was
  // deleted after it was opened gets kRegKeyDeleted; the root always passes.
  return ref.store->FindKey(ref.fold) ? kRegSuccess : kRegKeyDeleted;
}

// Sub-keys of a key: every fold in [F\, F]) (']' follows '\' in byte order).
// The root's sub-keys are every stored key.
std::string SubKeyRange(const std::string& fold) {
  // SQLite's || binds tighter than the comparisons, so this reads fold >= (?1 || '\') AND fold <
  // (?1 || ']'). For fold "A\B", "A\B\C" and deeper keys fall inside, while "A\B" itself and
  // "A\BC" ('C' sorts below '\') fall outside. The root form has no parameter.
  return fold.empty() ? std::string("fold <> ''")
                      : std::string("fold >= ?1 || '\\' AND fold < ?1 || ']'");
}

// Reads one value of an existing key.
int32_t GetValue(KeyRef& ref, std::string_view name, std::optional<RegValue>* value) {
  // The lock covers both the existence check and the read, so a delete from another thread of this
  // process cannot slip between them.
  std::lock_guard lock(ref.store->mutex());
  if (int32_t rc = CheckExists(ref)) return rc;
  Statement st(ref.store->db(),
               "SELECT name, type, data FROM reg_values WHERE key_fold = ?1 AND fold = ?2");
  // The value named "" folds to "" and is the key's default value.
  st.Bind(1, ref.fold).Bind(2, FoldNameCase(name));
  if (st.Step() != SQLITE_ROW) return kRegNotFound;
  *value = RegValue{st.Text(0), static_cast<uint32_t>(st.Int(1)), st.Blob(2)};
  return kRegSuccess;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string FoldNameCase(std::string_view text) {
  // ASCII is upper-cased directly, other well-formed UTF-8 goes through towupper_l one code point
  // at a time, and bytes that do not decode are copied one by one. For example "é" (C3 A9) becomes
  // U+00C9, which is encoded as C3 89.
  std::string out;
  out.reserve(text.size());
  locale_t loc = Utf8Locale();
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // ASCII never depends on the locale, so ASCII names still match when C.UTF-8 is missing.
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    size_t len = DecodeUtf8(text, i, &cp);
    if (len == 0) {
      // A byte that does not decode is kept as it is, so names that differ only in such bytes stay
      // distinct.
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (loc) cp = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc));
    AppendUtf8(out, cp);
    i += len;
  }
  return out;
}

std::string RegistryDirectory() {
  // The override wins; XDG_CONFIG_HOME is used only when it is an absolute path, otherwise the
  // home folder's .config is used.
  if (const char* dir = std::getenv("PICTAVEL_REGISTRY_DIR"); dir && *dir) return dir;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else {
    config = HomeDirectory() + "/.config";
  }
  return config + "/pictavel/registry";
}

std::string RegistryHiveFile(HKEY root) {
  const char* hive = HiveName(root);
  // Handles other than the two roots have no file of their own; Resolve never asks for one,
  // because it checks HiveName first.
  if (!hive) return "";
  return RegistryDirectory() + "/" + hive + ".sqlite";
}

// access is ignored. The base is checked as well, so opening below a deleted key gives
// kRegKeyDeleted rather than kRegNotFound. An empty subKey leaves fold as base.fold and gives a
// new handle to the same key.
int32_t RegOpenKeyEx(HKEY root, std::string_view subKey, uint32_t /*access*/, HKEY* result) {
  if (!result) return kRegInvalidParameter;
  *result = nullptr;
  KeyRef base;
  if (int32_t rc = Resolve(root, &base)) return rc;
  std::string fold = base.fold;
  // With base fold "SOFTWARE" and subKey "App\\Settings", fold becomes "SOFTWARE\\APP\\SETTINGS".
  for (const std::string& part : SplitKeyPath(subKey)) fold = JoinKey(fold, FoldNameCase(part));
  std::optional<std::string> path;
  {
    std::lock_guard lock(base.store->mutex());
    if (int32_t rc = CheckExists(base)) return rc;
    path = base.store->FindKey(fold);
  }
  if (!path) return kRegNotFound;
  *result = NewHandle(KeyRef{base.store, base.hive, fold, *path});
  return kRegSuccess;
}

// options and access are ignored. Each piece either reuses an existing key's stored path or is
// inserted, so new pieces extend the existing case: with "Software" stored, "SOFTWARE\\New" gives
// path "Software\\New".
int32_t RegCreateKeyEx(HKEY root, std::string_view subKey, uint32_t /*options*/,
                       uint32_t /*access*/, HKEY* result, bool* created) {
  if (!result) return kRegInvalidParameter;
  *result = nullptr;
  if (created) *created = false;
  KeyRef base;
  if (int32_t rc = Resolve(root, &base)) return rc;
  HiveStore& store = *base.store;
  std::lock_guard lock(store.mutex());
  WriteTransaction tx(store);
  if (!tx.began()) return kRegBadDatabase;
  if (int32_t rc = CheckExists(base)) return rc;
  std::string fold = base.fold, path = base.path;
  // Only the last piece decides; an empty subKey or an already existing final key leaves it false.
  bool madeLast = false;
  for (const std::string& part : SplitKeyPath(subKey)) {
    fold = JoinKey(fold, FoldNameCase(part));
    if (auto existing = store.FindKey(fold)) {
      path = *existing;
      madeLast = false;
      continue;
    }
    path = JoinKey(path, part);
    Statement ins(store.db(), "INSERT INTO reg_keys(fold, path) VALUES(?1, ?2)");
    ins.Bind(1, fold).Bind(2, path);
    // Returning here destroys tx, which rolls back the keys inserted earlier in this loop, so no
    // partial path is left behind.
    if (ins.Step() != SQLITE_DONE) return kRegBadDatabase;
    madeLast = true;
  }
  if (!tx.Commit()) return kRegBadDatabase;
  // *created is set only after the commit succeeds.
  if (created) *created = madeLast;
  *result = NewHandle(KeyRef{base.store, base.hive, fold, path});
  return kRegSuccess;
}

int32_t RegCloseKey(HKEY key) {
  // Root handles are never in g_handles, so closing one is a successful no-op.
  if (HiveName(key)) return kRegSuccess;
  std::lock_guard lock(g_mutex);
  return g_handles.erase(reinterpret_cast<uintptr_t>(key)) ? kRegSuccess : kRegInvalidHandle;
}

std::optional<RegValue> RegGetValue(HKEY key, std::string_view name) {
  KeyRef ref;
  std::optional<RegValue> value;
  // Every failure, including a missing key or a bad handle, collapses into nullopt.
  if (Resolve(key, &ref) || GetValue(ref, name, &value)) return std::nullopt;
  return value;
}

int32_t RegQueryValueEx(HKEY key, std::string_view name, uint32_t* type, uint8_t* data,
                        uint32_t* size) {
  // A buffer without a size to check it against is refused.
  if (data && !size) return kRegInvalidParameter;
  KeyRef ref;
  if (int32_t rc = Resolve(key, &ref)) return rc;
  std::optional<RegValue> value;
  if (int32_t rc = GetValue(ref, name, &value)) return rc;
  if (type) *type = value->type;
  uint32_t needed = static_cast<uint32_t>(value->data.size());
  // Without size only the type is reported.
  if (!size) return kRegSuccess;
  if (!data) {
    *size = needed;
    return kRegSuccess;
  }
  // Example: a 10-byte value and *size 4 give *size 10 and kRegMoreData, and the buffer is left
  // untouched.
  if (*size < needed) {
    *size = needed;
    return kRegMoreData;
  }
  if (needed) std::memcpy(data, value->data.data(), needed);
  *size = needed;
  return kRegSuccess;
}

int32_t RegSetValueEx(HKEY key, std::string_view name, uint32_t type, const void* data,
                      uint32_t size) {
  // Null data with size 0 is allowed and stores an empty blob.
  if (!data && size) return kRegInvalidParameter;
  KeyRef ref;
  if (int32_t rc = Resolve(key, &ref)) return rc;
  HiveStore& store = *ref.store;
  std::lock_guard lock(store.mutex());
  WriteTransaction tx(store);
  if (!tx.began()) return kRegBadDatabase;
  if (int32_t rc = CheckExists(ref)) return rc;
  // An existing value keeps the case of its name, as on Windows.
  Statement st(store.db(),
               "INSERT INTO reg_values(key_fold, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
               " ON CONFLICT(key_fold, fold) DO UPDATE SET type = excluded.type,"
               " data = excluded.data");
  st.Bind(1, ref.fold).Bind(2, FoldNameCase(name)).Bind(3, name).BindInt(4, type);
  st.BindBlob(5, data, size);
  // The upsert is one statement, so a reader never sees the type changed without the data.
  if (st.Step() != SQLITE_DONE) return kRegBadDatabase;
  return tx.Commit() ? kRegSuccess : kRegBadDatabase;
}

int32_t RegDeleteValue(HKEY key, std::string_view name) {
  KeyRef ref;
  if (int32_t rc = Resolve(key, &ref)) return rc;
  HiveStore& store = *ref.store;
  std::lock_guard lock(store.mutex());
  WriteTransaction tx(store);
  if (!tx.began()) return kRegBadDatabase;
  if (int32_t rc = CheckExists(ref)) return rc;
  Statement st(store.db(), "DELETE FROM reg_values WHERE key_fold = ?1 AND fold = ?2");
  st.Bind(1, ref.fold).Bind(2, FoldNameCase(name));
  if (st.Step() != SQLITE_DONE) return kRegBadDatabase;
  // sqlite3_changes counts the rows of the last statement on this connection, so it must be read
  // before anything else runs; when nothing was deleted the transaction rolls back.
  if (sqlite3_changes(store.db()) == 0) return kRegNotFound;
  return tx.Commit() ? kRegSuccess : kRegBadDatabase;
}

namespace {

// Deletes root\subKey; with wholeTree its sub-keys go too, otherwise they
// make the call fail. With wholeTree an empty path empties the key named by
// root (values and sub-keys) but keeps the key itself.
int32_t DeleteKeyImpl(HKEY root, std::string_view subKey, bool wholeTree) {
  KeyRef base;
  if (int32_t rc = Resolve(root, &base)) return rc;
  std::vector<std::string> parts = SplitKeyPath(subKey);
  std::string fold = base.fold;
  for (const std::string& part : parts) fold = JoinKey(fold, FoldNameCase(part));
  // RegDeleteTree with an empty path is the one case that keeps the named key; on a hive root it
  // empties the whole hive.
  bool keepKey = wholeTree && parts.empty();
  if (fold.empty() && !keepKey) return kRegAccessDenied;  // a hive root stays
  HiveStore& store = *base.store;
  std::lock_guard lock(store.mutex());
  WriteTransaction tx(store);
  if (!tx.began()) return kRegBadDatabase;
  // A missing target under a base that was itself deleted reports kRegKeyDeleted rather than
  // kRegNotFound.
  if (!store.FindKey(fold)) return CheckExists(base) ? kRegKeyDeleted : kRegNotFound;
  std::string below = SubKeyRange(fold);
  if (!wholeTree) {
    // RegDeleteKey only needs to know whether any key lies below.
    Statement sub(store.db(), ("SELECT 1 FROM reg_keys WHERE " + below + " LIMIT 1").c_str());
    sub.Bind(1, fold);
    if (sub.Step() == SQLITE_ROW) return kRegAccessDenied;
  }
  std::string values, keys;
  // On the root, every row of both tables goes.
  if (fold.empty()) {
    values = "DELETE FROM reg_values";
    keys = "DELETE FROM reg_keys";
  } else {
    // With a tree delete, values of every key below go as well, matched by the same range as
    // SubKeyRange.
    std::string valuesBelow = "key_fold >= ?1 || '\\' AND key_fold < ?1 || ']'";
    values = "DELETE FROM reg_values WHERE key_fold = ?1" +
             (wholeTree ? " OR (" + valuesBelow + ")" : std::string());
    // keepKey removes only the keys below, a tree delete removes the key and everything below it,
    // and a plain delete removes the key alone.
    keys = keepKey   ? "DELETE FROM reg_keys WHERE " + below
           : wholeTree ? "DELETE FROM reg_keys WHERE fold = ?1 OR (" + below + ")"
                       : std::string("DELETE FROM reg_keys WHERE fold = ?1");
  }
  // Values and keys are deleted in one transaction, so a failure of either leaves both tables as
  // they were.
  for (const std::string& sql : {values, keys}) {
    Statement st(store.db(), sql.c_str());
    // The root statements have no parameter to bind.
    if (!fold.empty()) st.Bind(1, fold);
    if (st.Step() != SQLITE_DONE) return kRegBadDatabase;
  }
  return tx.Commit() ? kRegSuccess : kRegBadDatabase;
}

}  // namespace

int32_t RegDeleteKey(HKEY root, std::string_view subKey) {
  return DeleteKeyImpl(root, subKey, false);
}

int32_t RegDeleteTree(HKEY root, std::string_view subKey) {
  return DeleteKeyImpl(root, subKey, true);
}

int32_t RegEnumKey(HKEY key, uint32_t index, std::string* name) {
  KeyRef ref;
  if (int32_t rc = Resolve(key, &ref)) return rc;
  std::lock_guard lock(ref.store->mutex());
  if (int32_t rc = CheckExists(ref)) return rc;
  // The range yields all descendants; instr then drops any whose remainder after the parent and
  // its separator still holds a '\'. For fold "A", "A\B" remains "B" and is kept, while "A\B\C"
  // remains "B\C" and is dropped. substr counts from 1, hence the +2.
  std::string sql = "SELECT path FROM reg_keys WHERE " + SubKeyRange(ref.fold) +
                    (ref.fold.empty() ? " AND instr(fold, '\\') = 0"
                                      : " AND instr(substr(fold, length(?1) + 2), '\\') = 0") +
                    " ORDER BY fold LIMIT 1 OFFSET ?2";
  Statement st(ref.store->db(), sql.c_str());
  if (!ref.fold.empty()) st.Bind(1, ref.fold);
  st.BindInt(2, index);
  // Each call runs the query again with OFFSET index, so keys added or removed between calls shift
  // the later indexes.
  int rc = st.Step();
  if (rc == SQLITE_DONE) return kRegNoMoreItems;
  if (rc != SQLITE_ROW) return kRegBadDatabase;
  std::string path = st.Text(0);
  // Only the last piece of the stored path is returned; a key directly below a hive root has no
  // '\' and is returned whole.
  if (name) *name = path.substr(path.find_last_of('\\') == std::string::npos
                                    ? 0
                                    : path.find_last_of('\\') + 1);
  return kRegSuccess;
}

int32_t RegEnumValue(HKEY key, uint32_t index, std::string* name, uint32_t* type,
                     std::string* data) {
  KeyRef ref;
  if (int32_t rc = Resolve(key, &ref)) return rc;
  std::lock_guard lock(ref.store->mutex());
  if (int32_t rc = CheckExists(ref)) return rc;
  // Ordering by fold gives name order without regard to case, with each name in its stored case.
  Statement st(ref.store->db(),
               "SELECT name, type, data FROM reg_values WHERE key_fold = ?1"
               " ORDER BY fold LIMIT 1 OFFSET ?2");
  st.Bind(1, ref.fold).BindInt(2, index);
  int rc = st.Step();
  if (rc == SQLITE_DONE) return kRegNoMoreItems;
  if (rc != SQLITE_ROW) return kRegBadDatabase;
  if (name) *name = st.Text(0);
  if (type) *type = static_cast<uint32_t>(st.Int(1));
  if (data) *data = st.Blob(2);
  return kRegSuccess;
}

std::string RegKeyPath(HKEY key) {
  KeyRef ref;
  if (Resolve(key, &ref)) return "";
  // A hive root has an empty path and is shown as the hive name alone.
  return ref.path.empty() ? ref.hive : ref.hive + "\\" + ref.path;
}

}  // namespace pvl::win
