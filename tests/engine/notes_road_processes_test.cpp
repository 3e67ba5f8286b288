// The Notes road under processes that die mid-import, calls that fail and
// processes that write into one database at once: each document holds, item
// by item, its old content or the new one, a failed call changes nothing but
// its log item, another writer's change is never undone, and no run leaves a
// work file behind.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/notes_import.h"
#include "image/image_object.h"
#include "platform/notes/store.h"
#include "tests/engine/engine_test_files.h"
#include "tests/engine/notes_document_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using ImportImageFn = int (*)(const char*, const char*, const char*, const char*, const char*, const char*);

using ImportImageAsResourceFn = int (*)(const char*, const char*, const char*, const char*, int, int, const char*,
                                        const char*, const char*);

void* Library() {
  static void* handle = ::dlopen(PVL_BIN_DIR "/libqlpvl.so", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

ImportImageFn ImportImage() {
  return Library() == nullptr ? nullptr : reinterpret_cast<ImportImageFn>(::dlsym(Library(), "ImportImage"));
}

ImportImageFn AttachImage() {
  return Library() == nullptr ? nullptr : reinterpret_cast<ImportImageFn>(::dlsym(Library(), "AttachImage"));
}

ImportImageAsResourceFn ImportImageAsResource() {
  return Library() == nullptr ? nullptr
                              : reinterpret_cast<ImportImageAsResourceFn>(::dlsym(Library(), "ImportImageAsResource"));
}

using pvl::test::WriteNoiseJpeg;

// Every item of a note exactly as stored: name -> type, flags and value bytes.
using StoredItems = std::map<std::string, std::string>;
using pvl::test::ReadStoredItems;

using pvl::test::ChangedItems;
using pvl::test::ReadImageResources;

// Each item holds its old value or its new one (an item the old document
// lacked may still be missing); none is lost or holds anything else.
void ExpectOldOrNew(const StoredItems& now, const StoredItems& before, const StoredItems& after,
                    const std::string& when) {
  std::map<std::string, int> names;
  for (const auto& [name, value] : before) names[name];
  for (const auto& [name, value] : after) names[name];
  for (const auto& [name, value] : now) names[name];
  for (const auto& [name, unused] : names) {
    auto find = [&](const StoredItems& items) {
      auto it = items.find(name);
      return it == items.end() ? std::string("(none)") : it->second;
    };
    const std::string value = find(now);
    EXPECT_TRUE(value == find(before) || value == find(after)) << when << ": item " << name;
  }
}

// Runs the call in a child process; the child exits with its result (0-255).
template <typename Fn>
pid_t Spawn(Fn&& call, int readyPipe = -1) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (readyPipe >= 0) {
      const char byte = 1;
      (void)!::write(readyPipe, &byte, 1);
    }
    ::_exit(call() & 0xFF);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

class NotesRoadProcesses : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(ImportImage(), nullptr) << ::dlerror(); }
  pvl::test::TempDir scratch_;
};

