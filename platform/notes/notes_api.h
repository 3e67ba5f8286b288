// The note store's C-style API: databases, notes, searches, collections, ID
// tables, memory handles, text lists, error texts, international settings and
// time texts. Every call returns a STATUS (0 success) unless said otherwise.
// Handles are small numbers valid in this process; a stale or wrong handle
// gives ERR_INVALID_HANDLE, never a crash. All calls are thread-safe; one
// handle is meant to be used by one thread at a time.
//
// Database paths: "server!!file" (OSPathNetConstruct) or a plain file path.
// Server "" or "local" (any case) is this machine; any other server gives
// ERR_SERVER_NOT_RESPONDING. A relative file path lies under the data
// directory (NOTES.INI [Notes] Directory), an absolute one is used as is.
// Each database is one SQLite file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/notes/notes_status.h"
#include "platform/notes/notes_types.h"

// --- process and thread -------------------------------------------------
// Both pairs only count; the store needs no per-thread set-up. They exist so
// that callers can bracket their work as they would with a Notes client.
STATUS NotesInitExtended(int argc, char** argv);
void NotesTerm();
STATUS NotesInitThread();
void NotesTermThread();

// --- error texts --------------------------------------------------------
// Copies the text of (status & 0x3FFF) into buffer (at most length - 1 bytes
// and a NUL) and returns the number of bytes copied. module is unused.
uint16_t OSLoadString(void* module, STATUS status, char* buffer, uint16_t length);

// --- paths --------------------------------------------------------------
// Builds the network path of file on server ("" or "local": the file alone,
// else "server!!file") into retPath of retSize bytes. port is ignored.
STATUS OSPathNetConstruct(const char* port, const char* server, const char* file, char* retPath,
                          size_t retSize = NOTES_MAXPATH);
// Splits a network path into server (may be empty) and file.
STATUS OSPathNetParse(const char* path, char* retPort, char* retServer, char* retFile,
                      size_t retSize = NOTES_MAXPATH);

// --- database files -----------------------------------------------------
// These name a database by its file alone (no server). A text comes back
// with its length as the answer and is copied, with a NUL, only when it fits
// retSize bytes: a caller asks again with room for it.

// The file a database file path names, as NSFDbOpen and NSFDbCreate read
// it: an absolute path as given, a relative one under the data directory.
size_t OSPathDatabaseFile(const char* file, char* retFile, size_t retSize);
// Removes what creations of the database file left beside it when their
// process was killed (while it built the database, or after it gave it its
// name).
void NSFDbRemoveDeadCreations(const char* file);
// What stands at a database file that does not open as a database: its
// kind (for the two calls below) into retKind, and as the text the words
// that follow the file's quoted name in a message ("is a folder", "is
// another program's database", "could not be read: ...").
size_t NSFDbFileExamine(const char* file, uint16_t* retKind, char* retText, size_t retSize);
// True for a kind that may be put aside and the database made anew: a
// damaged database of the note store, or one that holds nothing.
bool NSFDbFileMayBeSetAside(uint16_t kind);
// Gives the file (with its journals) the first free name "<file>.damaged-N",
// only while it is still of the kind examined, and copies that name into
// retKeptAs, which must have room for the file's path and 24 bytes more.
// False, with errno set, when it was not moved.
bool NSFDbFileSetAside(const char* file, uint16_t kind, char* retKeptAs, size_t retSize);

// --- databases ----------------------------------------------------------
// Opens a database. An empty file part opens the server itself: a handle that
// serves NSFDbLocateByReplicaID only.
STATUS NSFDbOpen(const char* pathName, DBHANDLE* rethDB);
STATUS NSFDbClose(DBHANDLE hDB);
// Creates a new, empty database (fresh replica ID, default ACL). An existing
// file is never overwritten: ERR_FILE_EXISTS, whatever forceCreation says.
STATUS NSFDbCreate(const char* pathName, uint16_t dbClass, bool forceCreation);
// Finds a database with the replica ID under the data directory of the server
// that hDB (a server or database handle) belongs to; its path (relative to the
// data directory when it lies there) goes to retPathName.
STATUS NSFDbLocateByReplicaID(DBHANDLE hDB, const TIMEDATE* replicaID, char* retPathName,
                              uint16_t pathMaxLen);
