/*
 * Tests the free helpers for the note store: parsing and formatting replica and universal IDs,
 * name and text conversions, opening databases by path, replica ID and server, reading and writing
 * items and profile fields, evaluating formulas, and setting fields from a formula or a delimited
 * list. The pure text helpers run as plain tests. The rest use NotesSessionTest for a private data
 * directory and open session, some of them with all errors thrown as inside the engine.
 */
#include "notes/notes_utilities.h"

#include <gtest/gtest.h>

#include "tests/notes/notes_session_fixture.h"

namespace {

using pvl::test::NotesSessionTest;

TEST(NotesIdentifierTexts, ReplicaIdTexts) {
  struct Case {
    const char* text;
    uint32_t high, low;
  } cases[] = {
      {"0123ABCD89EF4567", 0x0123ABCD, 0x89EF4567},
      {"0123ABCD:89EF4567", 0x0123ABCD, 0x89EF4567},
      {"0123abcd89ef4567FFFF", 0x0123ABCD, 0x89EF4567},  // only the first 17 characters count
      {"0123ABCD89EF456", 0, 0},                          // too short
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    // Starting at {7, 7} shows that a rejected text clears the ID to zero instead of leaving it
    // alone.
    TIMEDATE id{{7, 7}};
    ParseReplicaId(c.text, id);
    EXPECT_EQ(id.Innards[1], c.high) << c.text;
    EXPECT_EQ(id.Innards[0], c.low) << c.text;
  }
}

TEST(NotesIdentifierTexts, UniversalIdTexts) {
  UNIVERSALNOTEID unid{{{1, 2}}, {{3, 4}}};
  // Unlike ParseReplicaId, a rejected text leaves the ID unchanged.
  ParseUnidText("0123456789ABCDEF0123456789ABCDE", unid);  // 31 characters: unchanged
  EXPECT_EQ(unid.File.Innards[0], 1u);
  EXPECT_EQ(unid.Note.Innards[1], 4u);

  // The first 16 digits fill File (high then low), the next 16 fill Note; FormatUnid writes them
  // back in the same order.
  ParseUnidText("0123456789ABCDEFFEDCBA9876543210", unid);
  EXPECT_EQ(unid.File.Innards[1], 0x01234567u);
  EXPECT_EQ(unid.File.Innards[0], 0x89ABCDEFu);
  EXPECT_EQ(unid.Note.Innards[1], 0xFEDCBA98u);
  EXPECT_EQ(unid.Note.Innards[0], 0x76543210u);
  EXPECT_EQ(FormatUnid(unid), "0123456789ABCDEFFEDCBA9876543210");
  EXPECT_EQ(FormatIsoDateTime(LNDatetime(2009, 6, 2, 16, 5, 7)), "2009-06-02T16:05:07");
}

TEST(NotesTextHelpers, LastSlashPartAndPlatformText) {
  // The part after the last slash is returned trimmed; with no slash the whole text is trimmed.
  EXPECT_EQ(GetLastSlashPart("Jo Doe / Sales "), "Sales");
  EXPECT_EQ(GetLastSlashPart("  Jo Doe  "), "Jo Doe");
  // When every part is blank, the input comes back untouched, spaces included.
  EXPECT_EQ(GetLastSlashPart(" / / "), " / / ");
  EXPECT_EQ(GetLastSlashPart("CN=Jo/O=Acme"), "O=Acme");

  // Stray single-byte characters are mapped; UTF-8 sequences that hold the
  // same bytes ("¥" is C2 A5, "¢" C2 A2) stay as they are.
  EXPECT_EQ(ToPlatformText("a\xA5z\xA2"), "a\xD8z\xF8");
  EXPECT_EQ(ToPlatformText("\xC2\xA5 \xC2\xA2"), "\xC2\xA5 \xC2\xA2");
  EXPECT_EQ(TranslateNotesText(""), "");
  // The literal is split so that "c" is not read as part of the \xFD hex escape; that byte is
  // dropped.
  EXPECT_EQ(TranslateNotesText("ab\xFD" "c"), "abc");
}

TEST_F(NotesSessionTest, OpenNotesDatabaseByPathReplicaIdAndServer) {
  LNDatabase created = NewDatabase("mail.nsf");
  const TIMEDATE replica = created.GetReplicaID();
  char replicaText[17];
  std::snprintf(replicaText, sizeof replicaText, "%08X%08X", replica.Innards[1], replica.Innards[0]);
  created.Close();

  struct Case {
    const char* server;
    std::string path;
    int expected;
  } cases[] = {
      {"", "mail.nsf", 0},
      {"local", "mail.nsf", 0},
      {"LOCAL", "mail.nsf", 0},
      {"", replicaText, 0},
      {"", "missing.nsf", 1},
      {"", "0000000100000002", 1},
      {"Hub/Acme", "mail.nsf", 1},
  };
  for (const Case& c : cases) {
    LNDatabase db;
    // The result is 0 on success and 1 on failure, and the database is open only on success.
    EXPECT_EQ(OpenNotesDatabase(session_, db, c.server, c.path), c.expected) << c.server << " " << c.path;
    EXPECT_EQ(db.IsOpen(), c.expected == 0);
    if (db.IsOpen()) {
      EXPECT_EQ(db.GetReplicaID().Innards[0], replica.Innards[0]);
      db.Close();
    }
  }

  LNSetThrowAllErrorsGlobal(true);
  LNDatabase db;
  // With all errors thrown, the same miss throws LNSTATUS instead of returning 1.
  EXPECT_THROW(OpenNotesDatabase(session_, db, "", "missing.nsf"), LNSTATUS);
}

TEST_F(NotesSessionTest, ItemsAsTextAndNumbers) {
  LNDatabase db = NewDatabase("items.nsf");
  LNDocument doc = NewDocument(db);
  LNSetThrowAllErrorsGlobal(true);  // as inside the engine: misses throw and are caught

  LNText list;
  list.Append("one");
  list.Append("two");
  doc.CreateItem("List", list);
  LNNumbers numbers;
  numbers.Append(1);
  numbers.Append(2.5);
  doc.CreateItem("Numbers", numbers);
  LNRichText body;
  doc.CreateItem("Body", &body);
  body.Append(LNString("first line"));

  std::string text;
  // List values are joined with ';' and the text length (7) is returned.
  EXPECT_EQ(GetItemText(doc, text, "List"), 7);
  EXPECT_EQ(text, "one;two");
  GetItemText(doc, text, "Numbers");
  EXPECT_EQ(text, "1;2.5");
  GetItemTextOfNote(doc, "Body", text);
  EXPECT_EQ(text, "first line");
  // A missing item returns 0 and empties the text even though errors are thrown.
  EXPECT_EQ(GetItemText(doc, text, "Missing"), 0);
  EXPECT_EQ(text, "");

  double number = -1;
  // A number list gives its first value; a text item or a missing item gives 0.
  EXPECT_EQ(GetItemNumber(doc, "Numbers", number), 1.0);
  EXPECT_EQ(GetItemNumber(doc, "List", number), 0.0);
  EXPECT_EQ(GetItemNumber(doc, "Missing", number), 0.0);

  SetItemText(doc, "List", "replaced");
  SetItemNumber(doc, "Count", 42);
  // A second write replaces the value rather than appending to it.
  SetItemNumber(doc, "Count", 43);
  GetItemText(doc, text, "List");
  EXPECT_EQ(text, "replaced");
  EXPECT_EQ(GetItemNumber(doc, "Count", number), 43.0);
  LNItem item;
  doc.GetItem("Count", &item);
  EXPECT_EQ(item.GetFlags(), kItemFlagsPlain);

  // Writers on a closed note end silently.
  doc.Close();
  // The writer returns without throwing even though errors are thrown.
  EXPECT_NO_THROW(SetItemText(doc, "List", "x"));
}

TEST_F(NotesSessionTest, ProfileFieldsAndFormulas) {
  LNDatabase db = NewDatabase("profile.nsf");
  LNProfileDocument profile;
  ASSERT_EQ(db.GetProfileDocument("Settings", &profile), 0u);
  profile.Open();
  SetProfileFieldText(profile, "blue", "Colour");
  SetProfileFieldNumber(profile, 7.9, "Size");
  std::string text;
  EXPECT_EQ(GetProfileFieldText(profile, text, "Colour"), 4);
  EXPECT_EQ(text, "blue");
  // The stored 7.9 is read back as 7, with the fraction dropped.
  EXPECT_EQ(GetProfileFieldNumber(profile, "Size"), 7);

  LNText result;
  // The result is the number of values the formula produced.
  EXPECT_EQ(EvaluateFormulaWithoutNote("\"a\" : \"b\" : \"c\"", result), 3);
  LNDocument doc = NewDocument(db);
  SetItemText(doc, "Name", "Jo");
  LNItem value;
  EXPECT_EQ(EvaluateFormula("Name + \"!\"", value, doc), 1);
  LNString joined;
  value.GetValueText(&joined);
  EXPECT_EQ(joined.str(), "Jo!");
}

TEST_F(NotesSessionTest, SetFieldsByFormulaCreatesSetsAndSaves) {
  LNDatabase db = NewDatabase("formula.nsf");
  LNDocument doc = NewDocument(db);

  EXPECT_EQ(SetFieldsByFormula(doc, "Status", "TEXT", "\"Done\""), 1);
  std::string text;
  GetItemText(doc, text, "Status");
  EXPECT_EQ(text, "Done");
  // The return value tells whether the field changed: 1 when it was set, 0 when it already held
  // that value.
  EXPECT_EQ(SetFieldsByFormula(doc, "Status", "TEXT", "\"Done\""), 0);  // unchanged

  // An empty value sets the field to the current date and time.
  EXPECT_EQ(SetFieldsByFormula(doc, "Stamp", "DATETIME", ""), 1);
  LNItem stamp;
  ASSERT_EQ(doc.GetItem("Stamp", &stamp), 0u);
  EXPECT_EQ(stamp.GetType(), LNITEMTYPE_DATETIMES);

  EXPECT_EQ(SetFieldsByFormula(doc, "Readers", "READERS", "\"Jo\""), 1);
  LNItem readers;
  doc.GetItem("Readers", &readers);
  EXPECT_EQ(readers.GetFlags(), kItemFlagsReaders);

  // The list form: name, type, then the values; the index picks one.
  EXPECT_EQ(SetFieldFromList(doc, " Level ; NUMBER ; 1 ; 2 ", ";", 1), 1);
  GetItemText(doc, text, "Level");
  EXPECT_EQ(text, "2");
  EXPECT_EQ(SetFieldFromList(doc, "Level;NUMBER;1", ";", 1), 0);  // too few parts

  // The changes were saved: a fresh object of the document sees them.
  LNDocument again;
  // A separate object loads the note anew, so it only sees what SetFieldsByFormula saved.
  db.GetDocument(doc.GetUniversalID(), &again);
  again.Open();
  GetItemText(again, text, "Status");
  EXPECT_EQ(text, "Done");
}

}  // namespace
