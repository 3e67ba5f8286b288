// A session with the note store: finds databases by path or replica ID and
// creates them. Servers "" and "local" (any case) are this machine; any other
// server fails with ERR_SERVER_NOT_RESPONDING.
#pragma once

#include <memory>

#include "platform/notes/ln_database.h"

class LNNotesSession {
 public:
  LNNotesSession();
  ~LNNotesSession();
  LNNotesSession(const LNNotesSession&) = delete;
  LNNotesSession& operator=(const LNNotesSession&) = delete;

  // notesApiVersion is accepted for the caller's record; any value works.
  LNSTATUS Init(int argc = 0, char** argv = nullptr);
  LNSTATUS Initialize(uint32_t notesApiVersion = 0);
  LNSTATUS Term(LNINT flags = 0);
  bool IsInitialized() const;

  // A database object for the path (not yet open).
  LNSTATUS GetDatabase(const LNString& path, LNDatabase* db, const LNString& server = "");
  // The database with the replica ID under the data directory (not yet open).
  LNSTATUS GetDatabase(const TIMEDATE& replicaID, LNDatabase* db, const LNString& server = "");
  // A new database, open. ERR_FILE_EXISTS when the file is there.
  LNSTATUS CreateDatabase(const LNString& path, const LNString& server,
                          const LNCreateDatabaseOptions& options, LNDatabase* db);

  // "CN=Jo Doe/OU=Sales/O=Acme" -> "Jo Doe/Sales/Acme"; other names unchanged.
  LNString AbbreviateName(const LNString& name) const;
  // The user's name: "CN=<login name>/O=local".
  LNString GetUserNameText() const;
  // The data directory that relative database paths use.
  LNString GetDataDirectory() const;

 private:
  bool initialized_ = false;
};