// The file path of an open database (absolute) into retPath.
STATUS NSFDbPathGet(DBHANDLE hDB, char* retPath, size_t retSize);
STATUS NSFDbReplicaInfoGet(DBHANDLE hDB, DBREPLICAINFO* retInfo);
STATUS NSFDbReplicaInfoSet(DBHANDLE hDB, const DBREPLICAINFO* info);
// Table of the notes of the classes in noteClassMask changed after since
// (deletion stubs included, with RRV_DELETED set); retUntil gets the present time.
STATUS NSFDbGetModifiedNoteTable(DBHANDLE hDB, uint16_t noteClassMask, TIMEDATE since,
                                 TIMEDATE* retUntil, DHANDLE* rethTable);
// Information of one note; a deletion stub answers ERR_NOTE_DELETED with every
// output filled in. Outputs may be null.
STATUS NSFDbGetNoteInfo(DBHANDLE hDB, NOTEID noteID, ORIGINATORID* retOriginatorID,
                        TIMEDATE* retModified, uint16_t* retNoteClass);
// The same by universal ID (case of the text form does not matter).
STATUS NSFDbGetNoteInfoByUNID(DBHANDLE hDB, const UNIVERSALNOTEID* unid, NOTEID* retNoteID,
                              ORIGINATORID* retOriginatorID, TIMEDATE* retModified,
                              uint16_t* retNoteClass);

// --- notes --------------------------------------------------------------
STATUS NSFNoteOpen(DBHANDLE hDB, NOTEID noteID, uint16_t openFlags, NOTEHANDLE* rethNote);
// Saves the note (one transaction). A note that was not changed is not written.
STATUS NSFNoteUpdate(NOTEHANDLE hNote, uint16_t updateFlags);
STATUS NSFNoteClose(NOTEHANDLE hNote);
// Recomputes a note's fields with its form. The store keeps no field formulas,
// so this only checks the note; it answers 0 for an open note.
STATUS NSFNoteComputeWithForm(NOTEHANDLE hNote, NOTEHANDLE hFormNote, uint32_t flags,
                              void* errorRoutine, void* context);
STATUS NSFNoteGetID(NOTEHANDLE hNote, NOTEID* retNoteID);
STATUS NSFNoteGetUNID(NOTEHANDLE hNote, UNIVERSALNOTEID* retUNID);
STATUS NSFNoteGetClass(NOTEHANDLE hNote, uint16_t* retNoteClass);

// --- searching ----------------------------------------------------------
// Calls enumRoutine for every live note whose class is in noteClassMask and
// that changed after since (null: all), in note ID order, with SE_FMATCH set.
// A formula, a view title and the search flags are not supported: hFormula and
// viewTitle must be 0/null. A non-zero status of the routine ends the search
// and is returned.
STATUS NSFSearch(DBHANDLE hDB, FORMULAHANDLE hFormula, const char* viewTitle, uint16_t searchFlags,
                 uint16_t noteClassMask, const TIMEDATE* since, NSFSEARCHPROC enumRoutine,
                 void* parameter, TIMEDATE* retUntil);

// --- collections --------------------------------------------------------
// Only the design collection (viewNoteID NOTE_ID_DESIGN_COLLECTION) can be
// opened: every design note of the database (all classes but documents).
STATUS NIFOpenCollection(DBHANDLE hViewDB, DBHANDLE hDataDB, NOTEID viewNoteID, uint16_t openFlags,
                         DHANDLE hUnreadList, HCOLLECTION* rethCollection);
// Reads entries after indexPos. The buffer (a memory handle the caller frees)
// holds per entry the fields of returnMask in this order: the 32-bit note ID
// (READ_MASK_NOTEID), the 16-bit note class (READ_MASK_NOTECLASS), packed.
// The position moves past the entries read. Outputs may be null.
STATUS NIFReadEntries(HCOLLECTION hCollection, COLLECTIONPOSITION* indexPos, uint16_t skipNavigator,
                      uint32_t skipCount, uint16_t returnNavigator, uint32_t returnCount,
                      uint32_t returnMask, DHANDLE* rethBuffer, uint16_t* retBufferLength,
                      uint32_t* retNumEntriesSkipped, uint32_t* retNumEntriesReturned,
                      uint16_t* retSignalFlags);
