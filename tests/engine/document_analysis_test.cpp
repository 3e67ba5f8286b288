#include <gtest/gtest.h>

#include <filesystem>

#include "engine/import_engine.h"
#include "tests/engine/notes_document_fixture.h"

namespace {

namespace fs = std::filesystem;

bool Logged(const CImportEngine& engine, const std::string& text) {
  std::vector<std::string> lines;
  engine.GetLogLines(lines);
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// An engine analysing the document, as ImportImage sets it up.
struct AnalysedRun {
  explicit AnalysedRun(const pvl::test::NotesDocument& document, const std::string& options,
                       const std::string& form = "", const std::string& database = "")
      : document(document) {
    engine.SetKitType(2);
    engine.SetDatabase("", database.empty() ? document.database() : database);
    parse = engine.ParseImportOptions(static_cast<int32_t>(document.noteId()), document.noteIdText(),
                                      document.unid(), "WORKINGPATH:" + document.dir().str() + ";" + options,
                                      document.replicaIdText(), form);
  }
  int Run(const std::string& source) {
    return engine.RunImport(source, "Body", static_cast<int32_t>(document.noteId()), document.noteIdText(),
                            document.unid(), document.replicaIdText(), "");
  }
  const pvl::test::NotesDocument& document;
  CImportEngine engine;
  int parse = -1;
};

TEST(DocumentAnalysis, BackupDxlOfTheDocumentInTheWorkFolder) {
  pvl::test::NotesDocument memo("Memo");
  AnalysedRun run(memo, "REPLACEWITHVARIABLE:[[PICTURE]]", "Memo");
  EXPECT_EQ(run.parse, 0);
  const std::string path = memo.dir().file("QLPVL_" + memo.noteIdText() + "_BACKUP.dxl");
  EXPECT_EQ(run.engine.GetBackupDxlPath(), path);
  ASSERT_TRUE(fs::exists(path));
  const std::string& backup = run.engine.GetBackupDxl();
  EXPECT_NE(backup.find("<document form='Memo'>"), std::string::npos);
  EXPECT_NE(backup.find("<noteinfo unid='" + memo.unid() + "'/>"), std::string::npos);
  EXPECT_NE(backup.find("<databaseinfo replicaid='" + memo.replicaIdText() + "'/>"), std::string::npos);
  EXPECT_NE(backup.find("<item name='Subject'"), std::string::npos);
  EXPECT_EQ(backup.find('\r'), std::string::npos);
  EXPECT_NE(run.engine.GetFirstExport().find("Body text"), std::string::npos);
  EXPECT_TRUE(Logged(run.engine, "ERROR 3000: Couldn't find the variable '[[PICTURE]]'"));

  pvl::test::NotesDocument plain;
  AnalysedRun other(plain, "REPLACEWITHVARIABLE:Body text");
  EXPECT_NE(other.engine.GetBackupDxl().find("<document >"), std::string::npos);
  EXPECT_FALSE(Logged(other.engine, "ERROR"));
}

TEST(DocumentAnalysis, UnwritableBackupEndsTheParse) {
  pvl::test::NotesDocument document;
  CImportEngine engine;
  engine.SetKitType(2);
  engine.SetDatabase("", document.database());
  EXPECT_EQ(engine.ParseImportOptions(static_cast<int32_t>(document.noteId()), document.noteIdText(),
                                      document.unid(), "WORKINGPATH:" + document.dir().file("missing"),
                                      document.replicaIdText(), ""),
            1);
  EXPECT_TRUE(Logged(engine, "ERROR 3001: Error writing DXL Work File: "));
}

TEST(Rollback, FailedRunRestoresTheRemovedFieldAndDropsTheBackup) {
  pvl::test::NotesDocument document;
  const auto before = document.Items();
  AnalysedRun run(document, "");
  document.With([](LNDatabase&, LNDocument& doc) {
    doc.DeleteItem("Body");
    doc.Save(0);
  });
  EXPECT_EQ(run.Run(document.dir().file("missing.jpg")), 3035);
  EXPECT_EQ(document.Items(), before);
  EXPECT_FALSE(fs::exists(run.engine.GetBackupDxlPath()));
  EXPECT_FALSE(Logged(run.engine, "ERROR 3040"));
}

TEST(Rollback, WithoutExportedItemsTheBackupIsKeptAndNotImported) {
  pvl::test::NotesDocument document;
  const auto before = document.Items();
  // The analysis cannot export from a database that is not there.
  AnalysedRun run(document, "", "", document.dir().file("data/other.nsf"));
  EXPECT_TRUE(Logged(run.engine, "ERROR 3002"));
  EXPECT_EQ(run.Run(document.dir().file("missing.jpg")), 3035);
  EXPECT_TRUE(Logged(run.engine, "ERROR 3040: Rollback - reimport of orginal DXL: Failure to reimport. The complete "
                                 "backup DXL file is stored as '" + run.engine.GetBackupDxlPath() + "'"));
  EXPECT_TRUE(fs::exists(run.engine.GetBackupDxlPath()));
  EXPECT_EQ(document.Items(), before);
}

}  // namespace
