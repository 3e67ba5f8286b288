/*
 * Tests CImageResourceDatabase, which stores an imported picture as a named image resource and
 * writes a rich-text reference plus filename, width and height items into a document. FakeRun
 * supplies the options, import file, size and type an engine run would give. Insert runs one pass
 * as the engine does: GetIRDb, then InsertIR only if that succeeded, then SaveAndClose, the
 * document save and KeepSideChanges. The tests cover resources in the document's own database, GIF
 * and caller-rendered files, numbered side databases tracked in a profile document, undoing side
 * changes that are not kept, refusing a foreign file, and moving on when a database is full.
 */
#include "notes/image_resource_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "notes/notes_utilities.h"
#include "tests/notes/stored_notes.h"
#include "tests/notes/notes_session_fixture.h"

namespace {

// The run's facts as the engine would give them.
class FakeRun : public pvl::notes::ImageResourceSource {
 public:
  // Tests set these by name; GetOption answers an empty string for any name not set.
  std::map<std::string, std::string> options;
  std::string importFile;
  // Used as the image size unless the IMAGERESOURCEX and IMAGERESOURCEY options apply.
  int32_t width = 640, height = 480;
  std::string typeName = "JPG";

  std::string GetOption(const std::string& name) const override {
    auto it = options.find(name);
    return it == options.end() ? std::string() : it->second;
  }
  std::string GetImportFilePath() const override { return importFile; }
  int32_t GetImportWidth() const override { return width; }
  int32_t GetImportHeight() const override { return height; }
  std::string GetImportTypeName() const override { return typeName; }
  // Warn is const in the source interface, so the recorded texts sit in a mutable member.
  void Warn(const std::string& text) const override { warnings.push_back(text); }
  mutable std::vector<std::string> warnings;
};

// Smallest files whose contents tell their format.
const std::string kJpegBytes = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22);
const std::string kGifBytes = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";

std::string ReplicaText(const LNDatabase& db) {
  const TIMEDATE id = db.GetReplicaID();
  char text[17];
  // High word (Innards[1]) first, 16 uppercase hex digits plus the terminator, the same form the
  // code stores in the replica ID items of the document and profile.
  std::snprintf(text, sizeof text, "%08X%08X", id.Innards[1], id.Innards[0]);
  return text;
}

class ImageResourceDatabaseTest : public pvl::test::NotesSessionTest {
 protected:
  void SetUp() override {
    NotesSessionTest::SetUp();
    LNSetThrowAllErrorsGlobal(true);  // as inside the engine
    db_ = NewDatabase("docs.nsf");
    doc_ = NewDocument(db_);
    SetItemText(doc_, "Subject", "kept");
    doc_.Save(0);
    // Each test may overwrite this file to change what the next insertion imports.
    run_.importFile = dir_.write("import.jpg", kJpegBytes);
  }

  // One insertion as the engine runs it; the answers of GetIRDb and InsertIR.
  std::pair<int, int> Insert(const std::string& field = "Pic") {
    CImageResourceDatabase ird(&session_, &run_, &doc_, &db_, "", NoteIdText(), field);
    // When GetIRDb refuses, InsertIR is never called, so a refusal shows as {0, 0} and an unusable
    // database as {1, 0}.
    int ready = ird.GetIRDb();
    int inserted = ready ? ird.InsertIR() : 0;
    ird.SaveAndClose();
    doc_.Save(0);
    EXPECT_EQ(ird.KeepSideChanges(), 0u);
    return {ready, inserted};
  }

  std::string NoteIdText() const {
    char text[16];
    // Unpadded hex; ResourceName pads it to eight digits itself.
    std::snprintf(text, sizeof text, "%X", doc_.GetNoteID());
    return text;
  }

  std::string Text(const std::string& item) {
    std::string text;
    GetItemText(doc_, text, item);
    return text;
  }

  // Adds image resources through the note store's classes.
  void Fill(LNDatabase& db, int count) {
    for (int i = 0; i < count; ++i) {
      LNImageResource image;
      // Every image is made from the same import file under a distinct name; each creation must
      // return 0.
      ASSERT_EQ(db.CreateImage("fill" + std::to_string(i) + ".jpg", run_.importFile, &image), 0u);
    }
  }

