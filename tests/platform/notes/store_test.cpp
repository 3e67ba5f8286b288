// Several handles on one database file, in one process and in two, and an
// import whose process dies half-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/notes/dxl_api.h"
#include "platform/notes/ln_classes.h"
#include "tests/platform/notes/notes_fixture.h"
#include "tests/support/command_output.h"

namespace pvl::test {
namespace {

std::string SaveDocument(LNDatabase& db, const char* subject) {
  LNDocument doc;
  EXPECT_EQ(db.CreateDocument(&doc, "Memo"), LNNOERROR);
  EXPECT_EQ(doc.CreateItem("Subject", LNText(subject)), LNNOERROR);
  EXPECT_EQ(doc.Save(), LNNOERROR);
  return doc.GetUniversalID().GetText().str();
}

std::string SubjectOf(LNDatabase& db, const std::string& unid) {
  LNDocument doc;
  if (db.GetDocument(LNUniversalID(LNString(unid)), &doc) != LNNOERROR || doc.Open() != LNNOERROR) return "<none>";
  LNText text;
  if (doc.GetItem("Subject", &text) != LNNOERROR) return "<no item>";
  return text[0].str();
}

TEST_F(NotesTest, TwoHandlesInOneProcessSeeEachOthersSaves) {
  LNNotesSession session;
  session.Initialize();
  LNDatabase a, b;
  ASSERT_EQ(session.CreateDatabase("shared.nsf", "", LNCreateDatabaseOptions(), &a), LNNOERROR);
  ASSERT_EQ(session.GetDatabase("shared.nsf", &b), LNNOERROR);
  ASSERT_EQ(b.Open(), LNNOERROR);
  std::string fromA = SaveDocument(a, "written by a");
  std::string fromB = SaveDocument(b, "written by b");
  EXPECT_EQ(SubjectOf(b, fromA), "written by a");
  EXPECT_EQ(SubjectOf(a, fromB), "written by b");

  // A change saved through one handle shows in a document opened afterwards through the other.
  LNDocument doc;
  ASSERT_EQ(a.GetDocument(LNUniversalID(LNString(fromB)), &doc), LNNOERROR);
  ASSERT_EQ(doc.Open(), LNNOERROR);
  ASSERT_EQ(doc.CreateItem("Subject", LNText("changed by a")), LNNOERROR);
  ASSERT_EQ(doc.Save(), LNNOERROR);
  EXPECT_EQ(SubjectOf(b, fromB), "changed by a");
}

TEST_F(NotesTest, ASecondProcessSeesSavesAndIsSeen) {
  LNNotesSession session;
  session.Initialize();
  LNDatabase db;
  ASSERT_EQ(session.CreateDatabase("shared.nsf", "", LNCreateDatabaseOptions(), &db), LNNOERROR);
  std::string mine = SaveDocument(db, "parent");
  int pipeFd[2];
  ASSERT_EQ(pipe(pipeFd), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    LNNotesSession s;
    s.Initialize();
    LNDatabase child;
    int rc = s.GetDatabase("shared.nsf", &child) || child.Open() || SubjectOf(child, mine) != "parent";
    std::string theirs = rc ? std::string(32, '0') : SaveDocument(child, "child");
    ssize_t w = write(pipeFd[1], theirs.data(), theirs.size());
    _exit(rc || w != 32 ? 1 : 0);
  }
  close(pipeFd[1]);
  char buf[33] = {};
  ASSERT_EQ(read(pipeFd[0], buf, 32), 32);
  close(pipeFd[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(SubjectOf(db, buf), "child");
}

// Delivers an endless database of documents and kills its own process once
// many of them have been read.
struct DyingSource {
  std::string pending = "<database>";
  size_t delivered = 0;
  int documents = 0;
};
uint32_t DyingRead(unsigned char* buffer, uint32_t length, void* action) {
  auto* s = static_cast<DyingSource*>(action);
  while (s->pending.size() < length) {
    char doc[160];
    std::snprintf(doc, sizeof doc, "<document><item name='N'><number>%d</number></item></document>\n", s->documents++);
    s->pending += doc;
  }
  if (s->delivered > 2 * 1024 * 1024) raise(SIGKILL);
  std::memcpy(buffer, s->pending.data(), length);
  s->pending.erase(0, length);
  s->delivered += length;
  return length;
}

TEST_F(NotesTest, AnImportKilledHalfWayLeavesTheDatabaseAsItWas) {
  auto store = NewStore("crash.nsf");
  ASSERT_EQ(Import(*store, "<database><document><noteinfo unid='000000000000000000000000000000AA'/>"
                           "<item name='A'><text>kept</text></item></document></database>"),
            NOERROR);
  auto before = ItemsOf(*store, "000000000000000000000000000000AA");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    DBHANDLE db = 0;
    DXLIMPORTHANDLE imp = 0;
    if (NSFDbOpen("crash.nsf", &db) || DXLCreateImporter(&imp)) _exit(2);
    DyingSource source;
    DXLImport(imp, DyingRead, db, &source);
    _exit(3);  // never reached: the reader kills the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;

  std::shared_ptr<notes::Store> reopened;
  ASSERT_EQ(notes::Store::Open(dataDir_ + "/crash.nsf", &reopened), NOERROR);
  EXPECT_EQ(DocumentCount(*reopened), 1u);
  EXPECT_EQ(ItemsOf(*reopened, "000000000000000000000000000000AA"), before);
  // And the database takes the next import.
  EXPECT_EQ(Import(*reopened, "<database><document><item name='B'><text>b</text></item></document></database>"),
            NOERROR);
  EXPECT_EQ(DocumentCount(*reopened), 2u);
}

TEST_F(NotesTest, ADatabaseTransactionSpansHandlesAndInnerRollbacksUndoOnlyTheirOwn) {
  LNNotesSession session;
  session.Initialize();
  LNDatabase db;
  ASSERT_EQ(session.CreateDatabase("tx.nsf", "", LNCreateDatabaseOptions(), &db), LNNOERROR);
  const std::string kept = SaveDocument(db, "before");
  {
    LNDatabaseTransaction outer;
    ASSERT_EQ(outer.Begin(db), LNNOERROR);
    const std::string inOuter = SaveDocument(db, "outer");
    // Another handle, opened meanwhile, writes into the same transaction
    // (it would wait for the write lock otherwise).
    LNDatabase other;
    ASSERT_EQ(session.GetDatabase("tx.nsf", &other), LNNOERROR);
    ASSERT_EQ(other.Open(), LNNOERROR);
    const std::string viaOther = SaveDocument(other, "other handle");
    {
      LNDatabaseTransaction inner;
      ASSERT_EQ(inner.Begin(db), LNNOERROR);
      SaveDocument(db, "inner");
      inner.Rollback();
    }
    EXPECT_EQ(SubjectOf(db, inOuter), "outer");
    EXPECT_EQ(SubjectOf(db, viaOther), "other handle");
    // Another process sees none of it before Commit.
    const std::string listed =
        CommandOutput("'" + std::string(PVL_BIN_DIR) + "/nsfdxl' list '" + dataDir_ + "/tx.nsf'");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1) << listed;
    ASSERT_EQ(outer.Commit(), LNNOERROR);
    EXPECT_EQ(SubjectOf(db, viaOther), "other handle");
  }
  // Left without Commit, everything of a transaction goes.
  std::string lost;
  {
    LNDatabaseTransaction dropped;
    ASSERT_EQ(dropped.Begin(db), LNNOERROR);
    lost = SaveDocument(db, "dropped");
  }
  EXPECT_EQ(SubjectOf(db, lost), "<none>");
  EXPECT_EQ(SubjectOf(db, kept), "before");
  std::shared_ptr<pvl::notes::Store> store;
  ASSERT_EQ(pvl::notes::Store::Open(dataDir_ + "/tx.nsf", &store), NOERROR);
  std::vector<pvl::notes::NoteRow> rows;
  ASSERT_EQ(store->ListNotes(NOTE_CLASS_DOCUMENT, 0, false, &rows), NOERROR);
  EXPECT_EQ(rows.size(), 3u);  // before, outer, other handle
}

}  // namespace
}  // namespace pvl::test
