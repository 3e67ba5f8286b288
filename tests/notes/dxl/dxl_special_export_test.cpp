// Exports of the design collection, the deletion stubs and the replication
// settings, on a database that holds views, an image resource, deleted
// documents and replication settings.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "notes/dxl/dxl_processor.h"
#include "tests/notes/dxl/dxl_processor_fixture.h"

namespace pvl::test {
namespace {

const char kPixelGif[] = "R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=";

std::string Documents(int count) {
  std::string dxl = "<?xml version='1.0'?>\n<database xmlns='http://www.lotus.com/dxl'>\n";
  for (int i = 0; i < count; ++i) {
    dxl += "<document form='Memo'><item name='Subject'><text>doc " + std::to_string(i) + "</text></item></document>\n";
  }
  return dxl + "</database>\n";
}

class SpecialExportTest : public DxlProcessorTest {
 protected:
  // Views, an image resource and three documents, two of them deleted.
  void SetUp() override {
    DxlProcessorTest::SetUp();
    db_ = NewDatabase("design.nsf");
    ImportText(db_, Documents(3));
    uint8_t gif[64];
    int32_t n = CXmlDocument::DecodeBase64(kPixelGif, gif, sizeof gif);
    ASSERT_GT(n, 0);
    const std::string image = dir_.write("pixel.gif", std::string(reinterpret_cast<char*>(gif), static_cast<size_t>(n)));

    LNNotesSession session;
    session.Init();
    LNDatabase db;
    session.GetDatabase(db_.c_str(), &db);
    ASSERT_EQ(db.Open(), 0);
    for (const char* name : {"All", "By Date"}) {
      LNViewFolder view;
      ASSERT_EQ(db.CreateView(name, &view), 0);
      ASSERT_EQ(view.Save(), 0);
    }
    LNImageResource resource;
    ASSERT_EQ(db.CreateImage("pixel.gif", image.c_str(), &resource), 0);
    std::vector<LNDocument> docs;
    ASSERT_EQ(db.GetDocuments(&docs), 0);
    ASSERT_EQ(docs.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
      deleted_.push_back(docs[i].GetNoteID());
      UNIVERSALNOTEID unid{};
      docs[i].GetUniversalID(&unid);
      char text[40];
      std::snprintf(text, sizeof text, "%08X%08X%08X%08X", unid.File.Innards[1], unid.File.Innards[0],
                    unid.Note.Innards[1], unid.Note.Innards[0]);
      deletedUnids_.push_back(text);
      ASSERT_EQ(db.DeleteDocument(docs[i]), 0);
    }
    db.Close();
  }

  std::string Export(uint16_t mask, const std::string& file = "") {
    DXLProcessor processor;
    processor.SetDatabase(db_, "");
    processor.SetOutput(file.empty() ? 1 : 0, file);
    EXPECT_EQ(processor.ExportNoteClass(mask), 0) << processor.GetLastErrorText();
    stubs_ = processor.DeletionStubs().GetDocumentText();
    stubCount_ = processor.GetDeletionStubCount();
    return file.empty() ? processor.GetDXL() : ReadFileBytes(file);
  }

  void SetReplicaFlags(uint16_t flags, uint16_t interval) {
    char path[260];
    OSPathNetConstruct(nullptr, "", db_.c_str(), path, sizeof path);
    DBHANDLE h = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen(path, &h), NOERROR);
    DBREPLICAINFO info{};
    ASSERT_EQ(NSFDbReplicaInfoGet(h, &info), NOERROR);
    info.Flags = flags;
    info.CutoffInterval = interval;
    OSCurrentTIMEDATE(&info.Cutoff);
    ASSERT_EQ(NSFDbReplicaInfoSet(h, &info), NOERROR);
    NSFDbClose(h);
  }