  LNDatabase db_;
  LNDocument doc_;
  FakeRun run_;
};

TEST_F(ImageResourceDatabaseTest, ResourceInTheDocumentsDatabase) {
  ASSERT_EQ(Insert(), std::make_pair(1, 1));
  const std::string name = CImageResourceDatabase::ResourceName(NoteIdText(), "Pic", "jpg");
  // ResourceName pads the note ID to eight hex digits, then appends the field name, a dot and the
  // extension: "1A2C", "Pic", "jpg" gives "00001A2CPic.jpg".
  EXPECT_EQ(CImageResourceDatabase::ResourceName("1A2C", "Pic", "jpg"), "00001A2CPic.jpg");
  EXPECT_TRUE(db_.ImageExists(name));
  EXPECT_EQ(Text("PicFilename"), name);
  EXPECT_EQ(Text("PicWidth"), "640");
  EXPECT_EQ(Text("PicHeight"), "480");
  // The replica ID item is only written when the resource lives in a side database.
  EXPECT_FALSE(doc_.HasItem("PicImgResDbReplID"));
  EXPECT_EQ(Text("Subject"), "kept");

  // The picture: begin, graphic, image header (JPEG), reference with a zero
  // replica ID and the name, end.
  LNItem item;
  ASSERT_EQ(doc_.GetItem("Pic", &item), 0u);
  ASSERT_EQ(item.GetType(), LNITEMTYPE_RICHTEXT);
  const std::string records = LNRichText(item).GetRecords();
  // Record offsets are summed from ODSLength, the stored size of each record, in the order begin,
  // graphic, image header.
  const size_t headerAt = ODSLength(ODS_CDBEGINRECORD) + ODSLength(ODS_CDGRAPHIC);
  ASSERT_GT(records.size(), headerAt + ODSLength(ODS_CDIMAGEHEADER));
  CDIMAGEHEADER header;
  std::memcpy(&header, records.data() + headerAt, sizeof header);
  EXPECT_EQ(header.ImageType, CDIMAGETYPE_JPEG);
  EXPECT_EQ(header.Width, 640);
  EXPECT_EQ(header.Height, 480);
  const size_t resourceAt = headerAt + ODSLength(ODS_CDIMAGEHEADER);
  CDRESOURCE reference;
  std::memcpy(&reference, records.data() + resourceAt, sizeof reference);
  EXPECT_EQ(reference.Header.Signature, SIG_CD_HREF);
  // The length covers the resource record, 8 bytes of replica ID and the name: a 15-character name
  // gives ODSLength(ODS_CDRESOURCE) + 23.
  EXPECT_EQ(reference.Header.Length, ODSLength(ODS_CDRESOURCE) + 8 + name.size());
  EXPECT_EQ(reference.Type, CDRESOURCE_TYPE_NAMEDELEMENT);
  EXPECT_EQ(reference.ResourceClass, CDRESOURCE_CLASS_IMAGE);
  const std::string tail = records.substr(resourceAt + ODSLength(ODS_CDRESOURCE), 8 + name.size());
  // In the document's own database the replica ID bytes are all zero.
  EXPECT_EQ(tail, std::string(8, '\0') + name);

  // The same field again replaces the resource and the item.
  LNImageResourceArray images;
  db_.GetImages(&images);
  const int count = images.GetCount();
  ASSERT_EQ(Insert(), std::make_pair(1, 1));
  db_.GetImages(&images);
  // An unchanged count shows the second insertion for the same field replaced the resource instead
  // of adding one.
  EXPECT_EQ(images.GetCount(), count);
}

