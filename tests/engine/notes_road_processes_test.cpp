// The Notes road under processes that die mid-import and processes that
// import into one database at once: each document holds, item by item, its
// old content or the new one, and no run leaves a work file behind.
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
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "image/image_object.h"
#include "platform/notes/store.h"
#include "tests/engine/notes_document_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using ImportImageFn = int (*)(const char*, const char*, const char*, const char*, const char*, const char*);

ImportImageFn ImportImage() {
  static void* handle = ::dlopen(PVL_BIN_DIR "/libqlpvl.so", RTLD_NOW | RTLD_LOCAL);
  return handle == nullptr ? nullptr : reinterpret_cast<ImportImageFn>(::dlsym(handle, "ImportImage"));
}

std::string WriteJpeg(const std::string& path, uint32_t width, uint32_t height) {
  CImageObject image;
  EXPECT_EQ(image.Allocate(width, height, 24), 0);
  uint8_t* p = image.GetPixels();
  for (size_t i = 0; i < image.GetBufferSize(); ++i) p[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
  EXPECT_EQ(image.Save(path, CImageObject::kJpg), 0);
  return path;
}

// Every item of a note exactly as stored: name -> type, flags and value bytes.
using StoredItems = std::map<std::string, std::string>;

StoredItems ReadItems(const std::string& database, NOTEID noteId) {
  StoredItems items;
  std::shared_ptr<pvl::notes::Store> store;
  EXPECT_EQ(pvl::notes::Store::Open(database, &store), NOERROR);
  if (!store) return items;
  pvl::notes::NoteRow row;
  pvl::notes::ItemList list;
  EXPECT_EQ(store->LoadNote(noteId, &row, &list), NOERROR);
  for (const auto& item : list)
    items[item->name] += std::to_string(item->type) + "|" + std::to_string(item->flags) + "|" + item->value + "\n";
  return items;
}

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
  const std::string source = WriteJpeg(document.dir().file("big.jpg"), 1200, 900);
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

  const StoredItems before = ReadItems(document.database(), document.noteId());
  // A whole run first: the new content and how long a run takes.
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(Wait(Spawn(run)), 0);
  const auto runTime = Clock::now() - start;
  const StoredItems after = ReadItems(document.database(), document.noteId());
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

    const StoredItems now = ReadItems(document.database(), document.noteId());
    ExpectOldOrNew(now, before, after, "killed after " + std::to_string(k) + "/" + std::to_string(kKillPoints - 4));
    if (now == before) ++sawOld;
    if (now == after) ++sawNew;
    // Whichever it is, the document is whole: the next import completes it.
    if (k == kKillPoints / 2) {
      ASSERT_EQ(Wait(Spawn(run)), 0);
      EXPECT_EQ(ReadItems(document.database(), document.noteId()), after);
    }
  }
  // Kills early in the run happened, and the run's end gives the new content.
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

TEST_F(NotesRoadProcesses, FailedWritesAreReportedWithTheirCauseAndChangeNothing) {
  // How large the import file of the source is, from a run that keeps it.
  const std::string source = WriteJpeg(scratch_.file("noise.jpg"), 400, 300);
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
  const StoredItems before = ReadItems(document.database(), document.noteId());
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
    const StoredItems after = ReadItems(document.database(), document.noteId());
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
  const std::string source = WriteJpeg(dir.file("same.jpg"), 320, 240);
  const std::string userFile = dir.write("tmp/same.jpg", "the user's own file");
  auto import = [&](int i) {
    return ImportImage()("", database.c_str(), documents[i].first.c_str(), "Body", source.c_str(),
                         "DISABLEERRORDIALOG:1");
  };

  // The sequential run is the reference.
  ASSERT_EQ(import(kProcesses), 0);
  const StoredItems reference = ReadItems(database, documents[kProcesses].second);

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(Spawn([&, p] {
      int faults = 0;
      for (int round = 0; round < kRounds; ++round) {
        if (import(p) != 0) ++faults;
        StoredItems items = ReadItems(database, documents[p].second);
        if (items != reference) ++faults;
      }
      return faults;
    }));
  }
  for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(Wait(children[p]), 0) << "process " << p;
  for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(ReadItems(database, documents[p].second), reference);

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

}  // namespace
