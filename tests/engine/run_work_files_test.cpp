// The work files of a run: what is left in the work folder when the run
// ends - on its last line or early - with and without a private folder.
#include "engine/run_work_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "engine/import_engine.h"
#include "engine/run_work_folder.h"
#include "tests/engine/notes_document_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Kind = CRunWorkFiles::Kind;

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Writes one file of every kind through the run, as a run on a document
// would, and leaves them all recorded.
void WriteEveryKind(CRunWorkFiles& run) {
  auto write = [&](Kind kind, const std::string& path) {
    std::ofstream(run.Add(kind, path)) << "work";
  };
  write(Kind::kImportFile, run.PathOf("photo.jpg"));
  write(Kind::kBase64, run.PathOf(Kind::kBase64));
  write(Kind::kDxlImport, run.PathOf(Kind::kDxlImport));
  write(Kind::kBackupDxl, run.PathOf(Kind::kBackupDxl, "8F6"));
  write(Kind::kTemplatePage, run.PathOf(Kind::kTemplatePage));
  write(Kind::kWebGrabHtml, run.PathOf(Kind::kWebGrabHtml));
  write(Kind::kScratch, run.PathOf("preview.jpg"));
}

TEST(RunWorkFiles, WhatARunLeavesWhenItEndsWithoutCleaningUp) {
  const CRunWorkFiles::KeepRules none;
  const CRunWorkFiles::KeepRules all{.importFile = true, .dxlImport = true, .backupDxl = true, .templatePage = true};
  const std::set<std::string> keptByAll = {"photo.jpg", "QLPVLImport.dxl", "QLPVL_Snap.htm", "QLPVLWebGrab.Htm"};
  struct Case {
    const char* what;
    bool privateFolder;
    CRunWorkFiles::KeepRules rules;
    bool succeeded;
    std::set<std::string> left;  // besides the user's own file
  } cases[] = {
      {"private, nothing kept", true, none, false, {"QLPVLWebGrab.Htm"}},
      {"private, all kept, import failed", true, all, false, keptByAll},
      {"private, all kept, import succeeded", true, all, true,
       {"photo.jpg", "QLPVLImport.dxl", "QLPVL_Snap.htm", "QLPVLWebGrab.Htm", "QLPVL_8F6_BACKUP.dxl"}},
      {"work folder, nothing kept", false, none, false, {"QLPVLWebGrab.Htm"}},
      {"work folder, all kept, import succeeded", false, all, true,
       {"photo.jpg", "QLPVLImport.dxl", "QLPVL_Snap.htm", "QLPVLWebGrab.Htm", "QLPVL_8F6_BACKUP.dxl"}},
  };
  for (const Case& c : cases) {
    pvl::test::TempDir dir;
    dir.write("mine.txt", "user");
    {
      CRunWorkFiles run;
      run.SetWorkFolder(dir.str());
      run.SetKeepRules(c.rules);
      std::string message;
      if (c.privateFolder) {
        ASSERT_TRUE(run.OpenPrivateFolder(message)) << message;
      }
      EXPECT_EQ(run.GetFolder() != dir.str(), c.privateFolder) << c.what;
      WriteEveryKind(run);
      if (c.succeeded) run.ImportSucceeded();
    }  // the run ends here, as on an early return
    std::set<std::string> expected = c.left;
    expected.insert("mine.txt");
    EXPECT_EQ(FilesIn(dir.str()), expected) << c.what;
  }
}

TEST(RunWorkFiles, DoneKeepsWhatTheRulesKeepDiscardAndHandOverDoNot) {
  pvl::test::TempDir dir;
  dir.write("QLPVL_8F6_BACKUP.dxl", "user");
  CRunWorkFiles run;
  run.SetWorkFolder(dir.str());
  run.SetKeepRules({.dxlImport = true});
  std::string message;
  ASSERT_TRUE(run.OpenPrivateFolder(message)) << message;

  const std::string dxl = run.Add(Kind::kDxlImport, run.PathOf(Kind::kDxlImport));
  const std::string base64 = run.Add(Kind::kBase64, run.PathOf(Kind::kBase64));
  const std::string backup = run.Add(Kind::kBackupDxl, run.PathOf(Kind::kBackupDxl, "8F6"));
  for (const std::string& path : {dxl, base64, backup}) std::ofstream(path) << "run";
  run.Done(dxl);
  run.Done(base64);
  EXPECT_TRUE(fs::exists(dxl));
  EXPECT_FALSE(fs::exists(base64));
  // A backup handed over leaves the private folder at once, beside the
  // user's file of that name.
  EXPECT_EQ(run.HandOver(backup), dir.file("QLPVL_8F6_BACKUP_1.dxl"));
  EXPECT_EQ(pvl::test::ReadFileBytes(dir.file("QLPVL_8F6_BACKUP.dxl")), "user");
  run.Discard(dxl);
  EXPECT_FALSE(fs::exists(dxl));
  // A path the run never recorded is not its to remove.
  run.Discard(dir.file("QLPVL_8F6_BACKUP.dxl"));
  run.Close();
  EXPECT_EQ(FilesIn(dir.str()), (std::set<std::string>{"QLPVL_8F6_BACKUP.dxl", "QLPVL_8F6_BACKUP_1.dxl"}));
}