TEST_F(ImageResourceDatabaseTest, GifAndTheCallersRenderedFile) {
  run_.importFile = dir_.write("import.gif", kGifBytes);
  run_.typeName = "GIF";
  // With no IMAGERESOURCEFILENAME the X option is ignored, which the width of 640 below confirms.
  run_.options["IMAGERESOURCEX"] = "99";  // without IMAGERESOURCEFILENAME: no effect
  ASSERT_EQ(Insert(), std::make_pair(1, 1));
  EXPECT_EQ(Text("PicWidth"), "640");
  LNItem item;
  doc_.GetItem("Pic", &item);
  CDIMAGEHEADER header;
  std::memcpy(&header, LNRichText(item).GetRecords().data() + ODSLength(ODS_CDBEGINRECORD) + ODSLength(ODS_CDGRAPHIC),
              sizeof header);
  EXPECT_EQ(header.ImageType, CDIMAGETYPE_GIF);

  // Once a rendered file is named, the object reports that path and takes its size from the X and
  // Y options; only the constructor runs here, with no insertion.
  run_.options["IMAGERESOURCEFILENAME"] = dir_.write("rendered.jpg", kJpegBytes);
  run_.options["IMAGERESOURCEY"] = "33";
  CImageResourceDatabase ird(&session_, &run_, &doc_, &db_, "", NoteIdText(), "Pic");
  EXPECT_EQ(ird.GetImageFilePath(), run_.options["IMAGERESOURCEFILENAME"]);
  EXPECT_EQ(ird.GetImageWidth(), 99);
  EXPECT_EQ(ird.GetImageHeight(), 33);
}

TEST_F(ImageResourceDatabaseTest, SideDatabasesAreMadeTrackedAndReused) {
  LNACL acl;
  db_.GetACL(&acl);
  acl.CreateEntry("Jo Doe/Acme", LNACCESSLEVEL_EDITOR);
  acl.Save();
  // Only the last path part names the side database file, created in the data directory as
  // PICS001.nsf; the profile still stores the prefix exactly as given.
  run_.options["USEIMAGERESOURCEDATABASE"] = "../elsewhere/PICS";  // reduced to a plain name

  ASSERT_EQ(Insert(), std::make_pair(1, 1));
  LNDatabase side;
  ASSERT_EQ(OpenNotesDatabase(session_, side, "", dataDir_ + "/PICS001.nsf"), 0);
  EXPECT_EQ(side.GetTitle().str(), "Image Resource Database 001");
  LNViewFolder view;
  // The new side database gets a default view and a copy of the document database's ACL entry at
  // the same access level.
  EXPECT_EQ(side.GetViewFolder("", &view), 0u);
  EXPECT_TRUE(view.GetIsDefaultViewFolder());
  LNACL sideAcl;
  side.GetACL(&sideAcl);
  LNACLEntry entry;
  ASSERT_EQ(sideAcl.GetEntry("Jo Doe/Acme", &entry), 0u);
  EXPECT_EQ(entry.GetAccessLevel(), LNACCESSLEVEL_EDITOR);
  const std::string name = CImageResourceDatabase::ResourceName(NoteIdText(), "Pic", "jpg");
  EXPECT_TRUE(side.ImageExists(name));
  EXPECT_FALSE(db_.ImageExists(name));
  EXPECT_EQ(Text("PicImgResDbReplID"), ReplicaText(side));

  // The reference names the side database.
  LNItem item;
  doc_.GetItem("Pic", &item);
  const std::string records = LNRichText(item).GetRecords();
  const TIMEDATE sideId = side.GetReplicaID();
  // Inside the reference record the name follows the side database's 8 raw replica ID bytes.
  EXPECT_NE(records.find(std::string(reinterpret_cast<const char*>(&sideId), 8) + name), std::string::npos);

  // A second import reuses side database 1 and counts on.
  ASSERT_EQ(Insert("Other"), std::make_pair(1, 1));
  CLotusNotesProfile profile;
  profile.SetDatabase(&db_);
  ASSERT_EQ(profile.OpenProfile(CImageResourceDatabase::kProfileForm), 1);
  std::string text;
  double number = 0;
  profile.GetText("txtDatabasePrefix", text, 0);
  EXPECT_EQ(text, "../elsewhere/PICS");
  EXPECT_EQ(profile.GetNumber("nbrDatabases", number), 1.0);
  profile.GetText("txt001ReplID", text, 0);
  EXPECT_EQ(text, ReplicaText(side));
  EXPECT_EQ(profile.GetNumber("nbr001NbrOfIRs", number), 2.0);
  // The "../elsewhere" part never creates a directory.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("elsewhere")));
}

