// What stands at a database's name when it does not open as a database of
// the note store, told apart so that a caller can name the cause, and can
// put aside only what it may: a database of the note store that was left
// damaged, or one that holds nothing at all. Anything else - a folder,
// another program's file or database - is never changed here.
#pragma once

#include <string>

#include "platform/notes/notes_types.h"

namespace pvl::notes {

enum class DatabaseFileKind {
  kNone,                   // nothing of that name
  kDanglingLink,           // a symbolic link to nothing
  kNoteStoreDatabase,      // a whole database of the note store
  kFolder,
  kNotAFile,               // a device, a socket, a pipe
  kEmptyFile,              // a file of no bytes
  kNotADatabase,           // a file that is no SQLite database
  kOtherProgramsDatabase,  // a SQLite database with tables of its own
  kOtherFormat,            // a database of the note store of another format
  kEmptyDatabase,          // a SQLite database without any table: it holds nothing
  kDamagedNoteStore,       // the note store's tables, whose content cannot be read
  kDamaged,                // a SQLite database whose own structure cannot be read
  kUnreadable,             // the file could not be read (a full disk, no permission)
};

struct DatabaseFileFinding {
  DatabaseFileKind kind = DatabaseFileKind::kNone;
  // For kUnreadable: the status of the failed read, its cause noted.
  STATUS status = NOERROR;
  std::string format;  // for kOtherFormat
};

DatabaseFileFinding ExamineDatabaseFile(const std::string& file);

// What the file is, to follow its quoted name: "is a folder", "is another
// program's database", "could not be read: Database read or write error: No
// space left on device (...)".
std::string DescribeDatabaseFile(const DatabaseFileFinding& finding);

// True for what may be put aside and made anew: a damaged database of the
// note store or a database that holds nothing.
bool MayBeSetAside(DatabaseFileKind kind);

// Gives the file (with its -wal and -journal) the first free name
// "<file>.damaged-N" and answers that name in *keptAs; its -shm, a mere
// index, goes. Only while the file is still what an examination under a
// lock finds it to be, of a kind that MayBeSetAside, and nobody else is
// setting it aside. False with errno set when it was not moved.
bool SetAsideDatabaseFile(const std::string& file, DatabaseFileKind expected, std::string* keptAs);

}  // namespace pvl::notes