  std::string db_;
  std::vector<NOTEID> deleted_;
  std::vector<std::string> deletedUnids_;
  std::string stubs_;
  int32_t stubCount_ = 0;
};

TEST_F(SpecialExportTest, DesignCollectionHoldsTheDesignNotesOnly) {
  const std::string dxl = Export(NOTE_CLASS_DESIGN);
  EXPECT_NE(dxl.find("<view"), std::string::npos) << dxl;
  EXPECT_NE(dxl.find("By Date"), std::string::npos);
  EXPECT_NE(dxl.find("<imageresource"), std::string::npos);
  EXPECT_EQ(dxl.find("<document"), std::string::npos);
  EXPECT_EQ(dxl.find("deletetionstubs"), std::string::npos);
}

TEST_F(SpecialExportTest, ADesignElementByNameOrAlias) {
  for (const char* name : {"by date", "All"}) {
    DXLProcessor processor;
    processor.SetDatabase(db_, "");
    processor.SetOutput(1, "");
    ASSERT_EQ(processor.ExportDesignElement(name), 0) << processor.GetLastErrorText();
    const std::string dxl = processor.GetDXL();
    EXPECT_EQ(dxl.find("<view"), dxl.rfind("<view")) << dxl;
    EXPECT_NE(dxl.find("<view"), std::string::npos);
    EXPECT_EQ(dxl.find("deletetionstubs"), std::string::npos);
    EXPECT_EQ(processor.GetExportNoteCount(), 1);
  }
}

TEST_F(SpecialExportTest, DeletionStubsArePlacedBeforeTheDatabaseEnd) {
  for (const std::string& file : {std::string(), dir_.file("stubs.dxl")}) {
    const std::string dxl = Export(0x8000, file);
    EXPECT_EQ(stubCount_, 2);
    CXmlDocument doc(dxl);
    ASSERT_TRUE(doc.FindElement("/database/deletetionstubs")) << dxl;
    EXPECT_EQ(doc.GetAttribute("count"), "2");
    EXPECT_EQ(dxl.find("<document"), std::string::npos);
    EXPECT_EQ(dxl.find("</database>"), dxl.rfind("</database>"));

    doc.EnterElement();
    std::vector<std::string> unids;
    while (doc.FindElement("stub")) {
      CXmlDocument stub(doc.GetSubDocument());
      const NOTEID id = static_cast<NOTEID>(std::stoul(stub.GetPathValue("/stub/noteid"), nullptr, 16));
      EXPECT_NE(std::find(deleted_.begin(), deleted_.end(), id), deleted_.end());
      ASSERT_TRUE(stub.FindElement("/stub/noteid"));
      EXPECT_EQ(stub.GetAttribute("integer"), std::to_string(id));
      unids.push_back(stub.GetPathValue("/stub/unid"));
      const std::string dbid = stub.GetPathValue("/stub/dbid");
      EXPECT_EQ(dbid, unids.back().substr(0, 8) + " - " + unids.back().substr(8, 8));
      EXPECT_EQ(stub.GetPathValue("/stub/class"), "Document");
      const std::string stamp = stub.GetPathValue("/stub/timestamp");
      EXPECT_TRUE(std::regex_match(stamp, std::regex("[0-9]{4}[^0-9]?[0-9]{2}[^0-9]?[0-9]{2}T[0-9]{6}"))) << stamp;
      ASSERT_TRUE(stub.FindElement("/stub/timestamp"));
      EXPECT_FALSE(stub.GetAttribute("local").empty());
    }
    std::sort(unids.begin(), unids.end());
    std::sort(deletedUnids_.begin(), deletedUnids_.end());
    EXPECT_EQ(unids, deletedUnids_);
  }
}

TEST_F(SpecialExportTest, ADatabaseWithoutStubsInsertsNothing) {
  const std::string clean = NewDatabase("clean.nsf");
  ImportText(clean, Documents(1));
  DXLProcessor processor;
  processor.SetDatabase(clean, "");
  processor.SetOutput(1, "");
  ASSERT_EQ(processor.ExportNoteClassByName("Deletetion Stubs"), 0) << processor.GetLastErrorText();
  EXPECT_EQ(processor.GetDeletionStubCount(), 0);
  CXmlDocument stubs(processor.DeletionStubs().GetDocumentText());
  ASSERT_TRUE(stubs.FindElement("/deletetionstubs"));
  EXPECT_EQ(stubs.GetAttribute("count"), "0");
  const std::string dxl = processor.GetDXL();
  EXPECT_NE(dxl.find("</database>"), std::string::npos);
  EXPECT_EQ(dxl.find("deletetionstubs"), std::string::npos);
  EXPECT_EQ(dxl.find("<document"), std::string::npos);
}

TEST_F(SpecialExportTest, ReplicationSettingsAsXml) {
  struct Case {
    uint16_t flags;
    const char* priority;
    int disable;
    int ignoreDeletes;
  } cases[] = {
      {0xC014, "low", 1, 1},
      {0x4000, "high", 0, 0},
      {0x0000, "medium", 0, 0},
      {0x8000, "unknown", 0, 0},
  };
  for (const auto& c : cases) {
    SetReplicaFlags(c.flags, 90);
    DXLProcessor processor;
    processor.SetDatabase(db_, "");
    processor.SetOutput(1, "");
    ASSERT_EQ(processor.ExportReplicationSettings(), 0) << processor.GetLastErrorText();
    CXmlDocument settings(processor.ReplicationSettings().GetDocumentText());
    const std::string text = settings.GetDocumentText();
    EXPECT_EQ(settings.GetPathValue("/replicationsettings/global/priority"), c.priority) << text;
    EXPECT_EQ(settings.GetPathValue("/replicationsettings/global/disable_replication"), std::to_string(c.disable));
    EXPECT_EQ(settings.GetPathValue("/replicationsettings/global/ignore_deletes"), std::to_string(c.ignoreDeletes));
    for (const char* other : {"hidden_design", "do_not_list_in_catalog", "cutoff_delete", "never_replicate", "abstract",
                              "do_not_browse", "no_chronos", "unread_diff_new", "ignore_dest_deletes",
                              "include_multidb_index"}) {
      EXPECT_EQ(settings.GetPathValue(std::string("/replicationsettings/global/") + other), "0") << other;
    }
    EXPECT_EQ(settings.GetPathValue("/replicationsettings/global/cutoff_interval_days"), "90");
    const std::string cutoff = settings.GetPathValue("/replicationsettings/global/cutoff_date");
    EXPECT_NE(cutoff.find('T'), std::string::npos) << cutoff;
    EXPECT_EQ(cutoff.find_first_of(".: "), std::string::npos) << cutoff;
    ASSERT_TRUE(settings.FindElement("/replicationsettings/global/cutoff_date"));
    EXPECT_FALSE(settings.GetAttribute("local").empty());

    // The settings stand before the closing database tag; nothing else is exported.
    const std::string dxl = processor.GetDXL();
    EXPECT_NE(dxl.find(text + "</database>"), std::string::npos) << dxl;
    EXPECT_EQ(dxl.find("<document"), std::string::npos);
  }
}

}  // namespace
}  // namespace pvl::test
