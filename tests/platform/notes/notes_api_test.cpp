// The C-style API: paths and servers, database files, replica lookup, note information and
// deletion stubs, searches, the design collection, ID tables, text lists,
// error and time texts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/notes/ln_classes.h"
#include "platform/notes/notes_api.h"
#include "tests/platform/notes/notes_fixture.h"

namespace pvl::test {
namespace {

TEST(NotesApi, NetPathsAndServers) {
  char path[NOTES_MAXPATH];
  struct Case {
    const char* server;
    const char* expected;
  } cases[] = {{"", "mail/a.nsf"}, {"local", "mail/a.nsf"}, {"LoCaL", "mail/a.nsf"}, {"Srv/Acme", "Srv/Acme!!mail/a.nsf"}};
  for (const auto& c : cases) {
    // An empty server or "local" in any case yields the bare path; any other server is joined to
    // it with "!!".
    ASSERT_EQ(OSPathNetConstruct(nullptr, c.server, "mail/a.nsf", path), NOERROR);
    EXPECT_STREQ(path, c.expected);
  }
  char small[8];
  // "mail/a.nsf" needs 11 bytes with its terminator, more than the 8 given.
  EXPECT_EQ(OSPathNetConstruct(nullptr, "", "mail/a.nsf", small, sizeof small), ERR_BAD_PATH);
  DBHANDLE db = 0;
  // Both open and create refuse a path that names a remote server.
  EXPECT_EQ(NSFDbOpen("Srv/Acme!!mail/a.nsf", &db), ERR_SERVER_NOT_RESPONDING);
  EXPECT_EQ(NSFDbCreate("Srv/Acme!!mail/a.nsf", DBCLASS_BY_EXTENSION, true), ERR_SERVER_NOT_RESPONDING);

  char text[64];
  // Extra high bits set on the status still map to the same text.
  EXPECT_GT(OSLoadString(nullptr, ERR_SERVER_NOT_RESPONDING | 0xC000, text, sizeof text), 0);
  EXPECT_STREQ(text, "Server not responding");
  OSLoadString(nullptr, 0x3ABC, text, sizeof text);
  // A code with no text is named by its decimal value: 0x3ABC is 15036.
  EXPECT_STREQ(text, "Unknown error 15036");
  char tiny[4];
  // The text is cut to fit, one byte short of the buffer for the terminator, and the count
  // returned is the characters copied.
  EXPECT_EQ(OSLoadString(nullptr, ERR_NOTE_DELETED, tiny, sizeof tiny), 3);
  EXPECT_STREQ(tiny, "Not");
}

TEST_F(NotesTest, CreateOpenLocateAndNeverOverwrite) {
  ASSERT_EQ(NSFDbCreate("sub/one.nsf", DBCLASS_BY_EXTENSION, true), NOERROR);
  // Creating over an existing file is refused, never overwritten.
  EXPECT_EQ(NSFDbCreate("sub/one.nsf", DBCLASS_BY_EXTENSION, true), ERR_FILE_EXISTS);
  DBHANDLE db = 0, server = 0;
  EXPECT_EQ(NSFDbOpen("missing.nsf", &db), ERR_NOEXIST);
  dir_.write("data/junk.nsf", "not a database at all");
  // A file that exists but is not a database gets its own status, distinct from a missing one.
  EXPECT_EQ(NSFDbOpen("junk.nsf", &db), ERR_NOT_NSF);
  ASSERT_EQ(NSFDbOpen("sub/one.nsf", &db), NOERROR);
  DBREPLICAINFO info;
  ASSERT_EQ(NSFDbReplicaInfoGet(db, &info), NOERROR);
  // A new database gets a replica ID with at least one nonzero word.
  EXPECT_TRUE(info.ID.Innards[0] || info.ID.Innards[1]);

  ASSERT_EQ(NSFDbOpen("", &server), NOERROR);  // the local server itself
  char found[NOTES_MAXPATH];
  // The located path is relative to the data directory, as the file was created.
  ASSERT_EQ(NSFDbLocateByReplicaID(server, &info.ID, found, sizeof found), NOERROR);
  EXPECT_STREQ(found, "sub/one.nsf");
  TIMEDATE other{{1, 2}};
  EXPECT_EQ(NSFDbLocateByReplicaID(server, &other, found, sizeof found), ERR_REPLICA_NOT_FOUND);

  // Flags and cutoff interval survive a set and get.
  info.Flags = 0xC014;
  info.CutoffInterval = 30;
  ASSERT_EQ(NSFDbReplicaInfoSet(db, &info), NOERROR);
  DBREPLICAINFO again;
  ASSERT_EQ(NSFDbReplicaInfoGet(db, &again), NOERROR);
  EXPECT_EQ(again.Flags, 0xC014);
  EXPECT_EQ(again.CutoffInterval, 30);
  EXPECT_EQ(NSFDbClose(server), NOERROR);
  EXPECT_EQ(NSFDbClose(db), NOERROR);
  // A handle is invalid once closed, so a second close fails.
  EXPECT_EQ(NSFDbClose(db), ERR_INVALID_HANDLE);
}

// Search callback: it collects the IDs of notes whose return flags include SE_FMATCH into the
// vector passed as param, and lets the search continue.
STATUS Collect(void* param, SEARCH_MATCH* match, ITEM_TABLE*) {
  if (match->SERetFlags & SE_FMATCH) static_cast<std::vector<NOTEID>*>(param)->push_back(match->NoteID);
  return NOERROR;
}

// A database file's name resolves as NSFDbOpen resolves it, and what stands
// there is told in words; each text answers its length and is copied only
// whole, so a caller never gets half a path.
TEST_F(NotesTest, DatabaseFilesAnswerWholeTexts) {
  const std::string resolved = dataDir_ + "/sub/a.nsf";
  char small[4] = "xyz";
  // With 4 bytes, the resolved path does not fit, so the buffer keeps "xyz" while the full length
  // is still returned; a caller can size a buffer from it.
  EXPECT_EQ(OSPathDatabaseFile("sub/a.nsf", small, sizeof small), resolved.size());
  EXPECT_STREQ(small, "xyz");
  std::string room(resolved.size() + 1, '-');
  EXPECT_EQ(OSPathDatabaseFile("sub/a.nsf", room.data(), room.size()), resolved.size());
  EXPECT_STREQ(room.c_str(), resolved.c_str());
  // An absolute path is returned as given; "/abs/b.nsf" is 10 characters.
  EXPECT_EQ(OSPathDatabaseFile("/abs/b.nsf", room.data(), room.size()), 10u);
  EXPECT_STREQ(room.c_str(), "/abs/b.nsf");

  std::filesystem::create_directories(dataDir_ + "/folder.nsf");
  struct Case {
    std::string file;
    const char* text;
  } cases[] = {{dataDir_ + "/folder.nsf", "is a folder"}, {dataDir_ + "/none.nsf", "does not exist"}};
  for (const Case& c : cases) {
    uint16_t kind = 0xFFFF;
    char text[64] = "";
    // The return is the length of the descriptive text written.
    EXPECT_EQ(NSFDbFileExamine(c.file.c_str(), &kind, text, sizeof text), std::strlen(c.text)) << c.file;
    EXPECT_STREQ(text, c.text);
    // Neither a folder nor a missing file may be set aside, whatever kind is reported.
    EXPECT_FALSE(NSFDbFileMayBeSetAside(kind)) << c.file;
  }
  EXPECT_FALSE(NSFDbFileMayBeSetAside(0xFFFF));
  // Examining the folder leaves it in place.
  EXPECT_TRUE(std::filesystem::is_directory(dataDir_ + "/folder.nsf"));
}

TEST_F(NotesTest, NotesStubsSearchesAndTheDesignCollection) {
  auto store = NewStore("a.nsf");
  notes::ImportResult r;
  ASSERT_EQ(Import(*store, "<database><form name='F'/><view name='V'/><document/><document/></database>", 2, &r, 2),
            NOERROR);
  // The import order follows the XML: form, view, then the two documents.
  ASSERT_EQ(r.order.size(), 4u);
  NOTEID form = r.order[0], view = r.order[1], doc1 = r.order[2], doc2 = r.order[3];
  DBHANDLE db = 0;
  ASSERT_EQ(NSFDbOpen("a.nsf", &db), NOERROR);

  std::vector<NOTEID> docs;
  // A document-class search passes only the two documents to Collect, in note order.
  ASSERT_EQ(NSFSearch(db, 0, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, Collect, &docs, nullptr), NOERROR);
  EXPECT_EQ(docs, (std::vector<NOTEID>{doc1, doc2}));

  NOTEID found = 0;
  // The design name lookup ignores case: "v" finds view "V".
  EXPECT_EQ(NIFFindDesignNote(db, "v", NOTE_CLASS_ALL, &found), NOERROR);
  EXPECT_EQ(found, view);
  EXPECT_EQ(NIFFindDesignNote(db, "nothing", NOTE_CLASS_ALL, &found), ERR_DESIGN_NOT_FOUND);

  HCOLLECTION coll = 0;
  ASSERT_EQ(NIFOpenCollection(db, db, NOTE_ID_DESIGN_COLLECTION, OPEN_NOREBUILD, 0, &coll), NOERROR);
  COLLECTIONPOSITION pos{};
  pos.Tumbler[0] = 1;
  DHANDLE buffer = 0;
  uint32_t count = 0;
  // Starting at the first entry and reading all the rest yields the two design notes, form then
  // view.
  ASSERT_EQ(NIFReadEntries(coll, &pos, NAVIGATE_CURRENT, 0, NAVIGATE_NEXT, 0xFFFFFFFF,
                           READ_MASK_NOTEID | READ_MASK_NOTECLASS, &buffer, nullptr, nullptr, &count, nullptr),
            NOERROR);
  ASSERT_EQ(count, 2u);
  const char* p = static_cast<const char*>(OSLockObject(buffer));
  NOTEID id;
  uint16_t cls;
  // Each entry holds a 4-byte note ID and then a 2-byte class, packed with no padding, so entry 0
  // sits at offsets 0 to 5 and entry 1's ID at 6 and class at 10.
  std::memcpy(&id, p + 6, 4);
  std::memcpy(&cls, p + 10, 2);
  EXPECT_EQ(id, view);
  EXPECT_EQ(cls, NOTE_CLASS_VIEW);
  std::memcpy(&id, p, 4);
  EXPECT_EQ(id, form);
  OSUnlockObject(buffer);
  // The buffer from NIFReadEntries is unlocked and then freed by the caller.
  OSMemFree(buffer);
  EXPECT_EQ(NIFCloseCollection(coll), NOERROR);

  // A deleted note is a stub: flagged in the modified-note table, answered with 549 and its data.
  ASSERT_EQ(store->DeleteNote(doc1), NOERROR);
  TIMEDATE since;
  TimeConstant(TIMEDATE_WILDCARD, &since);
  DHANDLE table = 0;
  ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, since, nullptr, &table), NOERROR);
  // The table still counts all four notes, with the deleted one marked by RRV_DELETED in its ID.
  EXPECT_EQ(IDEntries(table), 4u);
  EXPECT_TRUE(IDIsPresent(table, doc1 | RRV_DELETED));
  ORIGINATORID oid;
  TIMEDATE modified;
  uint16_t noteClass = 0;
  // Even for a stub the class and originator ID are filled in alongside the deleted status.
  EXPECT_EQ(NSFDbGetNoteInfo(db, doc1, &oid, &modified, &noteClass), ERR_NOTE_DELETED);
  EXPECT_EQ(noteClass, NOTE_CLASS_DOCUMENT);
  EXPECT_TRUE(oid.File.Innards[0] || oid.File.Innards[1]);
  EXPECT_EQ(NSFDbGetNoteInfo(db, doc2, nullptr, nullptr, &noteClass), NOERROR);
  IDDestroyTable(table);
  docs.clear();
  // Searches skip the stub, leaving only doc2.
  NSFSearch(db, 0, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, Collect, &docs, nullptr);
  EXPECT_EQ(docs, std::vector<NOTEID>{doc2});