TEST_F(NotesRoadProcesses, AKilledImportLeavesEachItemOldOrNew) {
  pvl::test::NotesDocument document;
  const std::string work = document.dir().file("work");
  fs::create_directories(work);
  const std::string source = WriteNoiseJpeg(document.dir().file("big.jpg"), 1200, 900);
  const std::string options = "WORKINGPATH:" + work + ";DISABLEERRORDIALOG:1";
  const std::string pristine = document.dir().file("pristine.nsf");
  fs::copy_file(document.database(), pristine);
  auto restore = [&] {
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(document.database() + suffix);
    fs::copy_file(pristine, document.database(), fs::copy_options::overwrite_existing);
  };
  auto run = [&] {
    return ImportImage()("", document.database().c_str(), document.unid().c_str(), "Body", source.c_str(),
                         options.c_str());
  };

  const StoredItems before = ReadStoredItems(document.database(), document.noteId());
  // A whole run first: the new content and how long a run takes.
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(Wait(Spawn(run)), 0);
  const auto runTime = Clock::now() - start;
  const StoredItems after = ReadStoredItems(document.database(), document.noteId());
  ASSERT_NE(after.at("Body"), before.at("Body"));

  constexpr int kKillPoints = 16;
  int sawOld = 0, sawNew = 0;
  for (int k = 0; k < kKillPoints; ++k) {
    restore();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = Spawn(run, ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    if (k + 1 < kKillPoints) {
      std::this_thread::sleep_for(runTime * k / (kKillPoints - 4));
      ::kill(child, SIGKILL);
      Wait(child);
    } else {
      // The last kill comes after the run ended, however slow the machine is
      // today; the points before it may all land inside a slowed-down run.
      EXPECT_EQ(Wait(child), 0);
    }

    const StoredItems now = ReadStoredItems(document.database(), document.noteId());
    ExpectOldOrNew(now, before, after, "killed after " + std::to_string(k) + "/" + std::to_string(kKillPoints - 4));
    if (now == before) ++sawOld;
    if (now == after) ++sawNew;
    // Whichever it is, the document is whole: the next import completes it.
    if (k == kKillPoints / 2) {
      ASSERT_EQ(Wait(Spawn(run)), 0);
      EXPECT_EQ(ReadStoredItems(document.database(), document.noteId()), after);
    }
  }
  // Kills early in the run happened, and the run's end gives the new content.
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

TEST_F(NotesRoadProcesses, FailedWritesAreReportedWithTheirCauseAndChangeNothing) {
  // How large the import file of the source is, from a run that keeps it.
  const std::string source = WriteNoiseJpeg(scratch_.file("noise.jpg"), 400, 300);
  uintmax_t importSize = 0;
  {
    pvl::test::NotesDocument probe;
    const std::string work = probe.dir().file("work");
    fs::create_directories(work);
    ASSERT_EQ(ImportImage()("", probe.database().c_str(), probe.unid().c_str(), "Body", source.c_str(),
                            ("LEAVEIMPORTFILE:1;WORKINGPATH:" + work).c_str()),
              0);
    importSize = fs::file_size(work + "/noise.jpg");
  }

  pvl::test::NotesDocument document;
  const std::string work = document.dir().file("work");
  fs::create_directories(work);
  // A client installation: errors are shown in error boxes (on standard error).
  std::ofstream(document.iniPath(), std::ios::binary | std::ios::trunc)
      << "[Notes]\r\nKitType=1\r\nDirectory=" + document.dir().file("data") + "\r\n";
  const StoredItems before = ReadStoredItems(document.database(), document.noteId());
  struct Case {
    const char* what;
    uintmax_t fileSizeLimit;
    const char* cause;
  } cases[] = {
      // The import file fits; its Base64 text does not.
      {"work file", importSize + importSize / 8, "ERROR 3001: Error writing DXL Work File"},
      // Not even the database can be read.
      {"database", 12 * 1024, "Database read or write error"},
  };
  for (const Case& c : cases) {
    const std::string errors = scratch_.file("errors.txt");
    const int result = Wait(Spawn([&] {
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 2);
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = c.fileSizeLimit;
      ::setrlimit(RLIMIT_FSIZE, &limit);
      return ImportImage()("", document.database().c_str(), document.unid().c_str(), "Body", source.c_str(),
                           ("WORKINGPATH:" + work).c_str());
    }));
    EXPECT_NE(result, 0) << c.what;
    EXPECT_LT(result, 1000) << c.what;  // returned, not killed
    const StoredItems after = ReadStoredItems(document.database(), document.noteId());
    EXPECT_EQ(after.at("Body"), before.at("Body")) << c.what;
    const std::string text = pvl::test::ReadFileBytes(errors);
    EXPECT_NE(text.find(c.cause), std::string::npos) << c.what << ": " << text;
    if (c.fileSizeLimit > importSize) {
      EXPECT_NE(text.find(std::strerror(EFBIG)), std::string::npos) << text;
    }
    EXPECT_TRUE(fs::is_empty(work)) << c.what;
  }
}

TEST_F(NotesRoadProcesses, ConcurrentProcessesImportIntoOneDatabaseAsOneAfterAnotherWould) {
  constexpr int kProcesses = 4;
  constexpr int kRounds = 20;
  pvl::test::TempDir dir;
  fs::create_directories(dir.file("data"));
  const std::string ini = dir.write("notes.ini", "[Notes]\r\nKitType=2\r\nDirectory=" + dir.file("data") + "\r\n");
  ::setenv("PICTAVEL_NOTES_INI", ini.c_str(), 1);
  const std::string database = dir.file("data/shared.nsf");
  // One document per process and one for the sequential run, alike.
  std::vector<std::pair<std::string, NOTEID>> documents;
  {
    LNNotesSession session;
    session.Initialize(802);
    LNDatabase db;
    ASSERT_EQ(session.CreateDatabase(database, "", LNCreateDatabaseOptions(), &db), 0u);
    for (int i = 0; i <= kProcesses; ++i) {
      LNDocument doc;
      ASSERT_EQ(db.CreateDocument(&doc, "Photo"), 0u);
      doc.CreateItem("Subject", LNText(LNString("Same")));
      LNRichText body;
      doc.CreateItem("Body", &body);
      body.Append(LNString("Old body"));
      ASSERT_EQ(doc.Save(0), 0u);
      documents.emplace_back(doc.GetUniversalID().GetText().str(), doc.GetNoteID());
      doc.Close();
    }
    db.Close();
    session.Term(0);
  }
  // The default work folder, shared by every process.
  const std::string temp = dir.file("tmp");
  fs::create_directories(temp);
  const char* oldTemp = std::getenv("TMPDIR");
  const std::string savedTemp = oldTemp ? oldTemp : "";
  ::setenv("TMPDIR", temp.c_str(), 1);
  const std::string source = WriteNoiseJpeg(dir.file("same.jpg"), 320, 240);
  const std::string userFile = dir.write("tmp/same.jpg", "the user's own file");
  auto import = [&](int i) {
    return ImportImage()("", database.c_str(), documents[i].first.c_str(), "Body", source.c_str(),
                         "DISABLEERRORDIALOG:1");
  };

  // The sequential run is the reference.
  ASSERT_EQ(import(kProcesses), 0);
  const StoredItems reference = ReadStoredItems(database, documents[kProcesses].second);

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(Spawn([&, p] {
      int faults = 0;
      for (int round = 0; round < kRounds; ++round) {
        if (import(p) != 0) ++faults;
        StoredItems items = ReadStoredItems(database, documents[p].second);
        if (items != reference) ++faults;
      }
      return faults;
    }));
  }
  for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(Wait(children[p]), 0) << "process " << p;
  for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(ReadStoredItems(database, documents[p].second), reference);

  // Nothing but the user's file is in the work folder, unchanged.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"same.jpg"});
  EXPECT_EQ(pvl::test::ReadFileBytes(userFile), "the user's own file");
  if (oldTemp)
    ::setenv("TMPDIR", savedTemp.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ::unsetenv("PICTAVEL_NOTES_INI");
}

// The result of a call made in a child process, over a pipe.
template <typename Fn>
int ResultInChild(Fn&& call) {
  int channel[2];
  EXPECT_EQ(::pipe(channel), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    const int result = call();
    (void)!::write(channel[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(channel[1]);
  int result = -1;
  if (::read(channel[0], &result, sizeof result) != sizeof result) result = -1;
  ::close(channel[0]);
  EXPECT_EQ(Wait(pid), 0);
  return result;
}

// Every failure of the three calls - a source that is missing or no image,
// a work folder that takes no more, a universal ID with something after its
// 32 digits - leaves each item of the document and each image resource as
// they were, byte for byte; only the log item may tell what happened.
TEST_F(NotesRoadProcesses, AFailedCallChangesNothingButTheLogItem) {
  // The size of the big source's import file, from a run that keeps it.
  const std::string big = WriteNoiseJpeg(scratch_.file("big.jpg"), 1600, 1200);
  uintmax_t importSize = 0;
  {
    pvl::test::NotesDocument probe;
    const std::string keep = probe.dir().file("keep");
    fs::create_directories(keep);
    ASSERT_EQ(ImportImage()("", probe.database().c_str(), probe.unid().c_str(), "Body", big.c_str(),
                            ("LEAVEIMPORTFILE:1;WORKINGPATH:" + keep).c_str()),
              0);
    importSize = fs::file_size(keep + "/big.jpg");
  }
  ASSERT_GT(importSize, 200000u);

  pvl::test::NotesDocument document;
  const std::string work = document.dir().file("work");
  fs::create_directories(work);
  const std::string database = document.database();
  const std::string options = "WORKINGPATH:" + work + ";DISABLEERRORDIALOG:1";
  const std::string small = WriteNoiseJpeg(scratch_.file("small.jpg"), 64, 48);
  const std::string undecodable = scratch_.write("undecodable.jpg", "\xFF\xD8\xFF\xE0 this is no picture at all");
  const std::string missing = scratch_.file("missing.jpg");
  // The document as earlier calls left it: a picture of an image resource
  // in Picture, a file attached to Body, a log item.
  ASSERT_EQ(ImportImageAsResource()("", database.c_str(), document.unid().c_str(), "Res", 30, 0, "Picture",
                                    small.c_str(), options.c_str()),
            0);
  ASSERT_EQ(AttachImage()("", database.c_str(), document.unid().c_str(), "Body", small.c_str(), options.c_str()), 0);

  struct Source {
    const char* what;
    std::string path;
    std::string unid;
    bool fullWorkFolder;
  } sources[] = {
      {"missing source", missing, document.unid(), false},
      {"undecodable source", undecodable, document.unid(), false},
      // The import file is twice as large as any file may grow.
      {"work folder full", big, document.unid(), true},
      {"UNID with a trailing blank", small, document.unid() + " ", false},
      {"UNID with a trailing digit", small, document.unid() + "7", false},
  };
  struct Call {
    const char* what;
    std::function<int(const std::string& unid, const std::string& source)> run;
  } calls[] = {
      {"ImportImage",
       [&](const std::string& unid, const std::string& source) {
         return ImportImage()("", database.c_str(), unid.c_str(), "Body", source.c_str(), options.c_str());
       }},
      {"AttachImage",
       [&](const std::string& unid, const std::string& source) {
         return AttachImage()("", database.c_str(), unid.c_str(), "Body", source.c_str(), options.c_str());
       }},
      {"ImportImageAsResource",
       [&](const std::string& unid, const std::string& source) {
         return ImportImageAsResource()("", database.c_str(), unid.c_str(), "Res", 20, 20, "Picture",
                                        source.c_str(), options.c_str());
       }},
  };
  auto itemsNow = [&] {
    StoredItems items = ReadStoredItems(database, document.noteId());
    items.erase("QLPVL_Log");
    return items;
  };
  for (const Call& call : calls) {
    for (const Source& source : sources) {
      const std::string what = std::string(call.what) + ", " + source.what;
      const StoredItems before = itemsNow();
      const StoredItems imagesBefore = ReadImageResources(database);
      ASSERT_EQ(before.count("$FILE"), 1u) << what;
      ASSERT_EQ(imagesBefore.size(), 1u) << what;
      const int result = ResultInChild([&] {
        if (source.fullWorkFolder) {
          ::signal(SIGXFSZ, SIG_IGN);
          struct rlimit limit {};
          limit.rlim_cur = limit.rlim_max = importSize / 2;
          ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        return call.run(source.unid, source.path);
      });
      EXPECT_NE(result, 0) << what;
      EXPECT_EQ(ChangedItems(itemsNow(), before), std::set<std::string>{}) << what << ": " << result;
      EXPECT_EQ(ChangedItems(ReadImageResources(database), imagesBefore), std::set<std::string>{}) << what;
      EXPECT_TRUE(fs::is_empty(work)) << what;
    }
  }
}

int g_pausedCallReady = -1;

// The call tells that it has read the document and stops until continued.
void PauseAfterTheDocumentWasRead() {
  const char byte = 1;
  (void)!::write(g_pausedCallReady, &byte, 1);
  ::raise(SIGSTOP);
}

// A call reads the document, then another process saves a picture into
// another field; the call goes on and writes its own field. The other
// field keeps what the other process wrote, whatever the call writes back.
TEST_F(NotesRoadProcesses, AnotherWritersChangeSurvivesACallThatReadTheDocumentBefore) {
  const std::string jpeg = WriteNoiseJpeg(scratch_.file("photo.jpg"), 120, 90);
  const std::string other = WriteNoiseJpeg(scratch_.file("other.jpg"), 60, 40);
  pvl::engine::LibraryFacts facts;
  facts.kitType = 2;
  struct Mode {
    const char* what;
    bool attaches;
    std::function<int(const pvl::test::NotesDocument&, const std::string& options)> run;
  } modes[] = {
      {"AttachImage", true,
       [&](const pvl::test::NotesDocument& d, const std::string& options) {
         return pvl::engine::RunAttachImage(facts, "", d.database(), d.unid(), "Body", jpeg, options);
       }},
      {"REPLACEWITHVARIABLE", false,
       [&](const pvl::test::NotesDocument& d, const std::string& options) {
         return pvl::engine::RunImportImage(facts, "", d.database(), d.unid(), "Body", jpeg,
                                            options + ";REPLACEWITHVARIABLE:Body text");
       }},
      {"plain import", false,
       [&](const pvl::test::NotesDocument& d, const std::string& options) {
         return pvl::engine::RunImportImage(facts, "", d.database(), d.unid(), "Body", jpeg, options);
       }},
  };
  for (const Mode& mode : modes) {
    pvl::test::NotesDocument document;
    const std::string work = document.dir().file("work");
    fs::create_directories(work);
    const StoredItems before = ReadStoredItems(document.database(), document.noteId());

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t paused = ::fork();
    if (paused == 0) {
      ::close(ready[0]);
      g_pausedCallReady = ready[1];
      pvl::engine::SetDocumentReadHook(&PauseAfterTheDocumentWasRead);
      ::_exit(mode.run(document, "DISABLELOG:1;WORKINGPATH:" + work) == 0 ? 0 : 1);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << mode.what;
    ::close(ready[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(paused, &status, WUNTRACED), paused);
    ASSERT_TRUE(WIFSTOPPED(status)) << mode.what;

    // Another process puts a picture into Subject meanwhile.
    const std::string otherWork = document.dir().file("other-work");
    fs::create_directories(otherWork);
    ASSERT_EQ(ImportImage()("", document.database().c_str(), document.unid().c_str(), "Subject", other.c_str(),
                            ("DISABLELOG:1;WORKINGPATH:" + otherWork).c_str()),
              0)
        << mode.what;
    const std::string subject = ReadStoredItems(document.database(), document.noteId()).at("Subject");
    ASSERT_NE(subject, before.at("Subject"));

    ::kill(paused, SIGCONT);
    EXPECT_EQ(Wait(paused), 0) << mode.what;
    const StoredItems after = ReadStoredItems(document.database(), document.noteId());
    // Subject is the other writer's, Body the call's, the rest as it was.
    StoredItems expected = before;
    expected["Subject"] = subject;
    const std::set<std::string> changed =
        mode.attaches ? std::set<std::string>{"$FILE", "Body"} : std::set<std::string>{"Body"};
    EXPECT_EQ(ChangedItems(after, expected), changed) << mode.what;
  }
}

}  // namespace
