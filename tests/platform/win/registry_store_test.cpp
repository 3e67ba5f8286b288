/*
 * Tests a file-backed store that imitates the registry API. Keys and values are found without case
 * but keep the spelling they were created with, values keep their type and bytes, and handles of
 * deleted or closed keys fail with their own codes. Each test points PICTAVEL_REGISTRY_DIR at a
 * temporary folder, so the library and the pvlreg tool, run as child processes with the same
 * environment, share one store. The last test runs several shells that call pvlreg at once and
 * checks that no value is lost.
 */
#include "platform/win/registry_store.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// The process environment, passed to spawned children so they inherit PICTAVEL_REGISTRY_DIR.
extern char** environ;

namespace {

using namespace pvl::win;

// Every test works on a store of its own.
class RegistryStoreTest : public ::testing::Test {
 protected:
  // Runs before every test, so each test gets its own store in a fresh temporary folder.
  void SetUp() override { ::setenv("PICTAVEL_REGISTRY_DIR", dir_.str().c_str(), 1); }

  // Creates or opens the path with all access; a failure is recorded but the test goes on with
  // whatever handle the call left, nullptr if none.
  HKEY Create(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(root, path, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key), kRegSuccess);
    return key;
  }

  pvl::test::TempDir dir_;
};

// Runs a program with arguments (no shell); returns its exit status and output.
int RunTool(const std::vector<std::string>& args, std::string* output = nullptr) {
  // Needs PICTAVEL_REGISTRY_DIR set, as SetUp does; the output file sits in the store folder.
  std::string outFile = std::string(std::getenv("PICTAVEL_REGISTRY_DIR")) + "/out.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output, fd 1, goes to that file, emptied on each run.
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn doesn't search PATH, so args[0] must be a path to the program.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // -1 means the spawn failed; a child ended by a signal also gives -1 below.
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = pvl::test::ReadFileBytes(outFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tool sits in the binary folder that the build passes in as PVL_BIN_DIR.
const std::string kPvlreg = std::string(PVL_BIN_DIR) + "/pvlreg";

TEST_F(RegistryStoreTest, NamesMatchWithoutCaseAndKeepTheirCase) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Quenlor\\Pictavel");
  ASSERT_NE(key, nullptr);
  // The path starts with the root's long name and uses the spelling given at creation.
  EXPECT_EQ(RegKeyPath(key), "HKEY_CURRENT_USER\\Software\\Quenlor\\Pictavel");
  RegCloseKey(key);

  HKEY same = nullptr;
  // Another case finds the same key, and its path still shows the stored spelling.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\quenlor\\PICTAVEL", KEY_READ, &same), kRegSuccess);
  EXPECT_EQ(RegKeyPath(same), "HKEY_CURRENT_USER\\Software\\Quenlor\\Pictavel");

  // Creating through another spelling adds under the stored keys.
  bool created = true;
  HKEY install = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "software\\QUENLOR\\pictavel\\Install", 0,
                           KEY_ALL_ACCESS, &install, &created),
            kRegSuccess);
  // Only the last part is new, so created is true and the new key hangs under the existing
  // spellings.
  EXPECT_TRUE(created);
  EXPECT_EQ(RegKeyPath(install), "HKEY_CURRENT_USER\\Software\\Quenlor\\Pictavel\\Install");

  const char text[] = "Straße";
  // sizeof text - 1 leaves out the C string's NUL.
  ASSERT_EQ(RegSetValueEx(same, "LastErrorMessage", REG_SZ, text, sizeof text - 1), kRegSuccess);
  // A name in another case replaces the data but keeps the first spelling, as the name read back
  // shows.
  ASSERT_EQ(RegSetValueEx(same, "LASTERRORMESSAGE", REG_SZ, "x", 1), kRegSuccess);
  auto value = RegGetValue(same, "lasterrormessage");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->name, "LastErrorMessage");
  EXPECT_EQ(value->data, "x");

  // Names outside ASCII fold too.
  HKEY umlaut = Create(HKEY_CURRENT_USER, "Software\\Äpfel");
  HKEY upper = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\äPFEL", KEY_READ, &upper), kRegSuccess);
  for (HKEY k : {same, install, umlaut, upper}) RegCloseKey(k);
  // The other hive is a separate store.
  HKEY missing = nullptr;
  // Keys made under HKEY_CURRENT_USER don't exist here, and a failed open leaves the out handle
  // null.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, &missing), kRegNotFound);
  EXPECT_EQ(missing, nullptr);
}

