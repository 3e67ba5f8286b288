/*
 * Session calls allow a database lookup only after Init has run and only when the server is this
 * machine. A path yields a database object that is not opened. A replica ID is turned into a path
 * and goes through the same path lookup. Creating a database makes the file, then finds and opens
 * it. AbbreviateName strips attribute labels from distinguished names.
 */
#include "platform/notes/ln_session.h"

#include "platform/notes/data_directory.h"
#include "platform/notes/ln_support.h"
#include "platform/notes/note_state.h"
#include "platform/notes/notes_status.h"

namespace pvl::notes {
STATUS LocateReplica(const TIMEDATE& id, std::string* relativePath);
}

using pvl::notes::LnResult;

LNNotesSession::LNNotesSession() = default;
LNNotesSession::~LNNotesSession() = default;

LNSTATUS LNNotesSession::Init(int, char**) {
  // A cause noted in an earlier session belongs to another call.
  pvl::notes::ForgetStatusCause();
  initialized_ = true;
  return LNNOERROR;
}
LNSTATUS LNNotesSession::Initialize(uint32_t) { return Init(); }
// Term clears only the flag; afterwards database calls fail with ERR_SESSION until Init runs
// again.
LNSTATUS LNNotesSession::Term(LNINT) {
  initialized_ = false;
  return LNNOERROR;
}
bool LNNotesSession::IsInitialized() const { return initialized_; }

LNSTATUS LNNotesSession::GetDatabase(const LNString& path, LNDatabase* db, const LNString& server) {
  // Checks run in this order, so a null db reports ERR_BAD_PARAM even with no session.
  if (!db) return LnResult(ERR_BAD_PARAM);
  if (!initialized_) return LnResult(ERR_SESSION);
  if (!pvl::notes::IsLocalServer(server.str())) return LnResult(ERR_SERVER_NOT_RESPONDING);
  if (path.IsNull()) return LnResult(ERR_BAD_PATH);
  auto state = std::make_shared<pvl::notes::DatabaseState>();
  state->path = path.str();
  state->server = server.str();
  // Only the file name is resolved; the file is not opened or checked here.
  state->file = pvl::notes::ResolveDatabaseFile(path.str());
  *db = LNDatabase(state);
  return LNNOERROR;
}

LNSTATUS LNNotesSession::GetDatabase(const TIMEDATE& replicaID, LNDatabase* db, const LNString& server) {
  if (!db) return LnResult(ERR_BAD_PARAM);
  if (!initialized_) return LnResult(ERR_SESSION);
  if (!pvl::notes::IsLocalServer(server.str())) return LnResult(ERR_SERVER_NOT_RESPONDING);
  std::string path;
  if (STATUS st = pvl::notes::LocateReplica(replicaID, &path)) return LnResult(st);
  // The found path goes through the path overload, so it resolves the same way.
  return GetDatabase(LNString(path), db, server);
}

LNSTATUS LNNotesSession::CreateDatabase(const LNString& path, const LNString& server,
                                        const LNCreateDatabaseOptions& options, LNDatabase* db) {
  if (!initialized_) return LnResult(ERR_SESSION);
  if (!pvl::notes::IsLocalServer(server.str())) return LnResult(ERR_SERVER_NOT_RESPONDING);
  if (path.IsNull()) return LnResult(ERR_BAD_PATH);
  std::string file = pvl::notes::ResolveDatabaseFile(path.str());
  if (STATUS st = pvl::notes::Store::Create(file, options.GetTitle().str())) return LnResult(st);
  LNDatabase created;
  // The new file is found and opened like any other database; db is optional.
  if (LNSTATUS st = GetDatabase(path, &created, server)) return st;
  if (LNSTATUS st = created.Open()) return st;
  if (db) *db = created;
  return LNNOERROR;
}

LNString LNNotesSession::AbbreviateName(const LNString& name) const {
  const std::string& s = name.str();
  if (s.find('=') == std::string::npos) return name;
  std::string out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t slash = s.find('/', start);
    if (slash == std::string::npos) slash = s.size();
    std::string part = s.substr(start, slash - start);
    size_t eq = part.find('=');
    // Only the text after the first '=' of each part is kept, and parts without one stay as they
    // are: "CN=Jo/Sales" gives "Jo/Sales", and "CN=a=b" gives "a=b".
    if (eq != std::string::npos) part = part.substr(eq + 1);
    if (!out.empty()) out += "/";
    out += part;
    start = slash + 1;
  }
  return LNString(out);
}

LNString LNNotesSession::GetUserNameText() const { return LNString(pvl::notes::DefaultUserName()); }

LNString LNNotesSession::GetDataDirectory() const { return LNString(pvl::notes::DataDirectory()); }
