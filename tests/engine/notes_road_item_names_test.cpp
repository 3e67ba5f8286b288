// What a call on a document writes: only the items it names, under the
// names as the caller wrote them, and only into data documents. Each case
// runs on a document with a form, a text item, a rich-text item and two
// attachments, and compares every other item byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "tests/engine/notes_road_calls.h"

namespace {

namespace fs = std::filesystem;
using pvl::test::Engine;
using Items = std::map<std::string, std::string>;

constexpr int kNothingChanged = 2001;

// The names of the items whose stored bytes differ or that only one holds,
// the run's log aside.
std::set<std::string> ChangedButTheLog(const Items& before, const Items& after) {
  std::set<std::string> changed = pvl::test::ChangedItems(before, after);
  changed.erase("QLPVL_Log");
  return changed;
}

using pvl::test::ReadImageResources;

class NotesRoadItemNames : public pvl::test::NotesRoadCalls {
 protected:
  NotesRoadItemNames() : NotesRoadCalls("Memo", "Before [[P]] after") {}

  void SetUp() override {
    NotesRoadCalls::SetUp();
    const std::string first = document_.dir().write("first.txt", "the first file");
    const std::string second = document_.dir().write("second.txt", "the second file");
    document_.With([&](LNDatabase&, LNDocument& doc) {
      doc.CreateItem("Subject", LNText(LNString("Trip [[P]]")), LNITEMFLAGS_SUMMARY, LNITEMOPTION_DELETE_APPEND);
      LNRichText files;
      ASSERT_EQ(doc.CreateItem("Files", &files, LNITEMFLAGS_SUMMARY, LNITEMOPTION_DELETE_APPEND), 0u);
      LNRTCursor cursor;
      ASSERT_EQ(files.GetCursor(&cursor), 0u);
      ASSERT_EQ(files.CreateAttachment(first, &cursor, first, false), 0u);
      ASSERT_EQ(files.CreateAttachment(second, &cursor, second, false), 0u);
      ASSERT_EQ(doc.Save(0), 0u);
    });
    ASSERT_EQ(Stored().count("$FILE"), 1u);
  }