TEST_F(RegistryStoreTest, ValuesKeepTypeAndBytesAndReportSizes) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Test");
  // These are the four bytes that pvlreg later stores for REG_DWORD 3001.
  const uint8_t dword[4] = {0xB9, 0x0B, 0, 0};
  const std::string binary("\0\1\2\xff", 4);
  ASSERT_EQ(RegSetValueEx(key, "Number", REG_DWORD, dword, 4), kRegSuccess);
  ASSERT_EQ(RegSetValueEx(key, "Blob", REG_BINARY, binary.data(), 4), kRegSuccess);
  // The empty name is the key's default value; its 8 bytes include the trailing NUL.
  ASSERT_EQ(RegSetValueEx(key, "", REG_SZ, "default\0", 8), kRegSuccess);
  // A null data pointer with size 0 stores an empty value.
  ASSERT_EQ(RegSetValueEx(key, "Empty", REG_BINARY, nullptr, 0), kRegSuccess);

  uint32_t type = 0, size = 0;
  // A null buffer asks only for type and size.
  ASSERT_EQ(RegQueryValueEx(key, "blob", &type, nullptr, &size), kRegSuccess);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 4u);
  uint8_t small[2];
  size = sizeof small;
  // A buffer that is too small gives kRegMoreData and sets size to the 4 bytes needed.
  EXPECT_EQ(RegQueryValueEx(key, "Blob", &type, small, &size), kRegMoreData);
  EXPECT_EQ(size, 4u);
  uint8_t buf[8] = {};
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueEx(key, "NUMBER", &type, buf, &size), kRegSuccess);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(buf[0], 0xB9);
  EXPECT_EQ(RegQueryValueEx(key, "Nothing", &type, buf, &size), kRegNotFound);
  auto empty = RegGetValue(key, "Empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->data, "");

  // Enumeration in name order, the default value ("") first.
  std::vector<std::string> names;
  std::string name;
  // Indexes are walked until the first non-success code; names come sorted, the default "" first.
  for (uint32_t i = 0; RegEnumValue(key, i, &name, nullptr, nullptr) == kRegSuccess; ++i) {
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"", "Blob", "Empty", "Number"}));

  EXPECT_EQ(RegDeleteValue(key, "number"), kRegSuccess);
  // A second delete finds nothing.
  EXPECT_EQ(RegDeleteValue(key, "number"), kRegNotFound);
  RegCloseKey(key);
}

TEST_F(RegistryStoreTest, KeysDeleteOnlyWithoutSubKeysUnlessWholeTree) {
  // "AB" and "A B" share the prefix A with the tree deleted below, and both must outlive it.
  for (const char* path : {"A\\B\\C", "A\\B\\D", "A\\E", "AB", "A B"}) RegCloseKey(Create(HKEY_CURRENT_USER, path));
  HKEY a = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "a", KEY_READ, &a), kRegSuccess);
  RegSetValueEx(a, "v", REG_SZ, "1", 1);

  std::vector<std::string> children;
  std::string child;
  // Only A's direct children, B and E, are listed, not B's own C and D.
  for (uint32_t i = 0; RegEnumKey(a, i, &child) == kRegSuccess; ++i) children.push_back(child);
  EXPECT_EQ(children, (std::vector<std::string>{"B", "E"}));
  EXPECT_EQ(RegEnumKey(a, 2, &child), kRegNoMoreItems);

  // A key with subkeys can't be removed this way; the leaf C can, even through a path relative to
  // an open handle.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "A\\B"), kRegAccessDenied);
  EXPECT_EQ(RegDeleteKey(a, "B\\C"), kRegSuccess);
  EXPECT_EQ(RegDeleteKey(a, "B\\C"), kRegNotFound);
  // RegDeleteTree removes A with all its subkeys and values.
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "A"), kRegSuccess);

  // A handle of a deleted key fails; its siblings with similar names stay.
  EXPECT_EQ(RegSetValueEx(a, "v", REG_SZ, "2", 1), kRegKeyDeleted);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A\\B\\D", KEY_READ, &k), kRegNotFound);
  // Creating A again gives a new empty key; the value v set before the deletion doesn't return.
  RegCloseKey(Create(HKEY_CURRENT_USER, "A"));  // recreated: no old values come back
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A", KEY_READ, &k), kRegSuccess);
  EXPECT_FALSE(RegGetValue(k, "v"));
  RegCloseKey(k);
  for (const char* path : {"AB", "A B"}) {
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, &k), kRegSuccess) << path;
    RegCloseKey(k);
  }
  // The empty path would name the root itself, which is refused.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), kRegAccessDenied);

  EXPECT_EQ(RegCloseKey(a), kRegSuccess);
  // Closing twice and then using the closed handle both give kRegInvalidHandle.
  EXPECT_EQ(RegCloseKey(a), kRegInvalidHandle);
  EXPECT_EQ(RegSetValueEx(a, "v", REG_SZ, "2", 1), kRegInvalidHandle);
}