STATUS NIFCloseCollection(HCOLLECTION hCollection);
// Finds a design note by its name or one of its aliases ("Name|Alias"),
// without regard to case, among the classes of noteClassMask.
STATUS NIFFindDesignNote(DBHANDLE hDB, const char* name, uint16_t noteClassMask, NOTEID* retNoteID);

// --- ID tables (sets of note IDs, scanned in ascending order) -------------
STATUS IDCreateTable(uint32_t alignment, DHANDLE* rethTable);
STATUS IDDestroyTable(DHANDLE hTable);
// Inserting an ID that is present is no error; retInserted (may be null) says.
STATUS IDInsert(DHANDLE hTable, NOTEID id, bool* retInserted);
STATUS IDDelete(DHANDLE hTable, NOTEID id, bool* retDeleted);
bool IDIsPresent(DHANDLE hTable, NOTEID id);
uint32_t IDEntries(DHANDLE hTable);
// first true starts at the lowest ID; false when there is no (further) entry.
bool IDScan(DHANDLE hTable, bool first, NOTEID* retID);

// --- memory handles -----------------------------------------------------
STATUS OSMemAlloc(uint16_t blockType, uint32_t size, DHANDLE* rethMem);
// Locking returns the block's first byte (null for a bad handle); lock and
// unlock only count. ListAddEntry may move a list's block: lock it again after.
void* OSLockObject(DHANDLE hMem);
bool OSUnlockObject(DHANDLE hMem);
STATUS OSMemFree(DHANDLE hMem);
STATUS OSMemGetSize(DHANDLE hMem, uint32_t* retSize);

// --- text lists ---------------------------------------------------------
// A text list in a memory block: [16-bit count][16-bit length per entry][texts],
// with an optional 16-bit data-type prefix (TYPE_TEXT_LIST) in front.
constexpr uint16_t TYPE_TEXT_LIST = 0x0501;
STATUS ListAllocate(uint16_t listEntries, uint16_t textSize, bool prefixDataType, DHANDLE* rethList,
                    void** retpList, uint16_t* retListSize);
// Inserts text as entry entryNumber (0 ... count); pListSize is updated.
STATUS ListAddEntry(DHANDLE hList, bool prefixDataType, uint16_t* pListSize, uint16_t entryNumber,
                    const char* text, uint16_t textSize);
STATUS ListRemoveAllEntries(DHANDLE hList, bool prefixDataType, uint16_t* pListSize);
uint16_t ListGetNumEntries(const void* pList, bool prefixDataType);
STATUS ListGetText(const void* pList, bool prefixDataType, uint16_t entryNumber, const char** retText,
                   uint16_t* retTextLength);

// --- time and international settings ------------------------------------
// The system's settings: date order and separator from the locale (LC_TIME),
// thousands and decimal separators from LC_NUMERIC.
void OSGetIntlSettings(INTLFORMAT* retIntl, uint16_t bufferSize);
void OSCurrentTIMEDATE(TIMEDATE* retTime);
void TimeConstant(uint16_t type, TIMEDATE* retTime);
// A time as text in local time. Null intlFormat: the system's settings; null
// textFormat: date and time, full. The text is cut to textBufferLength - 1
// bytes and NUL-terminated; retTextLength (may be null) gets its length.
STATUS ConvertTIMEDATEToText(const INTLFORMAT* intlFormat, const TFMT* textFormat,
                             const TIMEDATE* inputTime, char* retText, uint16_t textBufferLength,
                             uint16_t* retTextLength);

// --- text translation and rich-text record lengths ----------------------
constexpr uint16_t OS_TRANSLATE_NATIVE_TO_LMBCS = 0;
constexpr uint16_t OS_TRANSLATE_LMBCS_TO_NATIVE = 1;
// Both sides are UTF-8 here, so this copies (at most outLength - 1 bytes and
// a NUL) and returns the bytes copied.
uint16_t OSTranslate(uint16_t mode, const char* in, uint16_t inLength, char* out, uint16_t outLength);
