/*
 * Tests CLotusNotesProfile, which keeps settings in a document of a given form and remembers that
 * document's universal ID in NOTES.INI, under a key made from the database's replica ID.
 * StoredUnid reads the fixture's INI back through CIniFile to check the stored ID. The tests cover
 * the first open creating the document and entry, reopening through the INI, replacing a deleted
 * document, and failing without a database or an INI file.
 */
#include "notes/lotus_notes_profile.h"

#include <gtest/gtest.h>

#include "common/ini_file.h"
#include "tests/notes/notes_session_fixture.h"

namespace {

class LotusNotesProfileTest : public pvl::test::NotesSessionTest {
 protected:
  std::string StoredUnid(const CLotusNotesProfile& profile) const {
    CIniFile ini(iniPath_.c_str());
    // An empty string is returned when the key is absent.
    return ini.GetString("Notes", profile.GetIniKeyName().c_str(), "");
  }
};

TEST_F(LotusNotesProfileTest, FirstOpenCreatesTheDocumentAndItsIniEntry) {
  LNDatabase db = NewDatabase("pics.nsf");
  std::vector<LNDocument> before;
  db.GetDocuments(&before);

  CLotusNotesProfile profile;
  profile.SetDatabase(&db);
  ASSERT_EQ(profile.OpenProfile("ImgResProfileV1"), 1);
  const TIMEDATE replica = db.GetReplicaID();
  char key[64];
  // The key is a fixed prefix plus the replica ID as 16 hex digits, high word first.
  std::snprintf(key, sizeof key, "PVL_PROFILE_UNID_%08X%08X", replica.Innards[1], replica.Innards[0]);
  EXPECT_EQ(profile.GetIniKeyName(), key);
  const std::string unid = StoredUnid(profile);
  // 32 characters: the universal ID as hex text.
  ASSERT_EQ(unid.size(), 32u);

  std::vector<LNDocument> after;
  db.GetDocuments(&after);
  ASSERT_EQ(after.size(), before.size() + 1);
  after.back().Open();
  EXPECT_EQ(after.back().GetFormName().str(), "ImgResProfileV1");
  EXPECT_EQ(after.back().GetUniversalID().GetText().str(), unid);

  profile.SetText("txtDatabasePrefix", "PICS");
  profile.SetNumber("nbrDatabases", 3);
  profile.Save();

  // A second open of the same object answers at once.
  const std::string ini = IniText();
  // An already open object answers 1 even for another form name and writes nothing to the INI.
  EXPECT_EQ(profile.OpenProfile("Other"), 1);
  EXPECT_EQ(IniText(), ini);

  // A new object finds the same document through NOTES.INI.
  CLotusNotesProfile again;
  again.SetDatabase(&db);
  ASSERT_EQ(again.OpenProfile("ImgResProfileV1"), 1);
  std::string prefix;
  EXPECT_EQ(again.GetText("txtDatabasePrefix", prefix, 0), 4);
  EXPECT_EQ(prefix, "PICS");
  double number = 0;
  EXPECT_EQ(again.GetNumber("nbrDatabases", number), 3.0);
  EXPECT_EQ(StoredUnid(again), unid);
}

TEST_F(LotusNotesProfileTest, DeletedOrUnknownDocumentIsReplacedOnce) {
  LNDatabase db = NewDatabase("pics.nsf");
  std::string first;
  {
    CLotusNotesProfile profile;
    profile.SetDatabase(&db);
    ASSERT_EQ(profile.OpenProfile("ImgResProfileV1"), 1);
    first = StoredUnid(profile);
  }
  LNDocument doc;
  ASSERT_EQ(db.GetDocument(LNUniversalID(LNString(first)), &doc), 0u);
  // Deleting the document leaves the INI pointing at an ID that no longer exists.
  ASSERT_EQ(db.DeleteDocument(doc), 0u);

  LNSetThrowAllErrorsGlobal(true);  // the engine's setting: failures are thrown
  CLotusNotesProfile profile;
  profile.SetDatabase(&db);
  // Even with failures thrown, the failed lookup is handled inside OpenProfile, which makes a new
  // document and stores its new ID.
  ASSERT_EQ(profile.OpenProfile("ImgResProfileV1"), 1);
  const std::string second = StoredUnid(profile);
  EXPECT_EQ(second.size(), 32u);
  EXPECT_NE(second, first);
}

TEST_F(LotusNotesProfileTest, NoIniOrNoDatabaseMeansNoProfile) {
  LNDatabase db = NewDatabase("pics.nsf");
  CLotusNotesProfile unbound;
  // With no database set, OpenProfile fails with 0.
  EXPECT_EQ(unbound.OpenProfile("ImgResProfileV1"), 0);

  ::setenv("PICTAVEL_NOTES_INI", dir_.file("nowhere/notes.ini").c_str(), 1);
  CLotusNotesProfile profile;
  profile.SetDatabase(&db);
  EXPECT_EQ(profile.OpenProfile("ImgResProfileV1"), 0);
  std::string text = "x";
  // GetText on an unopened profile returns 0 and clears the text.
  EXPECT_EQ(profile.GetText("txtDatabasePrefix", text, 0), 0);
  EXPECT_EQ(text, "");
}

}  // namespace
