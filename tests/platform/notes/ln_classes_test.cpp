// The LN classes as the engine and its helpers use them.
#include <gtest/gtest.h>

#include "platform/notes/dxl_export.h"
#include "platform/notes/ln_classes.h"
#include "tests/platform/notes/notes_fixture.h"

namespace pvl::test {
namespace {

// Each test gets an initialized session and a fresh "mail/doc.nsf" in db_.
class LnTest : public NotesTest {
 protected:
  void SetUp() override {
    NotesTest::SetUp();
    ASSERT_EQ(session_.Initialize(802), LNNOERROR);
    ASSERT_EQ(session_.CreateDatabase("mail/doc.nsf", "", options_, &db_), LNNOERROR);
  }
  void TearDown() override {
    // The throw switch is global, so a test that fails while it is on would otherwise leave every
    // later test throwing.
    LNSetThrowAllErrorsGlobal(false);
    NotesTest::TearDown();
  }
  LNNotesSession session_;
  LNCreateDatabaseOptions options_;
  LNDatabase db_;
};

// One failing call answers a status while the switch is off and throws that status while it is on.
TEST_F(LnTest, ThrowSwitchStatusesAndTexts) {
  LNDatabase missing;
  ASSERT_EQ(session_.GetDatabase("nothing.nsf", &missing), LNNOERROR);
  EXPECT_EQ(missing.Open(), ERR_NOEXIST);
  LNSetThrowAllErrorsGlobal(true);
  try {
    missing.Open();
    FAIL() << "no throw";
  } catch (LNSTATUS status) {
    char text[512];
    LNGetErrorMessageText(status, text, sizeof text, 0);
    // The status's text, with the system's reason and the file that caused it.
    const std::string whole = text;
    // rfind at position 0 is a starts-with check; the file named at the end is the resolved path,
    // so only its tail is matched.
    EXPECT_EQ(whole.rfind("File does not exist: No such file or directory ('", 0), 0u) << whole;
    EXPECT_NE(whole.find("/nothing.nsf')"), std::string::npos) << whole;
  }
  LNDatabase remote;
  // A named server other than the local one is unreachable. "LOCAL" below opens the local file.
  EXPECT_THROW(session_.GetDatabase("doc.nsf", &remote, "Srv/Acme"), LNSTATUS);
  LNSetThrowAllErrorsGlobal(false);
  EXPECT_EQ(session_.GetDatabase("doc.nsf", &remote, "Srv/Acme"), ERR_SERVER_NOT_RESPONDING);
  EXPECT_EQ(session_.GetDatabase("mail/doc.nsf", &remote, "LOCAL"), LNNOERROR);
  EXPECT_EQ(remote.Open(), LNNOERROR);
}

TEST_F(LnTest, DatabaseByReplicaIdAndTitle) {
  ASSERT_EQ(db_.SetTitle("Mail"), LNNOERROR);
  // Reopening by replica ID alone must find the same file, which the title and both path forms
  // confirm.
  TIMEDATE replica = db_.GetReplicaID();
  LNDatabase again;
  ASSERT_EQ(session_.GetDatabase(replica, &again), LNNOERROR);
  ASSERT_EQ(again.Open(), LNNOERROR);
  EXPECT_EQ(again.GetTitle().str(), "Mail");
  EXPECT_EQ(again.GetFilepath().str(), "mail/doc.nsf");
  EXPECT_EQ(again.GetFilename().str(), "doc.nsf");
  LNDatabase twice;
  // Creating over an existing file is refused and never overwrites it.
  EXPECT_EQ(session_.CreateDatabase("mail/doc.nsf", "", options_, &twice), ERR_FILE_EXISTS);
  // AbbreviateName drops the CN=, OU= and O= keys and keeps the parts in order.
  EXPECT_EQ(session_.AbbreviateName("CN=Jo Doe/OU=Sales/O=Acme").str(), "Jo Doe/Sales/Acme");
}

TEST_F(LnTest, DocumentsItemsAndValues) {
  LNDocument doc;
  ASSERT_EQ(db_.CreateDocument(&doc, "Memo"), LNNOERROR);
  LNText list;
  list.SetValue("a");
  list.Append("b");
  ASSERT_EQ(doc.CreateItem("List", list, 8, LNITEMOPTION_DELETE_APPEND), LNNOERROR);
  // Starts with 1; Append adds 2.5, which reads back as "1;2.5".
  LNNumbers numbers(1);
  numbers.Append(2.5);
  ASSERT_EQ(doc.CreateItem("Numbers", numbers), LNNOERROR);
  ASSERT_EQ(doc.CreateItem("When", LNDatetimes(LNDatetime(2009, 6, 2, 16, 50, 55))), LNNOERROR);
  ASSERT_EQ(doc.CreateItem("Readers", LNText("CN=Jo/O=Acme"), 1096), LNNOERROR);
  ASSERT_EQ(doc.CreateItem("List", LNText("replaced"), 8, LNITEMOPTION_DELETE_APPEND), LNNOERROR);
  ASSERT_EQ(doc.CreateItem("Twice", LNText("1"), 8, LNITEMOPTION_APPEND), LNNOERROR);
  ASSERT_EQ(doc.CreateItem("Twice", LNText("2"), 8, LNITEMOPTION_APPEND), LNNOERROR);
  ASSERT_EQ(doc.Save(), LNNOERROR);
  UNIVERSALNOTEID unid;
  ASSERT_EQ(doc.GetUniversalID(&unid), LNNOERROR);
  NOTEID id = doc.GetNoteID();
  EXPECT_NE(id, 0u);
  ASSERT_EQ(doc.Close(), LNNOERROR);

  LNDocument found;
  // Looking up by universal ID gives the same note ID that Save assigned.
  ASSERT_EQ(db_.GetDocument(unid, &found), LNNOERROR);
  EXPECT_EQ(found.GetNoteID(), id);
  ASSERT_EQ(found.Open(), LNNOERROR);
  EXPECT_EQ(found.GetFormName().str(), "Memo");
  LNForm form;
  ASSERT_EQ(found.GetFormNote(&form), LNNOERROR);
  EXPECT_EQ(form.GetName().str(), "Memo");
  LNItem item;
  // Item names match without regard to case: "list" finds "List".
  ASSERT_EQ(found.GetItem("list", &item), LNNOERROR);
  EXPECT_EQ(item.GetType(), LNITEMTYPE_TEXT);
  LNString text;
  LNText(item).GetText(&text, ";");
  EXPECT_EQ(text.str(), "replaced");
  ASSERT_EQ(found.GetItem("Numbers", &item), LNNOERROR);
  EXPECT_EQ(item.GetType(), LNITEMTYPE_NUMBERS);
  item.GetValueText(&text, ";");
  EXPECT_EQ(text.str(), "1;2.5");
  // LNNumbers indexes from 0, so [1] is the appended 2.5.
  EXPECT_EQ(LNNumbers(item)[1], 2.5);
  ASSERT_EQ(found.GetItem("When", &item), LNNOERROR);
  LNDatetimes when(item);
  EXPECT_EQ(when.GetCount(), 1);
  EXPECT_EQ(when[0].GetMinute(), 50);
  ASSERT_EQ(found.GetItem("Readers", &item), LNNOERROR);
  EXPECT_EQ(item.GetFlags(), 1096u);
  EXPECT_EQ(found.GetItemCount(), 7);  // Form, List, Numbers, When, Readers, Twice, Twice

  EXPECT_EQ(found.GetItem("Missing", &item), ERR_ITEM_NOT_FOUND);
  LNSetThrowAllErrorsGlobal(true);
  EXPECT_THROW(found.GetItem("Missing", &item), LNSTATUS);
  LNSetThrowAllErrorsGlobal(false);
  // Building a typed value from an item of another type yields a null object, not an error.
  EXPECT_TRUE(LNNumbers(LNText("x")).IsNull());  // another type gives an empty object

  // Changing an attached item changes the note; Save writes it.
  ASSERT_EQ(found.GetItem("List", &item), LNNOERROR);
  // This LNText stays bound to the note's item, so Insert changes the note itself; the Close and
  // Open that follow prove that Save wrote it.
  LNText attached(item);
  ASSERT_EQ(attached.Insert(0, "first"), LNNOERROR);
  // One DeleteItem call removes both "Twice" items, as HasItem confirms after the reopen.
  ASSERT_EQ(found.DeleteItem("Twice"), LNNOERROR);
  ASSERT_EQ(found.Save(), LNNOERROR);
  found.Close();
  ASSERT_EQ(found.Open(), LNNOERROR);
  ASSERT_EQ(found.GetItem("List", &item), LNNOERROR);
  LNText(item).GetText(&text, ",");
  EXPECT_EQ(text.str(), "first,replaced");
  EXPECT_FALSE(found.HasItem("Twice"));

  ASSERT_EQ(db_.DeleteDocument(found), LNNOERROR);
  // After deletion the universal ID still resolves, but only to a deleted-note status.
  EXPECT_EQ(db_.GetDocument(unid, &found), ERR_NOTE_DELETED);
}

TEST_F(LnTest, RichTextTextAndAttachments) {
  LNDocument doc;
  ASSERT_EQ(db_.CreateDocument(&doc), LNNOERROR);
  LNRichText body;
  // Passing a pointer attaches body to the note's item, which CreateAttachment needs (see the
  // standalone case below).
  ASSERT_EQ(doc.CreateItem("Body", &body, 8, LNITEMOPTION_DELETE_APPEND), LNNOERROR);
  ASSERT_EQ(body.Append("first line\nsecond line"), LNNOERROR);
  std::string file = dir_.write("photo.jpg", "\xFF\xD8 jpeg bytes");
  LNRTCursor cursor;
  ASSERT_EQ(body.GetCursor(&cursor), LNNOERROR);
  LNRTAttachment att;
  // The path as the attachment's name: only its last part names the attachment.
  ASSERT_EQ(body.CreateAttachment(file, &cursor, file, false, &att), LNNOERROR);
  EXPECT_EQ(att.GetAttachmentName().str(), "photo.jpg");
  // "../../photo.jpg" also reduces to "photo.jpg", and the clash with the first attachment gives
  // the "_1" suffix before the extension.
  ASSERT_EQ(body.CreateAttachment(file, &cursor, "../../photo.jpg", false, &att), LNNOERROR);
  EXPECT_EQ(att.GetAttachmentName().str(), "photo_1.jpg");
  // An unreadable source file fails the call with ERR_FILE_READ.
  EXPECT_EQ(body.CreateAttachment(dir_.file("missing"), &cursor, "", false), ERR_FILE_READ);
  LNString text;
  // GetText gives plain text only: no attachment names appear in it.
  ASSERT_EQ(body.GetText(&text), LNNOERROR);
  EXPECT_EQ(text.str(), "\n\nfirst line\nsecond line");
  ASSERT_EQ(doc.Save(), LNNOERROR);

  LNRichText standalone;
  // Rich text not created through a document has no note to hold the file.
  EXPECT_EQ(standalone.CreateAttachment(file, nullptr, "", false), ERR_NOT_ATTACHED);

  std::shared_ptr<notes::Store> store;
  // The database file is opened directly as a store to export the saved note as DXL, which shows
  // the attachments and paragraphs as stored.
  ASSERT_EQ(notes::Store::Open(dataDir_ + "/mail/doc.nsf", &store), NOERROR);
  std::string dxl = Export(*store, {doc.GetNoteID()});
  EXPECT_NE(dxl.find("<attachmentref name='photo.jpg' displayname='photo.jpg'/>"), std::string::npos) << dxl;
  EXPECT_NE(dxl.find("name='photo_1.jpg'"), std::string::npos);
  EXPECT_NE(dxl.find("<filedata>/9ggan"), std::string::npos);
  // The newline in the appended text became a paragraph break.
  EXPECT_NE(dxl.find("<par>second line</par>"), std::string::npos);
}

TEST_F(LnTest, ImageResourcesViewsAclAndProfiles) {
  std::string gif = dir_.write("a.gif", std::string("GIF89a\x01\x00\x01\x00", 10));
  LNImageResource image;
  // The format is read from the data, which begins with the GIF signature.
  ASSERT_EQ(db_.CreateImage("00001A2CPic.gif", gif, &image), LNNOERROR);
  EXPECT_EQ(image.GetImageFormat(), LNIMAGEFORMAT_GIF);
  // Image names match without regard to case.
  EXPECT_TRUE(db_.ImageExists("00001a2cpic.GIF"));
  LNImageResourceArray images;
  ASSERT_EQ(db_.GetImages(&images), LNNOERROR);
  EXPECT_EQ(images.GetCount(), 1);
  EXPECT_EQ(images[0].GetImageData().substr(0, 6), "GIF89a");
  ASSERT_EQ(db_.DeleteImage("00001A2CPic.gif"), LNNOERROR);
  EXPECT_FALSE(db_.ImageExists("00001A2CPic.gif"));
  // Deleting an image that is already gone reports ERR_IMAGE_NOT_FOUND rather than succeeding.
  EXPECT_EQ(db_.DeleteImage("00001A2CPic.gif"), ERR_IMAGE_NOT_FOUND);

  LNViewFolder view;
  // A view may be created with an empty name and still be saved and found.
  ASSERT_EQ(db_.CreateView("", &view), LNNOERROR);
  ASSERT_EQ(view.SetIsDefaultViewFolder(true), LNNOERROR);
  ASSERT_EQ(view.Save(), LNNOERROR);
  EXPECT_TRUE(view.GetIsDefaultViewFolder());
  LNViewFolder found;
  ASSERT_EQ(db_.GetViewFolder("", &found), LNNOERROR);  // a view without a name is found by its empty name
  EXPECT_EQ(found.GetNoteID(), view.GetNoteID());
  EXPECT_TRUE(found.GetIsDefaultViewFolder());

  // Copying an ACL: entries the new list already has are refused and skipped.
  LNACL source;
  ASSERT_EQ(db_.GetACL(&source), LNNOERROR);
  ASSERT_EQ(source.CreateEntry("CN=Jo Doe/O=Acme", LNACCESSLEVEL_EDITOR), LNNOERROR);
  ASSERT_EQ(source.Save(), LNNOERROR);
  LNDatabase side;
  ASSERT_EQ(session_.CreateDatabase("mail/PICS001.nsf", "", options_, &side), LNNOERROR);
  LNACL target;
  ASSERT_EQ(side.GetACL(&target), LNNOERROR);
  LNACLEntryArray entries;
  ASSERT_EQ(source.GetEntries(&entries), LNNOERROR);
  int copied = 0;
  for (LNINT i = 0; i < entries.GetCount(); ++i)
    if (target.CreateEntry(entries[i]) == LNNOERROR) ++copied;
  // Only the entry added above is new to the target; each other source entry is refused because
  // the target already holds it.
  EXPECT_EQ(copied, 1);
  ASSERT_EQ(target.Save(), LNNOERROR);
  LNACL reread;
  side.GetACL(&reread);
  LNACLEntry jo;
  // ACL entry names match without regard to case.
  ASSERT_EQ(reread.GetEntry("cn=jo doe/o=acme", &jo), LNNOERROR);
  EXPECT_EQ(jo.GetAccessLevel(), LNACCESSLEVEL_EDITOR);

  LNProfileDocument profile;
  ASSERT_EQ(db_.GetProfileDocument("ImgResProfileV1", &profile), LNNOERROR);
  // Setting a profile field stores it with no separate Save: the second lookup sees the value.
  ASSERT_EQ(profile.SetProfileField("nbrDatabases", LNNumbers(2)), LNNOERROR);
  LNProfileDocument again;
  ASSERT_EQ(db_.GetProfileDocument("ImgResProfileV1", &again), LNNOERROR);
  // Asking again by the same profile name returns the same note, not a new one.
  EXPECT_EQ(again.GetNoteID(), profile.GetNoteID());
  LNItem field;
  ASSERT_EQ(again.GetProfileField("nbrDatabases", &field), LNNOERROR);
  EXPECT_EQ(LNNumbers(field)[0], 2.0);
}

TEST_F(LnTest, FormulasSetFields) {
  LNDocument doc;
  ASSERT_EQ(db_.CreateDocument(&doc), LNNOERROR);
  doc.CreateItem("Count", LNNumbers(4));
  LNFormula bad;
  // A FIELD assignment with nothing on its right side is a syntax error from SetText, before any
  // evaluation.
  EXPECT_EQ(bad.SetText("FIELD := ;"), ERR_FORMULA_SYNTAX);
  LNFormula f;
  // Assignments run in order against the document: 4, then 4 again, then 4 + 1 = 5.
  ASSERT_EQ(f.SetText("FIELD Count := Count;FIELD Count := Count + 1;SELECT @ALL"), LNNOERROR);
  LNItem result;
  ASSERT_EQ(f.Evaluate(doc, &result), LNNOERROR);
  LNItem count;
  ASSERT_EQ(doc.GetItem("Count", &count), LNNOERROR);
  EXPECT_EQ(LNNumbers(count)[0], 5.0);
  // FIELD writes go to the document; the temporary x is not stored, and the last expression, "y" +
  // "z", is the result.
  ASSERT_EQ(f.SetText("FIELD Stamp := @Now;FIELD Tags := \"a\" : \"b\";x := \"y\";x + \"z\""), LNNOERROR);
  ASSERT_EQ(f.Evaluate(doc, &result), LNNOERROR);
  LNString text;
  result.GetValueText(&text, ";");
  EXPECT_EQ(text.str(), "yz");
  // @Now stores a date-time item, not text.
  ASSERT_EQ(doc.GetItem("Stamp", &count), LNNOERROR);
  EXPECT_EQ(count.GetType(), LNITEMTYPE_DATETIMES);
  ASSERT_EQ(doc.GetItem("Tags", &count), LNNOERROR);
  count.GetValueText(&text, ";");
  EXPECT_EQ(text.str(), "a;b");
}

}  // namespace
}  // namespace pvl::test
