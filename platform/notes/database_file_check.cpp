#include "platform/notes/database_file_check.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "platform/notes/notes_status.h"
#include "platform/notes/store.h"

namespace pvl::notes {
namespace {

// The first bytes of every SQLite database file.
constexpr char kSqliteHeader[] = "SQLite format 3";

bool HasSqliteHeader(int fd) {
  char header[sizeof kSqliteHeader] = {};
  return ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
         std::memcmp(header, kSqliteHeader, sizeof header) == 0;
}

bool Corrupt(int rc) { return (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB; }

DatabaseFileFinding Finding(DatabaseFileKind kind) {
  DatabaseFileFinding finding;
  finding.kind = kind;
  return finding;
}

// A read that failed for a reason of the system, not of the file's content.
DatabaseFileFinding Unreadable(STATUS status, int systemError, const std::string& file) {
  NoteStatusCause(status, systemError, file);
  DatabaseFileFinding finding = Finding(DatabaseFileKind::kUnreadable);
  finding.status = status;
  return finding;
}

// A SQLite database that the note store would not open: its tables say
// whose it is.
DatabaseFileFinding ExamineSqliteTables(const std::string& file) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
  if (opened != SQLITE_OK) return Unreadable(ERR_DB_IO, raw ? sqlite3_system_errno(raw) : 0, file);
  sqlite3_busy_timeout(raw, 15000);
  // A file cut short of the size its header gives (a write that ran out of
  // space) is refused as a whole; with the schema writable, SQLite still
  // reads the schema on its first page. Nothing is written here.
  sqlite3_exec(raw, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
  auto failure = [&](int rc) {
    if (Corrupt(rc)) return Finding(DatabaseFileKind::kDamaged);
    int system = sqlite3_system_errno(raw);
    if ((rc & 0xFF) == SQLITE_FULL && system == 0) system = ENOSPC;
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) system = EBUSY;
    return Unreadable(ERR_DB_IO, system != 0 ? system : EIO, file);
  };
  std::set<std::string> tables;
  {
    sqlite3_stmt* raw_stmt = nullptr;
    int rc = sqlite3_prepare_v2(raw, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &raw_stmt, nullptr);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw_stmt, sqlite3_finalize);
    if (rc != SQLITE_OK) return failure(rc);
    while ((rc = sqlite3_step(raw_stmt)) == SQLITE_ROW)
      tables.insert(reinterpret_cast<const char*>(sqlite3_column_text(raw_stmt, 0)));
    if (rc != SQLITE_DONE) return failure(rc);
  }
  if (tables.empty()) return Finding(DatabaseFileKind::kEmptyDatabase);
  if (!tables.count("dbinfo") || !tables.count("notes") || !tables.count("items"))
    return Finding(DatabaseFileKind::kOtherProgramsDatabase);
  // The note store's tables: a format it does not read, or content lost.
  sqlite3_stmt* raw_stmt = nullptr;
  int rc = sqlite3_prepare_v2(raw, "SELECT value FROM dbinfo WHERE key = 'format'", -1, &raw_stmt, nullptr);
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw_stmt, sqlite3_finalize);
  if (rc == SQLITE_OK) rc = sqlite3_step(raw_stmt);
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(raw_stmt, 0);
    const std::string format = text ? reinterpret_cast<const char*>(text) : "";
    // Our own format, readable only with the schema writable: cut short.
    if (format == kStoreFormat) return Finding(DatabaseFileKind::kDamagedNoteStore);
    DatabaseFileFinding finding = Finding(DatabaseFileKind::kOtherFormat);
    finding.format = format;
    return finding;
  }
  if (rc == SQLITE_DONE || Corrupt(rc)) return Finding(DatabaseFileKind::kDamagedNoteStore);
  return failure(rc);
}

}  // namespace

