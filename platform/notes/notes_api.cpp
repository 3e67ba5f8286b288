/*
 * Implements the C-style API over process-wide handle tables, one per kind of object (databases,
 * notes, memory blocks, ID tables, collections). Each call looks its object up by handle number,
 * so a removed or unknown handle comes back null and the call answers ERR_INVALID_HANDLE.
 * Databases wrap a Store. Notes load and save through NoteState. Searches, modified-note tables
 * and collections are snapshots that Store::ListNotes gives at call time. Memory blocks carry
 * collection buffers, text lists and allocated texts, and a text list is rebuilt whole on each
 * change.
 */
#include "platform/notes/notes_api.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>

#include "platform/notes/data_directory.h"
#include "platform/notes/handles.h"
#include "platform/notes/note_state.h"
#include "platform/notes/time_text.h"

namespace pvl::notes {

// The atomic increment gives concurrent callers distinct numbers starting at 0x100. After the
// 32-bit counter wraps, the value 0 is skipped once and the next number is taken instead.
uint32_t NextHandleNumber() {
  static std::atomic<uint32_t> next{0x100};
  uint32_t h = next++;
  if (h == 0) h = next++;
  return h;
}

// A handle opened with an empty file part keeps only the server. Calls that go through StoreOf
// then answer ERR_INVALID_HANDLE, while NSFDbLocateByReplicaID only checks that the handle exists.
struct DbHandle {
  std::shared_ptr<Store> store;  // null for a server handle
  std::string server;
};

// OSLockObject hands out bytes.data(), so that pointer stays good only until bytes is reassigned;
// ListAddEntry and ListRemoveAllEntries reassign it. locks is a plain counter that guards nothing.
struct MemBlock {
  std::string bytes;
  int locks = 0;
};

// Entries are (note ID, class) pairs in the order ListNotes returned them when the collection was
// opened. Later changes to the database do not show in an open collection.
struct Collection {
  std::vector<std::pair<NOTEID, uint16_t>> entries;
};

namespace {
HandleTable<DbHandle> g_databases;
HandleTable<NoteState> g_notes;
HandleTable<MemBlock> g_memory;
HandleTable<IdTable> g_idTables;
HandleTable<Collection> g_collections;

// Gives null both for an unknown handle and for a server handle, so callers answer
// ERR_INVALID_HANDLE in both cases.
std::shared_ptr<Store> StoreOf(DBHANDLE h) {
  auto db = g_databases.Get(h);
  return db ? db->store : nullptr;
}

// Needs room for the text and its NUL, so a 10-byte text needs size 11 or more. On failure out is
// left untouched.
bool CopyOut(const std::string& text, char* out, size_t size) {
  if (!out || size == 0 || text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// The ORIGINATORID is zeroed first so that fields not set here read 0. u starts zeroed, and File
// and Note are taken from whatever ParseUnid leaves in it.
void FillOriginator(const NoteRow& row, ORIGINATORID* oid) {
  std::memset(oid, 0, sizeof *oid);
  UNIVERSALNOTEID u{};
  ParseUnid(row.unid, &u);
  oid->File = u.File;
  oid->Note = u.Note;
  oid->Sequence = row.sequence;
  oid->SequenceTime = TicksToTimedate(row.modified);
}

}  // namespace

std::shared_ptr<IdTable> GetIdTable(DHANDLE handle) { return g_idTables.Get(handle); }
DHANDLE AddIdTable(std::shared_ptr<IdTable> table) { return g_idTables.Add(std::move(table)); }

// The NUL is appended so that OSLockObject yields a C string. OSMemGetSize counts it, so "abc"
// gives a block of 4 bytes.
DHANDLE AllocText(const std::string& text) {
  auto block = std::make_shared<MemBlock>();
  block->bytes = text;
  block->bytes.push_back('\0');
  return g_memory.Add(block);
}

// Handle access for the DXL layer.
std::shared_ptr<Store> DatabaseStore(DBHANDLE h) { return StoreOf(h); }
std::shared_ptr<NoteState> NoteOfHandle(NOTEHANDLE h) { return g_notes.Get(h); }

}  // namespace pvl::notes

using namespace pvl::notes;

namespace {
std::atomic<int> g_initCount{0};
}

STATUS NotesInitExtended(int, char**) {
  ++g_initCount;
  return NOERROR;
}
void NotesTerm() { --g_initCount; }
STATUS NotesInitThread() { return NOERROR; }
void NotesTermThread() {}

// Example: server "Hub" with file "mail.nsf" gives "Hub!!mail.nsf", while a null, empty or local
// server gives "mail.nsf". The answer is ERR_BAD_PATH when retPath cannot hold the text and its
// NUL.
STATUS OSPathNetConstruct(const char*, const char* server, const char* file, char* retPath, size_t retSize) {
  std::string s = server ? server : "";
  std::string f = file ? file : "";
  std::string path = IsLocalServer(s) ? f : s + "!!" + f;
  return CopyOut(path, retPath, retSize) ? NOERROR : ERR_BAD_PATH;
}

// The port is only cleared. All three buffers share retSize, and when the file copy fails the
// server part may already have been written.
STATUS OSPathNetParse(const char* path, char* retPort, char* retServer, char* retFile, size_t retSize) {
  std::string server, file;
  SplitNetPath(path ? path : "", &server, &file);
  if (retPort && retSize) retPort[0] = '\0';
  if (retServer && !CopyOut(server, retServer, retSize)) return ERR_BAD_PATH;
  if (retFile && !CopyOut(file, retFile, retSize)) return ERR_BAD_PATH;
  return NOERROR;
}

// *rethDB is cleared before any check can fail, so every failure after the parameter check leaves
// NULLHANDLE. The server is checked before any file is touched.
STATUS NSFDbOpen(const char* pathName, DBHANDLE* rethDB) {
  if (!pathName || !rethDB) return ERR_BAD_PARAM;
  *rethDB = NULLHANDLE;
  std::string server, file;
  SplitNetPath(pathName, &server, &file);
  if (!IsLocalServer(server)) return ERR_SERVER_NOT_RESPONDING;
  auto handle = std::make_shared<DbHandle>();
  handle->server = server;
  if (!file.empty()) {
    STATUS st = Store::Open(ResolveDatabaseFile(file), &handle->store);
    if (st != NOERROR) return st;
  }
  *rethDB = g_databases.Add(handle);
  return NOERROR;
}

// Notes opened from this database hold their own pointer to the store, so they stay usable after
// the database handle is closed.
STATUS NSFDbClose(DBHANDLE hDB) { return g_databases.Remove(hDB) ? NOERROR : ERR_INVALID_HANDLE; }

// dbClass and forceCreation are not read. Only the local server and a non-empty file part get as
// far as Store::Create.
STATUS NSFDbCreate(const char* pathName, uint16_t, bool) {
  if (!pathName) return ERR_BAD_PARAM;
  std::string server, file;
  SplitNetPath(pathName, &server, &file);
  if (!IsLocalServer(server)) return ERR_SERVER_NOT_RESPONDING;
  if (file.empty()) return ERR_BAD_PATH;
  return Store::Create(ResolveDatabaseFile(file), "");
}

namespace pvl::notes {

// Finds the database with the replica ID under the data directory.
STATUS LocateReplica(const TIMEDATE& id, std::string* relativePath) {
  namespace fs = std::filesystem;
  // Walk errors end the search quietly through ec. Paths are sorted so that, when several files
  // share a replica ID, the first path in sort order wins. Files that fail to open are skipped.
  std::error_code ec;
  std::string dir = DataDirectory();
  std::vector<std::string> files;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string ext = it->path().extension().string();
    if (strcasecmp(ext.c_str(), ".nsf") == 0) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::shared_ptr<Store> s;
    if (Store::Open(f, &s) != NOERROR) continue;
    TIMEDATE r = s->ReplicaID();
    if (r.Innards[0] == id.Innards[0] && r.Innards[1] == id.Innards[1]) {
      *relativePath = RelativeToDataDirectory(f);
      return NOERROR;
    }
  }
  return ERR_REPLICA_NOT_FOUND;
}

}  // namespace pvl::notes

// hDB is only checked to exist, so a server handle works. The search always runs under
// DataDirectory().
STATUS NSFDbLocateByReplicaID(DBHANDLE hDB, const TIMEDATE* replicaID, char* retPathName, uint16_t pathMaxLen) {
  auto db = g_databases.Get(hDB);
  if (!db) return ERR_INVALID_HANDLE;
  if (!replicaID || !retPathName) return ERR_BAD_PARAM;
  std::string path;
  STATUS st = LocateReplica(*replicaID, &path);
  if (st != NOERROR) return st;
  return CopyOut(path, retPathName, pathMaxLen) ? NOERROR : ERR_BAD_PATH;
}

STATUS NSFDbPathGet(DBHANDLE hDB, char* retPath, size_t retSize) {
  auto store = StoreOf(hDB);
  if (!store) return ERR_INVALID_HANDLE;
  return CopyOut(store->file(), retPath, retSize) ? NOERROR : ERR_BAD_PATH;
}

// Keys not yet stored read as defaults: flags 0, cutoff interval 90 and cutoff 0 ticks.
STATUS NSFDbReplicaInfoGet(DBHANDLE hDB, DBREPLICAINFO* retInfo) {
  auto store = StoreOf(hDB);
  if (!store) return ERR_INVALID_HANDLE;
  if (!retInfo) return ERR_BAD_PARAM;
  std::memset(retInfo, 0, sizeof *retInfo);
  retInfo->ID = store->ReplicaID();
  retInfo->Flags = static_cast<uint16_t>(std::stoul(store->GetInfo("replflags", "0")));
  retInfo->CutoffInterval = static_cast<uint16_t>(std::stoul(store->GetInfo("cutoffinterval", "90")));
  retInfo->Cutoff = TicksToTimedate(std::stoll(store->GetInfo("cutoff", "0")));
  return NOERROR;
}

// The four writes share one transaction. The first failure rolls it back, so none of the values is
// applied.
STATUS NSFDbReplicaInfoSet(DBHANDLE hDB, const DBREPLICAINFO* info) {
  auto store = StoreOf(hDB);
  if (!store) return ERR_INVALID_HANDLE;
  if (!info) return ERR_BAD_PARAM;
  STATUS st = store->Begin();
  if (st != NOERROR) return st;
  if (st == NOERROR) st = store->SetReplicaID(info->ID);
  if (st == NOERROR) st = store->SetInfo("replflags", std::to_string(info->Flags));
  if (st == NOERROR) st = store->SetInfo("cutoffinterval", std::to_string(info->CutoffInterval));
  if (st == NOERROR) st = store->SetInfo("cutoff", std::to_string(TimedateToTicks(info->Cutoff)));
  if (st != NOERROR) {
    store->Rollback();
    return st;
  }
  return store->Commit();
}

// The time is read before the listing. Passing retUntil as the next since therefore also catches
// notes changed while this listing ran. Deleted rows get RRV_DELETED OR'd into their ID.
STATUS NSFDbGetModifiedNoteTable(DBHANDLE hDB, uint16_t noteClassMask, TIMEDATE since, TIMEDATE* retUntil,
                                 DHANDLE* rethTable) {
  auto store = StoreOf(hDB);
  if (!store) return ERR_INVALID_HANDLE;
  if (!rethTable) return ERR_BAD_PARAM;
  int64_t now = NowTicks();
  std::vector<NoteRow> rows;
  STATUS st = store->ListNotes(noteClassMask, TimedateToTicks(since), true, &rows);
  if (st != NOERROR) return st;
  auto table = std::make_shared<IdTable>();
  for (const auto& r : rows) table->ids.insert(r.deleted ? (r.noteID | RRV_DELETED) : r.noteID);
  *rethTable = AddIdTable(table);
  if (retUntil) *retUntil = TicksToTimedate(now);
  return NOERROR;
}

// RRV_DELETED is masked off so that IDs taken from a modified-note table can be passed back as
// they are.
STATUS NSFDbGetNoteInfo(DBHANDLE hDB, NOTEID noteID, ORIGINATORID* retOriginatorID, TIMEDATE* retModified,
                        uint16_t* retNoteClass) {
  auto store = StoreOf(hDB);
  if (!store) return ERR_INVALID_HANDLE;
  NoteRow row;
  STATUS st = store->LoadNote(noteID & ~RRV_DELETED, &row, nullptr);
  if (st != NOERROR) return st;
  if (retOriginatorID) FillOriginator(row, retOriginatorID);
  if (retModified) *retModified = TicksToTimedate(row.modified);
  if (retNoteClass) *retNoteClass = row.noteClass;
  return row.deleted ? ERR_NOTE_DELETED : NOERROR;
}

STATUS NSFDbGetNoteInfoByUNID(DBHANDLE hDB, const UNIVERSALNOTEID* unid, NOTEID* retNoteID,
                              ORIGINATORID* retOriginatorID, TIMEDATE* retModified, uint16_t* retNoteClass) {
  auto store = StoreOf(hDB);
  if (!store) return ERR_INVALID_HANDLE;
  if (!unid) return ERR_BAD_PARAM;
  NoteRow row;
  STATUS st = store->FindUnid(UnidText(*unid), &row);
  if (st != NOERROR) return st;
  if (retNoteID) *retNoteID = row.noteID;
  if (retOriginatorID) FillOriginator(row, retOriginatorID);
  if (retModified) *retModified = TicksToTimedate(row.modified);
  if (retNoteClass) *retNoteClass = row.noteClass;
  return row.deleted ? ERR_NOTE_DELETED : NOERROR;
}

// openFlags is ignored. note->db stays null here; the note is reached through its store, and the
// handle is added only after Load succeeds.
STATUS NSFNoteOpen(DBHANDLE hDB, NOTEID noteID, uint16_t, NOTEHANDLE* rethNote) {
  auto store = StoreOf(hDB);
  if (!store) return ERR_INVALID_HANDLE;
  if (!rethNote) return ERR_BAD_PARAM;
  auto note = std::make_shared<NoteState>();
  note->store = store;
  note->row.noteID = noteID;
  STATUS st = note->Load();
  if (st != NOERROR) return st;
  note->open = true;
  *rethNote = g_notes.Add(note);
  return NOERROR;
}

// updateFlags is ignored. A note whose dirty flag is clear returns NOERROR without touching the
// store.
STATUS NSFNoteUpdate(NOTEHANDLE hNote, uint16_t) {
  auto note = g_notes.Get(hNote);
  if (!note) return ERR_INVALID_HANDLE;
  return note->dirty ? note->Save() : NOERROR;
}

STATUS NSFNoteClose(NOTEHANDLE hNote) { return g_notes.Remove(hNote) ? NOERROR : ERR_INVALID_HANDLE; }

STATUS NSFNoteComputeWithForm(NOTEHANDLE hNote, NOTEHANDLE, uint32_t, void*, void*) {
  return g_notes.Get(hNote) ? NOERROR : ERR_INVALID_HANDLE;
}

STATUS NSFNoteGetID(NOTEHANDLE hNote, NOTEID* retNoteID) {
  auto note = g_notes.Get(hNote);
  if (!note) return ERR_INVALID_HANDLE;
  if (retNoteID) *retNoteID = note->row.noteID;
  return NOERROR;
}

STATUS NSFNoteGetUNID(NOTEHANDLE hNote, UNIVERSALNOTEID* retUNID) {
  auto note = g_notes.Get(hNote);
  if (!note) return ERR_INVALID_HANDLE;
  if (retUNID && !ParseUnid(note->row.unid, retUNID)) return ERR_BAD_UNID;
  return NOERROR;
}

STATUS NSFNoteGetClass(NOTEHANDLE hNote, uint16_t* retNoteClass) {
  auto note = g_notes.Get(hNote);
  if (!note) return ERR_INVALID_HANDLE;
  if (retNoteClass) *retNoteClass = note->row.noteClass;
  return NOERROR;
}

// A null since becomes INT64_MIN so every note qualifies, and false leaves deletion stubs out. The
// routine gets no summary buffer (null). A null routine still yields NOERROR and retUntil.
STATUS NSFSearch(DBHANDLE hDB, FORMULAHANDLE hFormula, const char* viewTitle, uint16_t, uint16_t noteClassMask,
                 const TIMEDATE* since, NSFSEARCHPROC enumRoutine, void* parameter, TIMEDATE* retUntil) {
  auto store = StoreOf(hDB);
  if (!store) return ERR_INVALID_HANDLE;
  if (hFormula != NULLHANDLE || (viewTitle && *viewTitle)) return ERR_NOT_IMPLEMENTED;
  int64_t now = NowTicks();
  std::vector<NoteRow> rows;
  STATUS st = store->ListNotes(noteClassMask, since ? TimedateToTicks(*since) : INT64_MIN, false, &rows);
  if (st != NOERROR) return st;
  for (const auto& row : rows) {
    if (!enumRoutine) break;
    SEARCH_MATCH match{};
    FillOriginator(row, &match.ID);
    match.NoteID = row.noteID;
    match.NoteClass = row.noteClass;
    match.SERetFlags = SE_FMATCH;
    st = enumRoutine(parameter, &match, nullptr);
    if (st != NOERROR) return st;
  }
  if (retUntil) *retUntil = TicksToTimedate(now);
  return NOERROR;
}

// The data database is used when given, else the view database. The design collection lists every
// note of NOTE_CLASS_ALLNONDATA.
STATUS NIFOpenCollection(DBHANDLE hViewDB, DBHANDLE hDataDB, NOTEID viewNoteID, uint16_t, DHANDLE,
                         HCOLLECTION* rethCollection) {
  auto store = StoreOf(hDataDB ? hDataDB : hViewDB);
  if (!store) return ERR_INVALID_HANDLE;
  if (!rethCollection) return ERR_BAD_PARAM;
  if (viewNoteID != NOTE_ID_DESIGN_COLLECTION) return ERR_NOT_IMPLEMENTED;
  std::vector<NoteRow> rows;
  STATUS st = store->ListNotes(NOTE_CLASS_ALLNONDATA, INT64_MIN, false, &rows);
  if (st != NOERROR) return st;
  auto coll = std::make_shared<Collection>();
  for (const auto& r : rows) coll->entries.emplace_back(r.noteID, r.noteClass);
  *rethCollection = g_collections.Add(coll);
  return NOERROR;
}

STATUS NIFReadEntries(HCOLLECTION hCollection, COLLECTIONPOSITION* indexPos, uint16_t, uint32_t skipCount,
                      uint16_t, uint32_t returnCount, uint32_t returnMask, DHANDLE* rethBuffer,
                      uint16_t* retBufferLength, uint32_t* retNumEntriesSkipped, uint32_t* retNumEntriesReturned,
                      uint16_t* retSignalFlags) {
  auto coll = g_collections.Get(hCollection);
  if (!coll) return ERR_INVALID_HANDLE;
  // Tumbler[0] is the 1-based entry at the position (0: before the first).
  uint64_t pos = indexPos ? indexPos->Tumbler[0] : 0;
  uint64_t total = coll->entries.size();
  // The skip is capped at the entries after pos: with 10 entries, pos 8 and skipCount 5, skipped
  // is 2 and pos becomes 10.
  uint64_t skipped = std::min<uint64_t>(skipCount, total > pos ? total - pos : 0);
  pos += skipped;
  // Example: 10 entries, Tumbler 3, skipCount 1, returnCount 4 gives pos 4 and first 4, then
  // available 7 and count 4. Entries 4 to 7 are returned and Tumbler becomes 7.
  uint64_t first = pos == 0 ? 1 : pos;
  // The entry size is 6 with both fields, 4 or 2 with one, and 0 with none. With 0, no buffer is
  // made but the count is still reported.
  size_t entrySize = ((returnMask & READ_MASK_NOTEID) ? 4 : 0) + ((returnMask & READ_MASK_NOTECLASS) ? 2 : 0);
  uint64_t available = first <= total ? total - first + 1 : 0;
  uint64_t count = std::min<uint64_t>(available, returnCount);
  bool more = false;
  // The buffer length is 16-bit. With 6-byte entries at most 65535 / 6 = 10922 entries fit, and
  // more is set so the signal flag tells the caller to read again.
  if (entrySize && count * entrySize > 0xFFFF) {
    count = 0xFFFF / entrySize;
    more = true;
  }
  if (rethBuffer) *rethBuffer = NULLHANDLE;
  if (retBufferLength) *retBufferLength = 0;
  if (count > 0 && entrySize > 0 && rethBuffer) {
    auto block = std::make_shared<MemBlock>();
    block->bytes.reserve(count * entrySize);
    for (uint64_t i = 0; i < count; ++i) {
      const auto& [id, cls] = coll->entries[first - 1 + i];
      // The ID and class are copied in the machine's byte order.
      if (returnMask & READ_MASK_NOTEID) block->bytes.append(reinterpret_cast<const char*>(&id), 4);
      if (returnMask & READ_MASK_NOTECLASS) block->bytes.append(reinterpret_cast<const char*>(&cls), 2);
    }
    if (retBufferLength) *retBufferLength = static_cast<uint16_t>(block->bytes.size());
    *rethBuffer = g_memory.Add(block);
  }
  // The position moves only when entries were counted. A call that skips but returns nothing
  // leaves Tumbler where it was.
  if (indexPos && count > 0) indexPos->Tumbler[0] = static_cast<uint32_t>(first + count - 1);
  if (retNumEntriesSkipped) *retNumEntriesSkipped = static_cast<uint32_t>(skipped);
  if (retNumEntriesReturned) *retNumEntriesReturned = static_cast<uint32_t>(count);
  if (retSignalFlags) *retSignalFlags = more ? 0x0020 : 0;
  return NOERROR;
}

STATUS NIFCloseCollection(HCOLLECTION hCollection) {
  return g_collections.Remove(hCollection) ? NOERROR : ERR_INVALID_HANDLE;
}

STATUS NIFFindDesignNote(DBHANDLE hDB, const char* name, uint16_t noteClassMask, NOTEID* retNoteID) {
  auto store = StoreOf(hDB);
  if (!store) return ERR_INVALID_HANDLE;
  if (!name || !retNoteID) return ERR_BAD_PARAM;
  return store->FindDesign("", name, noteClassMask, retNoteID);
}

STATUS IDCreateTable(uint32_t, DHANDLE* rethTable) {
  if (!rethTable) return ERR_BAD_PARAM;
  *rethTable = AddIdTable(std::make_shared<IdTable>());
  return NOERROR;
}

STATUS IDDestroyTable(DHANDLE hTable) { return g_idTables.Remove(hTable) ? NOERROR : ERR_INVALID_HANDLE; }

STATUS IDInsert(DHANDLE hTable, NOTEID id, bool* retInserted) {
  auto t = g_idTables.Get(hTable);
  if (!t) return ERR_INVALID_HANDLE;
  bool inserted = t->ids.insert(id).second;
  if (retInserted) *retInserted = inserted;
  return NOERROR;
}

STATUS IDDelete(DHANDLE hTable, NOTEID id, bool* retDeleted) {
  auto t = g_idTables.Get(hTable);
  if (!t) return ERR_INVALID_HANDLE;
  bool deleted = t->ids.erase(id) > 0;
  if (retDeleted) *retDeleted = deleted;
  return NOERROR;
}

bool IDIsPresent(DHANDLE hTable, NOTEID id) {
  auto t = g_idTables.Get(hTable);
  return t && t->ids.count(id) > 0;
}

uint32_t IDEntries(DHANDLE hTable) {
  auto t = g_idTables.Get(hTable);
  return t ? static_cast<uint32_t>(t->ids.size()) : 0;
}

// The scan state lives in the table, so one scan runs per table at a time. Each step takes the
// first ID above the last one returned, so inserts and deletes between calls are tolerated. A
// non-first call with no scan under way returns false. Reaching the end clears scanning, so later
// non-first calls stay false until first is passed again.
bool IDScan(DHANDLE hTable, bool first, NOTEID* retID) {
  auto t = g_idTables.Get(hTable);
  if (!t || !retID) return false;
  auto it = first || !t->scanning ? t->ids.begin() : t->ids.upper_bound(t->lastScanned);
  if (!first && !t->scanning) return false;
  if (it == t->ids.end()) {
    t->scanning = false;
    return false;
  }
  t->scanning = true;
  t->lastScanned = *it;
  *retID = *it;
  return true;
}

// blockType is ignored. The block is zero-filled, and a failed allocation answers ERR_MEMORY
// instead of throwing.
STATUS OSMemAlloc(uint16_t, uint32_t size, DHANDLE* rethMem) {
  if (!rethMem) return ERR_BAD_PARAM;
  auto block = std::make_shared<MemBlock>();
  try {
    block->bytes.assign(size, '\0');
  } catch (const std::bad_alloc&) {
    return ERR_MEMORY;
  }
  *rethMem = g_memory.Add(block);
  return NOERROR;
}

void* OSLockObject(DHANDLE hMem) {
  auto block = g_memory.Get(hMem);
  if (!block) return nullptr;
  ++block->locks;
  return block->bytes.data();
}

// Unlocking a block with no locks outstanding returns false and changes nothing.
bool OSUnlockObject(DHANDLE hMem) {
  auto block = g_memory.Get(hMem);
  if (!block || block->locks == 0) return false;
  --block->locks;
  return true;
}

// A handle not found among the memory blocks is tried as an ID table, so tables from
// NSFDbGetModifiedNoteTable can be freed with this call as well.
STATUS OSMemFree(DHANDLE hMem) {
  if (g_memory.Remove(hMem)) return NOERROR;
  return g_idTables.Remove(hMem) ? NOERROR : ERR_INVALID_HANDLE;
}

STATUS OSMemGetSize(DHANDLE hMem, uint32_t* retSize) {
  auto block = g_memory.Get(hMem);
  if (!block) return ERR_INVALID_HANDLE;
  if (retSize) *retSize = static_cast<uint32_t>(block->bytes.size());
  return NOERROR;
}

// --- text lists ---------------------------------------------------------------

namespace {

// The prefix is skipped without checking its value. Each section is bounds-checked before it is
// read, and bytes after the last text are ignored, such as spare room from ListAllocate. Example:
// count 2, lengths 3 and 1, then "abcd" gives "abc" and "d".
bool ReadList(const std::string& bytes, bool prefix, std::vector<std::string>* entries) {
  size_t pos = prefix ? 2 : 0;
  if (bytes.size() < pos + 2) return false;
  uint16_t count;
  std::memcpy(&count, bytes.data() + pos, 2);
  pos += 2;
  if (bytes.size() < pos + 2u * count) return false;
  std::vector<uint16_t> lengths(count);
  if (count) std::memcpy(lengths.data(), bytes.data() + pos, 2u * count);
  pos += 2u * count;
  entries->clear();
  for (uint16_t n : lengths) {
    if (bytes.size() < pos + n) return false;
    entries->emplace_back(bytes.substr(pos, n));
    pos += n;
  }
  return true;
}

// Example without prefix: {"ab", "c"} gives count 2, lengths 2 and 1, then "abc", 9 bytes in all.
// The count and each length are cut to 16 bits.
std::string WriteList(const std::vector<std::string>& entries, bool prefix) {
  std::string out;
  if (prefix) out.append(reinterpret_cast<const char*>(&TYPE_TEXT_LIST), 2);
  uint16_t count = static_cast<uint16_t>(entries.size());
  out.append(reinterpret_cast<const char*>(&count), 2);
  for (const auto& e : entries) {
    uint16_t n = static_cast<uint16_t>(e.size());
    out.append(reinterpret_cast<const char*>(&n), 2);
  }
  for (const auto& e : entries) out.append(e);
  return out;
}

}  // namespace

// Each of the listEntries entries starts with length 0, and textSize zero bytes follow for the
// caller to fill. The block is locked once when retpList is given.
STATUS ListAllocate(uint16_t listEntries, uint16_t textSize, bool prefixDataType, DHANDLE* rethList, void** retpList,
                    uint16_t* retListSize) {
  if (!rethList) return ERR_BAD_PARAM;
  auto block = std::make_shared<MemBlock>();
  block->bytes = WriteList(std::vector<std::string>(listEntries), prefixDataType);
  block->bytes.append(textSize, '\0');
  // The entries' lengths say 0 until the caller fills them in.
  if (retListSize) *retListSize = static_cast<uint16_t>(block->bytes.size());
  *rethList = g_memory.Add(block);
  if (retpList) *retpList = OSLockObject(*rethList);
  return NOERROR;
}

// The list is parsed, the entry inserted and the block rewritten, which drops any spare text room
// and moves the bytes. A failure leaves the block as it was. entryNumber equal to the count
// appends, and textSize counts only when text is non-null.
STATUS ListAddEntry(DHANDLE hList, bool prefixDataType, uint16_t* pListSize, uint16_t entryNumber, const char* text,
                    uint16_t textSize) {
  auto block = g_memory.Get(hList);
  if (!block) return ERR_INVALID_HANDLE;
  std::vector<std::string> entries;
  if (!ReadList(block->bytes, prefixDataType, &entries)) return ERR_LIST_ENTRY;
  if (entryNumber > entries.size() || entries.size() >= 0xFFFF) return ERR_LIST_ENTRY;
  entries.insert(entries.begin() + entryNumber, std::string(text ? text : "", text ? textSize : 0));
  std::string bytes = WriteList(entries, prefixDataType);
  if (bytes.size() > 0xFFFF) return ERR_LIST_ENTRY;
  block->bytes = std::move(bytes);
  if (pListSize) *pListSize = static_cast<uint16_t>(block->bytes.size());
  return NOERROR;
}

// An empty list is 2 bytes, or 4 with the prefix.
STATUS ListRemoveAllEntries(DHANDLE hList, bool prefixDataType, uint16_t* pListSize) {
  auto block = g_memory.Get(hList);
  if (!block) return ERR_INVALID_HANDLE;
  block->bytes = WriteList({}, prefixDataType);
  if (pListSize) *pListSize = static_cast<uint16_t>(block->bytes.size());
  return NOERROR;
}

// The count is read straight from the caller's memory, with no check of the block's size.
uint16_t ListGetNumEntries(const void* pList, bool prefixDataType) {
  if (!pList) return 0;
  uint16_t count;
  std::memcpy(&count, static_cast<const char*>(pList) + (prefixDataType ? 2 : 0), 2);
  return count;
}

// The start of an entry is found by adding up the lengths before it. With lengths 3, 1 and 5,
// entry 2 starts 4 bytes after the length array. The text is not NUL-terminated; its length is
// returned instead.
STATUS ListGetText(const void* pList, bool prefixDataType, uint16_t entryNumber, const char** retText,
                   uint16_t* retTextLength) {
  if (!pList) return ERR_BAD_PARAM;
  const char* p = static_cast<const char*>(pList) + (prefixDataType ? 2 : 0);
  uint16_t count;
  std::memcpy(&count, p, 2);
  if (entryNumber >= count) return ERR_LIST_ENTRY;
  const char* lengths = p + 2;
  const char* text = lengths + 2 * count;
  for (uint16_t i = 0; i < entryNumber; ++i) {
    uint16_t n;
    std::memcpy(&n, lengths + 2 * i, 2);
    text += n;
  }
  uint16_t n;
  std::memcpy(&n, lengths + 2 * entryNumber, 2);
  if (retText) *retText = text;
  if (retTextLength) *retTextLength = n;
  return NOERROR;
}

// mode is ignored and bytes are copied as they are. With inLength 10 and outLength 5, 4 bytes and
// a NUL are written and 4 is returned. A null in gives an empty string.
uint16_t OSTranslate(uint16_t, const char* in, uint16_t inLength, char* out, uint16_t outLength) {
  if (!out || outLength == 0) return 0;
  uint16_t n = in ? std::min<uint16_t>(inLength, static_cast<uint16_t>(outLength - 1)) : 0;
  if (n) std::memcpy(out, in, n);
  out[n] = '\0';
  return n;
}