  Items Stored() const { return pvl::test::ReadStoredItems(document_.database(), document_.noteId()); }
};

// Every item name a call writes - the field, and each option or argument
// that names an item - is refused when it names the attachments or the
// log, whatever its case, or holds a control character (which DXL would
// read as a blank, naming another item), and is otherwise written exactly
// as named; no other item changes.
TEST_F(NotesRoadItemNames, EachItemNameIsRefusedOrWrittenExactlyAsNamed) {
  struct Writer {
    const char* what;
    std::function<int(const std::string&)> call;
    // The items a call with the plain name "Name" writes (one that holds
    // the same bytes as before, such as the same picture again, shows no
    // change).
    std::set<std::string> written;
    bool alwaysWritten = false;  // the name written is not the one varied
  } writers[] = {
      {"the field", [&](const std::string& n) { return Import(n, ""); }, {"Name"}},
      {"the field through a variable",
       [&](const std::string& n) { return Import("$(X)", "ADDVARIABLE:X," + n); }, {"$(X)"}, true},
      {"PROCESSTIMEFIELD", [&](const std::string& n) { return Import("Pic", "PROCESSTIMEFIELD:" + n); },
       {"Pic", "Name"}},
      {"EXTRACTIMAGEVARIABLESTOFIELD",
       [&](const std::string& n) { return Import("Pic", "ADDVARIABLE:V,1;EXTRACTIMAGEVARIABLESTOFIELD:" + n); },
       {"Pic", "Name"}},
      {"ATTACHIMPORTFILEASRESOURCE",
       [&](const std::string& n) { return Import("Pic", "ATTACHIMPORTFILEASRESOURCE:" + n); },
       {"Pic", "Name", "NameWidth", "NameHeight", "NameFilename"}},
      {"the resource name", [&](const std::string& n) { return AsResource(n, "Pic", ""); },
       {"Pic", "Name", "NameWidth", "NameHeight", "NameFilename"}},
      {"AttachImage's PROCESSTIMEFIELD", [&](const std::string& n) { return Attach("Pic", "PROCESSTIMEFIELD:" + n); },
       {"Pic", "$FILE", "Name"}},
  };
  for (const Writer& writer : writers) {
    for (const std::string name :
         {"$FILE", "$file", "QLPVL_Log", "qlpvl_log", "Sub\tject", "Line\rend", "Line\nend", "Bell\x07", "Name"}) {
      const std::string what = std::string(writer.what) + " = " + name;
      const Items before = Stored();
      const Items images = ReadImageResources(document_.database());
      const int result = writer.call(name);
      if (name != "Name" && !writer.alwaysWritten) {
        EXPECT_EQ(result, kNothingChanged) << what;
        EXPECT_EQ(Engine().ReadLastError().number, 3004) << what;
        EXPECT_EQ(ChangedButTheLog(before, Stored()), std::set<std::string>{}) << what;
        EXPECT_EQ(ReadImageResources(document_.database()), images) << what;
      } else {
        EXPECT_EQ(result, 0) << what << ": " << Engine().ReadLastError().text;
        const Items after = Stored();
        for (const std::string& changed : ChangedButTheLog(before, after))
          EXPECT_EQ(writer.written.count(changed), 1u) << what << ": " << changed;
        for (const std::string& item : writer.written) EXPECT_EQ(after.count(item), 1u) << what << ": " << item;
      }
      EXPECT_TRUE(fs::is_empty(work_)) << what;
    }
  }
  // So is an item a variable's name would give: the call is rolled back.
  for (const std::string variable : {"Sub\tject", "Line\nend"}) {
    const Items before = Stored();
    EXPECT_EQ(Import("Pic", "ADDVARIABLE:" + variable + ",1;EXTRACTIMAGEVARIABLESTOFIELD:V,Each"), 3004) << variable;
    EXPECT_EQ(Engine().ReadLastError().number, 3004) << variable;
    EXPECT_EQ(ChangedButTheLog(before, Stored()), std::set<std::string>{}) << variable;
  }
  // A field name that looks like a variable of the run stays as written.
  for (const std::string field : {"$(IMPORT_WIDTH)", "$(UNID)", "$(Y)"}) {
    const Items before = Stored();
    ASSERT_EQ(Import(field, "ADDVARIABLE:Y,Subject"), 0) << field;
    EXPECT_EQ(ChangedButTheLog(before, Stored()), std::set<std::string>{field}) << field;
  }
}

// The entries a variant adds to the caller's options carry the caller's
// names as given, whatever the option language would make of them.
TEST_F(NotesRoadItemNames, NamesTheVariantsAddAreWrittenAsGiven) {
  ASSERT_EQ(Import("Pic", ""), 0);
  for (const std::string name : {"a&comma;b", "Tom&apos;s", "&amp", " Spaced ", "x;y:z"}) {
    const Items before = Stored();
    ASSERT_EQ(AsResource(name, "Pic", ""), 0) << name;
    EXPECT_EQ(ChangedButTheLog(before, Stored()),
              (std::set<std::string>{name, name + "Width", name + "Height", name + "Filename"}))
        << name;
    const Items attached = Stored();
    ASSERT_EQ(Attach(name, ""), 0) << name;
    EXPECT_EQ(ChangedButTheLog(attached, Stored()), (std::set<std::string>{name, "$FILE"})) << name;
  }
}

// A universal ID that names an image resource or a design note is not
// found: the note stays exactly as it was.
TEST_F(NotesRoadItemNames, ANoteThatIsNotADataDocumentIsNotFound) {
  ASSERT_EQ(AsResource("Logo", "Pic", ""), 0);
  std::shared_ptr<pvl::notes::Store> store;
  ASSERT_EQ(pvl::notes::Store::Open(document_.database(), &store), NOERROR);
  std::vector<pvl::notes::NoteRow> notes;
  ASSERT_EQ(store->ListNotes(NOTE_CLASS_ALL, INT64_MIN, false, &notes), NOERROR);
  store.reset();
  int others = 0;
  for (const pvl::notes::NoteRow& note : notes) {
    if (note.noteClass == NOTE_CLASS_DOCUMENT) continue;
    ++others;
    const Items before = pvl::test::ReadStoredItems(document_.database(), note.noteID);
    const Items document = Stored();
    const Items images = ReadImageResources(document_.database());
    EXPECT_EQ(Import("Body", "", note.unid), static_cast<int>(ERR_NOTE_NOT_FOUND)) << note.element;
    EXPECT_EQ(pvl::test::ReadStoredItems(document_.database(), note.noteID), before) << note.element;
    EXPECT_EQ(Stored(), document) << note.element;
    EXPECT_EQ(ReadImageResources(document_.database()), images) << note.element;
  }
  EXPECT_GE(others, 1);
}

// REPLACEWITHVARIABLE puts the picture where the text stands in the named
// field's rich text and nowhere else; a field that does not hold the text
// in rich text fails the call and changes nothing.
TEST_F(NotesRoadItemNames, ReplaceWithVariableChangesOnlyTheNamedRichTextField) {
  const Items before = Stored();
  for (const std::string field : {"Nowhere", "Subject", "Files"}) {
    EXPECT_EQ(Import(field, "REPLACEWITHVARIABLE:[[P]]"), kNothingChanged) << field;
    EXPECT_EQ(Engine().ReadLastError().number, 3000) << field;
    EXPECT_EQ(ChangedButTheLog(before, Stored()), std::set<std::string>{}) << field;
  }
  ASSERT_EQ(Import("Body", "REPLACEWITHVARIABLE:[[P]]"), 0) << Engine().ReadLastError().text;
  EXPECT_EQ(ChangedButTheLog(before, Stored()), std::set<std::string>{"Body"});
  document_.With([&](LNDatabase&, LNDocument& doc) {
    LNItem body;
    ASSERT_EQ(doc.GetItem("Body", &body), 0u);
    LNString text;
    body.GetValueText(&text, ";");
    EXPECT_EQ(text.str().find("[[P]]"), std::string::npos);
  });
}

// An import that replaces the whole note carries the document's other items
// into it: only the picture's field changes.
TEST_F(NotesRoadItemNames, AnImportThatReplacesTheNoteKeepsEveryOtherItem) {
  struct Case {
    const char* field;
    const char* options;
  } cases[] = {
      {"Body", "DXLIMPORTUSEREPLACE:1;REPLACEWITHVARIABLE:[[P]]"},
      {"Pic", "DXLIMPORTUSEREPLACE:1"},
      {"Body", "DXLIMPORTUSEREPLACE:1"},
  };
  for (const Case& c : cases) {
    const Items before = Stored();
    ASSERT_EQ(Import(c.field, c.options), 0) << c.options << ": " << Engine().ReadLastError().text;
    EXPECT_EQ(ChangedButTheLog(before, Stored()), std::set<std::string>{c.field}) << c.options;
    document_.With([&](LNDatabase&, LNDocument& doc) { EXPECT_EQ(doc.GetFormName().str(), "Memo"); });
  }
}

// ATTACHORIGINALFILE attaches the source the call found, also when the
// caller named it by a bare name found through the search path. A file
// source makes no web page to attach: that option has nothing to do.
TEST_F(NotesRoadItemNames, TheOriginalFileFoundThroughTheSearchPathIsAttached) {
  const fs::path home = fs::current_path();
  fs::current_path(document_.dir().str());
  const Items before = Stored();
  const int result = Engine().ImportImage("", document_.database().c_str(), document_.unid().c_str(), "Pic",
                                          "photo.jpg",
                                          Options("ATTACHORIGINALFILE:Original;ATTACHWEBGRABHTMLFILE:Html").c_str());
  fs::current_path(home);
  ASSERT_EQ(result, 0) << Engine().ReadLastError().text;
  EXPECT_EQ(ChangedButTheLog(before, Stored()), (std::set<std::string>{"Pic", "Original", "$FILE"}));
  document_.With([&](LNDatabase&, LNDocument& doc) {
    LNItem original;
    ASSERT_EQ(doc.GetItem("Original", &original), 0u);
    EXPECT_EQ(LNRichText(original).GetAttachmentNames().size(), 1u);
  });
}

}  // namespace