// What a side database took stays pending until it is kept: a run that
// does not keep it (a failed call) leaves the earlier resource as it was.
TEST_F(ImageResourceDatabaseTest, SideDatabaseChangesThatAreNotKeptAreUndone) {
  run_.options["USEIMAGERESOURCEDATABASE"] = "PICS";
  ASSERT_EQ(Insert(), std::make_pair(1, 1));
  const std::string side = dataDir_ + "/PICS001.nsf";
  const std::string kept = pvl::test::EveryNote(side);
  // Different import bytes make the second insertion a real change to the side database.
  run_.importFile = dir_.write("import.jpg", kJpegBytes + "another picture");
  {
    CImageResourceDatabase ird(&session_, &run_, &doc_, &db_, "", NoteIdText(), "Pic");
    ASSERT_EQ(ird.GetIRDb(), 1);
    ASSERT_EQ(ird.InsertIR(), 1);
    ird.SaveAndClose();
    EXPECT_TRUE(ird.HasPendingSideChanges());
  }
  EXPECT_EQ(pvl::test::EveryNote(side), kept);
}

TEST_F(ImageResourceDatabaseTest, ForeignFileOfTheSideDatabasesNameIsLeftAlone) {
  LNDatabase foreign;
  ASSERT_EQ(session_.CreateDatabase("PICS001.nsf", "", LNCreateDatabaseOptions(), &foreign), 0u);
  foreign.SetTitle("Holiday pictures");
  foreign.Close();
  run_.options["USEIMAGERESOURCEDATABASE"] = "PICS";
  // A file with the side database's name but a different title is refused: GetIRDb returns 0 and
  // neither the file nor the document is touched.
  EXPECT_EQ(Insert().first, 0);
  LNDatabase again;
  ASSERT_EQ(OpenNotesDatabase(session_, again, "", "PICS001.nsf"), 0);
  EXPECT_EQ(again.GetTitle().str(), "Holiday pictures");
  EXPECT_FALSE(doc_.HasItem("Pic"));
}

TEST_F(ImageResourceDatabaseTest, FullDatabaseMovesToTheNextSideDatabaseOrRefuses) {
  // Without side databases a full document database takes no more.
  Fill(db_, CImageResourceDatabase::kMaxResourcesPerDatabase);
  EXPECT_EQ(Insert(), std::make_pair(1, 0));
  EXPECT_FALSE(doc_.HasItem("Pic"));

  // With them, the 5001st resource of side database 1 opens side database 2.
  run_.options["USEIMAGERESOURCEDATABASE"] = "PICS";
  ASSERT_EQ(Insert(), std::make_pair(1, 1));
  LNDatabase first;
  ASSERT_EQ(OpenNotesDatabase(session_, first, "", "PICS001.nsf"), 0);
  // One insertion plus max − 1 fills makes side database 1 full, so the next insertion must open
  // side database 2.
  Fill(first, CImageResourceDatabase::kMaxResourcesPerDatabase - 1);
  first.Close();
  ASSERT_EQ(Insert(), std::make_pair(1, 1));

  LNDatabase second;
  ASSERT_EQ(OpenNotesDatabase(session_, second, "", "PICS002.nsf"), 0);
  EXPECT_EQ(second.GetTitle().str(), "Image Resource Database 002");
  EXPECT_TRUE(second.ImageExists(CImageResourceDatabase::ResourceName(NoteIdText(), "Pic", "jpg")));
  EXPECT_EQ(Text("PicImgResDbReplID"), ReplicaText(second));
  CLotusNotesProfile profile;
  profile.SetDatabase(&db_);
  ASSERT_EQ(profile.OpenProfile(CImageResourceDatabase::kProfileForm), 1);
  double number = 0;
  // The profile now counts two side databases; database 2 holds its first resource, and its
  // replica ID text is recorded under the 002 items.
  EXPECT_EQ(profile.GetNumber("nbrDatabases", number), 2.0);
  EXPECT_EQ(profile.GetNumber("nbr002NbrOfIRs", number), 1.0);
  std::string text;
  profile.GetText("txt002ReplID", text, 0);
  EXPECT_EQ(text, ReplicaText(second));
}

}  // namespace
