// nsfdxl: a document made with the tool is found through the LN classes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>

#include "platform/notes/ln_classes.h"
#include "tests/platform/notes/notes_fixture.h"

namespace pvl::test {
namespace {

// Runs nsfdxl with the arguments (no shell), giving its standard output and
// error together and its exit code.
int RunTool(const std::vector<std::string>& args, std::string* out) {
  std::string tool = std::string(PVL_BIN_DIR) + "/nsfdxl";
  std::vector<char*> argv{tool.data()};
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  out->clear();
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(NotesTest, ToolMakesADocumentTheClassesFind) {
  std::string out;
  ASSERT_EQ(RunTool({"create", "tool.nsf", "Made by the tool"}, &out), 0) << out;
  std::string dxl = dir_.write("doc.dxl",
                               "<database><document form='Memo'><noteinfo unid='0123456789abcdef0123456789abcdef'/>"
                               "<item name='Subject'><text>from nsfdxl</text></item></document>"
                               "<document form='Other'><item name='X'><text>y</text></item></document></database>");
  ASSERT_EQ(RunTool({"import", "tool.nsf", dxl}, &out), 0) << out;
  ASSERT_EQ(out.size(), 66u) << out;
  EXPECT_EQ(out.substr(0, 33), "0123456789ABCDEF0123456789ABCDEF\n");
  ASSERT_EQ(RunTool({"import", dataDir_ + "/tool.nsf", dxl}, &out), 0) << out;  // absolute path, update

  ASSERT_EQ(RunTool({"list", "tool.nsf"}, &out), 0);
  EXPECT_NE(out.find("0123456789ABCDEF0123456789ABCDEF Memo\n"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);  // two plus the second import's new document

  LNNotesSession session;
  session.Initialize();
  LNDatabase db;
  ASSERT_EQ(session.GetDatabase("tool.nsf", &db), LNNOERROR);
  ASSERT_EQ(db.Open(), LNNOERROR);
  EXPECT_EQ(db.GetTitle().str(), "Made by the tool");
  LNDocument doc;
  ASSERT_EQ(db.GetDocument(LNUniversalID(LNString("0123456789ABCDEF0123456789ABCDEF")), &doc), LNNOERROR);
  ASSERT_EQ(doc.Open(), LNNOERROR);
  LNItem subject;
  ASSERT_EQ(doc.GetItem("Subject", &subject), LNNOERROR);
  LNString text;
  subject.GetValueText(&text);
  EXPECT_EQ(text.str(), "from nsfdxl");

  ASSERT_EQ(RunTool({"export", "tool.nsf", "0123456789abcdef0123456789abcdef"}, &out), 0);
  EXPECT_NE(out.find("<item name='Subject'><text>from nsfdxl</text></item>"), std::string::npos) << out;
  EXPECT_EQ(out.find("Other"), std::string::npos);
  ASSERT_EQ(RunTool({"export", "tool.nsf"}, &out), 0);
  EXPECT_NE(out.find("Other"), std::string::npos);
}

TEST_F(NotesTest, ToolReportsErrorsWithANonZeroExit) {
  std::string out;
  EXPECT_EQ(RunTool({"list", "missing.nsf"}, &out), 1);
  EXPECT_NE(out.find("File does not exist"), std::string::npos) << out;
  ASSERT_EQ(RunTool({"create", "t.nsf"}, &out), 0);
  EXPECT_EQ(RunTool({"create", "t.nsf"}, &out), 1);
  EXPECT_NE(out.find("already exists"), std::string::npos);
  std::string bad = dir_.write("bad.dxl", "<database>\n<document>\n");
  EXPECT_EQ(RunTool({"import", "t.nsf", bad}, &out), 1);
  EXPECT_NE(out.find("line 3"), std::string::npos) << out;
  EXPECT_EQ(RunTool({"export", "t.nsf", "00000000000000000000000000000001"}, &out), 1);
  EXPECT_EQ(RunTool({"frobnicate"}, &out), 2);
}

}  // namespace
}  // namespace pvl::test