  NOTEHANDLE note = 0;
  EXPECT_EQ(NSFNoteOpen(db, doc1, 0, &note), ERR_NOTE_DELETED);
  ASSERT_EQ(NSFNoteOpen(db, doc2, 0, &note), NOERROR);
  // Computing with the form and updating succeed on the remaining live note.
  EXPECT_EQ(NSFNoteComputeWithForm(note, 0, 0, nullptr, nullptr), NOERROR);
  EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  EXPECT_EQ(NSFNoteClose(note), NOERROR);
  NSFDbClose(db);
}

TEST(NotesApi, IdTablesAndTextLists) {
  DHANDLE t = 0;
  ASSERT_EQ(IDCreateTable(4, &t), NOERROR);
  bool inserted = false;
  // The second insert of 0x20E is a duplicate, so inserted ends false and the count stays 2.
  for (NOTEID id : {0x20E, 0x20A, 0x20E}) IDInsert(t, id, &inserted);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(IDEntries(t), 2u);
  NOTEID id = 0;
  std::vector<NOTEID> scanned;
  // IDScan starts over when first is true and returns the IDs in ascending order, not insertion
  // order.
  for (bool first = true; IDScan(t, first, &id); first = false) scanned.push_back(id);
  EXPECT_EQ(scanned, (std::vector<NOTEID>{0x20A, 0x20E}));
  EXPECT_EQ(IDDestroyTable(t), NOERROR);
  // A destroyed table scans as empty.
  EXPECT_FALSE(IDScan(t, true, &id));

  DHANDLE list = 0;
  uint16_t size = 0;
  ASSERT_EQ(ListAllocate(0, 0, false, &list, nullptr, &size), NOERROR);
  ASSERT_EQ(ListAddEntry(list, false, &size, 0, "a", 1), NOERROR);
  ASSERT_EQ(ListAddEntry(list, false, &size, 1, "bc", 2), NOERROR);
  // Index 5 is past the two entries the list holds, so it is refused.
  EXPECT_EQ(ListAddEntry(list, false, &size, 5, "x", 1), ERR_LIST_ENTRY);
  const void* p = OSLockObject(list);
  ASSERT_EQ(ListGetNumEntries(p, false), 2);
  const char* text = nullptr;
  uint16_t length = 0;
  // ListGetText points into the locked list; the text is not terminated, so length bounds it.
  ASSERT_EQ(ListGetText(p, false, 1, &text, &length), NOERROR);
  EXPECT_EQ(std::string(text, length), "bc");
  OSUnlockObject(list);
  EXPECT_EQ(ListRemoveAllEntries(list, false, &size), NOERROR);
  EXPECT_EQ(ListGetNumEntries(OSLockObject(list), false), 0);
  EXPECT_EQ(OSMemFree(list), NOERROR);
  // A freed handle no longer locks to memory.
  EXPECT_EQ(OSLockObject(list), nullptr);
}