TEST_F(RegistryStoreTest, ToolAndLibrarySeeEachOthersValues) {
  std::string out;
  // pvlreg takes both HKCU and the long root name; "add" with only a path creates the key.
  ASSERT_EQ(RunTool({kPvlreg, "add", "HKCU\\Software\\Quenlor\\Pictavel"}), 0);
  ASSERT_EQ(RunTool({kPvlreg, "add", "HKCU\\Software\\Quenlor\\Pictavel", "LastErrorNumber", "REG_DWORD",
                 "3001"}),
            0);
  ASSERT_EQ(RunTool({kPvlreg, "add", "HKEY_CURRENT_USER\\Software\\Quenlor\\Pictavel", "Text", "REG_SZ",
                 "a b"}),
            0);
  // In the tool's argument a backslash-zero separates the strings; the stored data ends each with
  // a NUL and adds a final NUL.
  ASSERT_EQ(RunTool({kPvlreg, "add", "HKCU\\Software\\Quenlor\\Pictavel", "List", "REG_MULTI_SZ",
                 "x\\0y"}),
            0);
  // REG_BINARY takes hex digits in either case, two per byte.
  ASSERT_EQ(RunTool({kPvlreg, "add", "HKCU\\Software\\Quenlor\\Pictavel", "Bytes", "REG_BINARY", "0aFF"}), 0);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\quenlor\\pictavel", KEY_READ, &key), kRegSuccess);
  EXPECT_EQ(RegGetValue(key, "LastErrorNumber")->data, std::string("\xb9\x0b\0\0", 4));
  // A REG_SZ from the tool is stored with its terminating NUL.
  EXPECT_EQ(RegGetValue(key, "Text")->data, std::string("a b\0", 4));
  EXPECT_EQ(RegGetValue(key, "List")->data, std::string("x\0y\0\0", 5));
  EXPECT_EQ(RegGetValue(key, "Bytes")->data, "\x0a\xff");
  ASSERT_EQ(RegSetValueEx(key, "FromLibrary", REG_SZ, "lib", 3), kRegSuccess);
  RegCloseKey(key);

  // query prints the key path, then one line per value in name order, with DWORDs in hex and
  // binary as upper-case hex.
  ASSERT_EQ(RunTool({kPvlreg, "query", "HKCU\\Software\\Quenlor\\Pictavel"}, &out), 0);
  EXPECT_EQ(out,
            "HKEY_CURRENT_USER\\Software\\Quenlor\\Pictavel\n"
            "    Bytes    REG_BINARY    0AFF\n"
            "    FromLibrary    REG_SZ    lib\n"
            "    LastErrorNumber    REG_DWORD    0xbb9\n"
            "    List    REG_MULTI_SZ    x\\0y\n"
            "    Text    REG_SZ    a b\n");

  // Exit 1 means not found; exit 2 means a rejected argument: one past the largest 32-bit value, a
  // byte that isn't hex, or a root the tool doesn't take.
  EXPECT_EQ(RunTool({kPvlreg, "query", "HKCU\\Software\\Quenlor\\Pictavel", "nothing"}), 1);
  EXPECT_EQ(RunTool({kPvlreg, "add", "HKCU\\X", "N", "REG_DWORD", "4294967296"}), 2);
  EXPECT_EQ(RunTool({kPvlreg, "add", "HKCU\\X", "N", "REG_BINARY", "0G"}), 2);
  EXPECT_EQ(RunTool({kPvlreg, "add", "HKEY_CLASSES_ROOT\\X"}), 2);
  EXPECT_EQ(RunTool({kPvlreg, "delete", "HKCU\\Software\\Quenlor\\Pictavel", "Text"}), 0);
  // Deleting a key through the tool also takes its subkeys, as the query that follows finds
  // nothing.
  EXPECT_EQ(RunTool({kPvlreg, "delete", "HKCU\\Software"}), 0);
  EXPECT_EQ(RunTool({kPvlreg, "query", "HKCU\\Software"}), 1);
}

// Several processes write the same hive at once; every value arrives.
TEST_F(RegistryStoreTest, ConcurrentWriterProcessesLoseNothing) {
  // Five shells each add 30 DWORD values under distinct names and overwrite the shared Last value
  // after each one.
  constexpr int kWriters = 5, kValues = 30;
  // $0 is the pvlreg path and $1 the writer's number, both passed after the script.
  std::string script =
      "for i in $(seq 1 " + std::to_string(kValues) + "); do \"$0\" add 'HKCU\\Software\\Shared' " +
      "\"W$1-$i\" REG_DWORD $i || exit 1; \"$0\" add 'HKCU\\Software\\Shared' Last REG_SZ \"$1-$i\" " +
      "|| exit 1; done";
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    std::string id = std::to_string(w);
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), kPvlreg.c_str(), id.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Shared", KEY_READ, &key), kRegSuccess);
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 1; i <= kValues; ++i) {
      auto v = RegGetValue(key, "W" + std::to_string(w) + "-" + std::to_string(i));
      ASSERT_TRUE(v) << w << "-" << i;
      // DWORDs are stored low byte first, so for i up to 30 the first byte alone equals i.
      EXPECT_EQ(static_cast<unsigned char>(v->data[0]), i);
    }
  }
  // The value every writer overwrote holds one writer's whole text.
  std::string last = RegGetValue(key, "Last")->data;
  // Last must contain "-30" followed by its NUL, meaning some writer's final text was stored whole
  // and not mixed with another's.
  EXPECT_NE(last.find("-" + std::to_string(kValues) + std::string(1, '\0')), std::string::npos) << last;
  RegCloseKey(key);
}

}  // namespace