DatabaseFileFinding ExamineDatabaseFile(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    if (errno != ENOENT) return Unreadable(ERR_DB_IO, errno, file);
    // The name is taken although nothing is found through it.
    return Finding(::lstat(file.c_str(), &st) == 0 ? DatabaseFileKind::kDanglingLink : DatabaseFileKind::kNone);
  }
  if (S_ISDIR(st.st_mode)) return Finding(DatabaseFileKind::kFolder);
  if (!S_ISREG(st.st_mode)) return Finding(DatabaseFileKind::kNotAFile);
  if (st.st_size == 0) return Finding(DatabaseFileKind::kEmptyFile);
  {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Unreadable(ERR_DB_IO, errno, file);
    const bool sqlite = HasSqliteHeader(fd);
    ::close(fd);
    if (!sqlite) return Finding(DatabaseFileKind::kNotADatabase);
  }
  std::shared_ptr<Store> store;
  const STATUS opened = Store::Open(file, &store);
  if (opened == NOERROR) return Finding(DatabaseFileKind::kNoteStoreDatabase);
  if (opened != ERR_NOT_NSF) {
    DatabaseFileFinding finding = Finding(DatabaseFileKind::kUnreadable);
    finding.status = opened;
    return finding;
  }
  return ExamineSqliteTables(file);
}

std::string DescribeDatabaseFile(const DatabaseFileFinding& finding) {
  switch (finding.kind) {
    case DatabaseFileKind::kNone: return "does not exist";
    case DatabaseFileKind::kDanglingLink: return "is a link to a file that does not exist";
    case DatabaseFileKind::kNoteStoreDatabase: return "is a database of the note store";
    case DatabaseFileKind::kFolder: return "is a folder";
    case DatabaseFileKind::kNotAFile: return "is not a file";
    case DatabaseFileKind::kEmptyFile: return "is an empty file";
    case DatabaseFileKind::kNotADatabase: return "is not a database";
    case DatabaseFileKind::kOtherProgramsDatabase: return "is another program's database";
    case DatabaseFileKind::kOtherFormat: return "is a database of another format ('" + finding.format + "')";
    case DatabaseFileKind::kEmptyDatabase: return "is a database that holds nothing";
    case DatabaseFileKind::kDamagedNoteStore: return "is a damaged database";
    case DatabaseFileKind::kDamaged: return "is a damaged file";
    case DatabaseFileKind::kUnreadable:
      return std::string("could not be read: ") + StatusText(finding.status) + StatusCauseSuffix(finding.status);
  }
  return "is unknown";
}

bool MayBeSetAside(DatabaseFileKind kind) {
  return kind == DatabaseFileKind::kEmptyDatabase || kind == DatabaseFileKind::kDamagedNoteStore;
}

namespace {

// SetAsideDatabaseFile with the file open as fd.
bool SetAsideOpenFile(int fd, const std::string& file, DatabaseFileKind expected, std::string* keptAs) {
  // One process at a time; and the name must still be the file locked, not
  // one that another process has made in its place meanwhile.
  struct stat locked {}, named {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  if (::fstat(fd, &locked) != 0 || ::lstat(file.c_str(), &named) != 0) return false;
  if (locked.st_ino != named.st_ino || locked.st_dev != named.st_dev ||
      ExamineDatabaseFile(file).kind != expected) {
    errno = EAGAIN;
    return false;
  }
  for (int number = 1; number < 1000; ++number) {
    const std::string aside = file + ".damaged-" + std::to_string(number);
    if (::link(file.c_str(), aside.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // A log left beside the name would be read into the database made
    // anew there: it goes with the file, or the file stays.
    std::vector<std::string> linked{aside};
    for (const char* suffix : {"-wal", "-journal"}) {
      if (::link((file + suffix).c_str(), (aside + suffix).c_str()) == 0) {
        linked.push_back(aside + suffix);
      } else if (errno != ENOENT) {
        const int saved = errno;
        for (const std::string& name : linked) ::unlink(name.c_str());
        errno = saved;
        return false;
      }
    }
    for (const char* suffix : {"-wal", "-journal", "-shm"}) ::unlink((file + suffix).c_str());
    ::unlink(file.c_str());
    *keptAs = aside;
    return true;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

bool SetAsideDatabaseFile(const std::string& file, DatabaseFileKind expected, std::string* keptAs) {
  if (!MayBeSetAside(expected)) {
    errno = EPERM;
    return false;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool moved = SetAsideOpenFile(fd, file, expected, keptAs);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

}  // namespace pvl::notes