TEST(NotesApi, TimeTextsFollowTheSettings) {
  // UTC makes the TIMEDATE convert with no zone offset, so the expected texts are exact; TZ is
  // unset at the end.
  setenv("TZ", "UTC", 1);
  tzset();
  LNDatetime when(2004, 3, 15, 14, 5, 9);
  TIMEDATE td = when.GetTimedate();
  INTLFORMAT intl;
  OSGetIntlSettings(&intl, sizeof intl);
  intl.Flags = 0x018C;  // four-digit year, year first, 24-hour clock, leading zeros
  struct Case {
    const char* separator;
    TFMT format;
    const char* expected;
  } cases[] = {
      {".", {TDFMT_FULL4, TTFMT_FULL, TZFMT_NEVER, TSFMT_DATETIME}, "2004.03.15 14:05:09"},
      {"/", {TDFMT_FULL4, TTFMT_FULL, TZFMT_NEVER, TSFMT_DATETIME}, "2004/03/15 14:05:09"},
      {".", {TDFMT_FULL4, TTFMT_PARTIAL, TZFMT_NEVER, TSFMT_TIME}, "14:05"},
      {".", {TDFMT_FULL4, TTFMT_FULL, TZFMT_NEVER, TSFMT_DATE}, "2004.03.15"},
  };
  for (const auto& c : cases) {
    // The date separator comes from DateString, so only that field differs between the first two
    // cases.
    std::strcpy(intl.DateString, c.separator);
    char text[80];
    uint16_t length = 0;
    ASSERT_EQ(ConvertTIMEDATEToText(&intl, &c.format, &td, text, sizeof text, &length), NOERROR);
    EXPECT_STREQ(text, c.expected);
    EXPECT_EQ(length, std::strlen(c.expected));
  }
  char cut[5];
  TFMT full{TDFMT_FULL4, TTFMT_FULL, TZFMT_NEVER, TSFMT_DATETIME};
  std::strcpy(intl.DateString, ".");
  // Five bytes hold four characters and the terminator, so only "2004" remains.
  ConvertTIMEDATEToText(&intl, &full, &td, cut, sizeof cut, nullptr);
  EXPECT_STREQ(cut, "2004");
  char defaults[80];
  // Null settings and format fall back to defaults; only the minutes and seconds are checked.
  EXPECT_EQ(ConvertTIMEDATEToText(nullptr, nullptr, &td, defaults, sizeof defaults, nullptr), NOERROR);
  EXPECT_NE(std::string(defaults).find("05:09"), std::string::npos);

  // TIMEDATE and the DXL text form agree.
  LNDatetime back = LNDatetime::FromTimedate(td);
  EXPECT_EQ(back.GetDxlText(), "20040315T140509,00+00");
  LNDatetime parsed;
  // A "+02" zone keeps 16 as the local hour and gives 120 zone minutes.
  ASSERT_TRUE(LNDatetime::FromText("20090602T165055,48+02", &parsed));
  EXPECT_EQ(parsed.GetHour(), 16);
  EXPECT_EQ(parsed.GetZoneMinutes(), 120);
  // Through TIMEDATE the time becomes UTC: 16:50:55 at +02 is 14:50:55, with the hundredths kept.
  EXPECT_EQ(LNDatetime::FromTimedate(parsed.GetTimedate()).GetDxlText(), "20090602T145055,48+00");
  // Only the compact DXL form is read; dashes are refused.
  EXPECT_FALSE(LNDatetime::FromText("2009-06-02", &parsed));
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace pvl::test