// An engine on a document whose run ends early - before the embedding, and
// without anyone closing its folder - leaves no work file behind, whatever
// it was asked to keep after a successful import.
TEST(RunWorkFiles, AnEngineRunOnADocumentThatEndsEarlyLeavesNoWorkFile) {
  pvl::test::NotesDocument document;
  const std::string work = document.dir().file("work");
  fs::create_directories(work);
  const std::string fake = document.dir().write("fake.jpg", "no picture");
  struct Case {
    const char* what;
    std::string source, options;
    int result;
  } cases[] = {
      {"missing source", document.dir().file("missing.jpg"), "", 3035},
      {"no picture", fake, "STRICTIMAGEVERIFICATION:1;LEAVEDXLBACKUP:1", 2002},
  };
  for (const Case& c : cases) {
    {
      CImportEngine engine;
      engine.SetKitType(2);
      engine.SetDatabase("", document.database());
      engine.ParseOptionText("WORKINGPATH:" + work + ";LEAVEIMPORTFILE:1;" + c.options);
      ASSERT_EQ(engine.OpenRunFolder(), 0);
      ASSERT_EQ(engine.AnalyseCurrentDocument(static_cast<int32_t>(document.noteId()), document.noteIdText(),
                                              document.unid(), document.replicaIdText(), ""),
                0);
      EXPECT_TRUE(fs::exists(engine.GetBackupDxlPath())) << c.what;
      bool embed = true;
      EXPECT_EQ(engine.MakeImportFile(c.source, embed), c.result) << c.what;
      EXPECT_FALSE(embed);
    }
    EXPECT_TRUE(FilesIn(work).empty()) << c.what;
  }
}

// A run that was killed cannot remove its private folder; the next run that
// makes one in the same work folder removes it, also when the run died
// before its owner file was in place. A live run's folder, and a folder
// with files that does not carry our owner file, stay.
TEST(RunWorkFiles, AKilledRunsFolderIsRemovedByTheNextRunAndALiveOneStays) {
  pvl::test::TempDir dir;
  std::string message;
  CRunWorkFolder live;
  ASSERT_TRUE(live.Create(dir.str(), message)) << message;
  const std::string foreign = dir.file("QLPVL-run-mine42");
  fs::create_directories(foreign);
  std::ofstream(foreign + "/keep.txt") << "the user's";

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    CRunWorkFolder dying;
    std::string text;
    if (!dying.Create(dir.str(), text)) ::_exit(1);
    std::ofstream(dying.GetPath() + "/QLPVL_8F6_BACKUP.dxl") << "backup";
    const std::string path = dying.GetPath();
    (void)!::write(pipeFds[1], path.data(), path.size());
    ::kill(::getpid(), SIGKILL);
  }
  ::close(pipeFds[1]);
  char buffer[512] = {};
  ASSERT_GT(::read(pipeFds[0], buffer, sizeof buffer - 1), 0);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string dead = buffer;
  ASSERT_TRUE(fs::exists(dead + "/QLPVL_8F6_BACKUP.dxl"));
  // What a run killed while making its folder, or while removing it, leaves.
  const std::string emptyLeft = dir.file("QLPVL-run-empty1");
  fs::create_directories(emptyLeft);
  const std::string pendingLeft = dir.file("QLPVL-run-pend01");
  fs::create_directories(pendingLeft);
  std::ofstream(pendingLeft + "/.owner-new") << "";

  CRunWorkFolder next;
  ASSERT_TRUE(next.Create(dir.str(), message)) << message;
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(emptyLeft));
  EXPECT_FALSE(fs::exists(pendingLeft));
  EXPECT_TRUE(fs::exists(live.GetPath()));
  EXPECT_EQ(pvl::test::ReadFileBytes(foreign + "/keep.txt"), "the user's");
  next.Close();
  live.Close();
  EXPECT_EQ(FilesIn(dir.str()), std::set<std::string>{"QLPVL-run-mine42"});
}

}  // namespace
