// The library as an installer sees it: loaded with dlopen, called through
// its exported names.
#include "qltwk110.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "common/crc32.h"
#include "platform/win/registry_store.h"
#include "platform/win/version_record.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using pvl::test::TempDir;

// The library under test is loaded by path from PVL_BIN_DIR.
const std::string kLibrary = std::string(PVL_BIN_DIR) + "/libqltwk110.so";

// Each test gets a fresh temporary store folder. It is named in PICTAVEL_REGISTRY_DIR before the
// library loads, so the library's writes and the test's pvl::win registry reads meet in one place,
// and nothing carries over between tests.
class Qltwk110 : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PICTAVEL_REGISTRY_DIR", registry_.str().c_str(), 1);
    // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here, not at its
    // first call.
    handle_ = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    // On failure the handle stays null, and TearDown then skips dlclose.
    ASSERT_NE(handle_, nullptr) << ::dlerror();
  }
  void TearDown() override {
    if (handle_) ::dlclose(handle_);
  }

  template <typename F>
  F* Get(const char* name) {
    void* symbol = ::dlsym(handle_, name);
    // A missing symbol is recorded as a failure, and the null result is still returned.
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F*>(symbol);
  }

  // A REG_SZ value as stored, with its terminating NUL; "(missing)" when absent.
  static std::string Stored(HKEY hive, const std::string& subKey, const std::string& name) {
    HKEY key = nullptr;
    if (pvl::win::RegOpenKeyEx(hive, subKey, KEY_READ, &key) != 0) return "(missing)";
    auto value = pvl::win::RegGetValue(key, name);
    pvl::win::RegCloseKey(key);
    if (!value) return "(missing)";
    EXPECT_EQ(value->type, REG_SZ);
    return value->data;
  }

  static bool KeyExists(HKEY hive, const std::string& subKey) {
    HKEY key = nullptr;
    if (pvl::win::RegOpenKeyEx(hive, subKey, KEY_READ, &key) != 0) return false;
    pvl::win::RegCloseKey(key);
    return true;
  }

  TempDir registry_;
  void* handle_ = nullptr;
};

TEST_F(Qltwk110, ExportsExactlyTheEightInstallerFunctions) {
  // nm lists the dynamic symbols the library defines, and the unique_ptr closes the pipe with
  // pclose.
  std::unique_ptr<FILE, int (*)(FILE*)> nm(
      ::popen(("nm -D --defined-only " + kLibrary).c_str(), "r"), ::pclose);
  ASSERT_TRUE(nm);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, nm.get())) {
    char address[64], type[8], name[256];
    // The field widths keep sscanf within the buffers, and lines without all three fields are
    // skipped.
    if (std::sscanf(line, "%63s %7s %255s", address, type, name) == 3) exported.insert(name);
  }
  // The set must match exactly, so any extra export fails.
  EXPECT_EQ(exported, (std::set<std::string>{"CheckSpeedReader", "CreateFullAccessKey", "CreateID",
                                             "GetNotesClientKeys", "GetShortFileNameEx", "IsNotesActive",
                                             "MakeNameEx", "StopNotes"}));
}

TEST_F(Qltwk110, CarriesAVersionRecord) {
  auto record = pvl::win::ReadVersionRecord(kLibrary);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Text("OriginalFilename"), "libqltwk110.so");
  EXPECT_TRUE(record->Text("FileDescription"));
  EXPECT_NE(record->file_version, (std::array<uint16_t, 4>{}));
}

// Seconds since local midnight, 0 to 86399.
int32_t SecondsOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

TEST_F(Qltwk110, CheckSpeedReaderCountsSecondsOfTheDay) {
  auto check = Get<decltype(CheckSpeedReader)>("CheckSpeedReader");
  int32_t before = SecondsOfDay();
  // A start of 0 returns the current second of the day whatever the limit, here 5.
  int32_t seconds = check(0, 5);
  int32_t after = SecondsOfDay();
  if (after < before) GTEST_SKIP() << "ran across midnight";
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  // before - 30 stays at least 70, so it is never the special start 0.
  if (before < 100) GTEST_SKIP() << "too close to midnight for the elapsed cases";

  // 30 seconds ago: within a limit of 600 (however slowly this test runs),
  // beyond a limit of 20.
  int32_t elapsed = check(before - 30, 600);
  EXPECT_GE(elapsed, 30);
  // The upper bound allows for the seconds that passed since before was taken.
  EXPECT_LE(elapsed, 30 + (SecondsOfDay() - before));
  // An elapsed 30 seconds is beyond 20, so the call gives 0.
  EXPECT_EQ(check(before - 30, 20), 0);
  // A start "after now" (taken before midnight) gives a negative count,
  // which passes the limit.
  EXPECT_LT(check(86399, 10), 0);
}

TEST_F(Qltwk110, CreateIdIsTheCrcOfTheUpperCasedText) {
  auto id = Get<decltype(CreateID)>("CreateID");
  // "123456789" has no letters, so upper-casing leaves the standard input unchanged.
  EXPECT_EQ(id("123456789"), 0xCBF43926u);  // the standard check value
  EXPECT_EQ(id("abc"), id("ABC"));
  EXPECT_EQ(id("abc"), StandardCrc32Table().StringCrc32("ABC"));
  EXPECT_EQ(id("Program Files/Notes"), StandardCrc32Table().StringCrc32("PROGRAM FILES/NOTES"));
  // Both the empty text and null give 0.
  EXPECT_EQ(id(""), 0u);
  EXPECT_EQ(id(nullptr), 0u);
}

TEST_F(Qltwk110, MakeNameExStoresEncryptedAndDecryptedTexts) {
  auto make = Get<decltype(MakeNameEx)>("MakeNameEx");
  const char* key = "Installer key 1";
  // Hive 1 is HKEY_CURRENT_USER, anything else HKEY_LOCAL_MACHINE.
  ASSERT_EQ(make(0, "abc", key, 1, "Software\\Setup\\Names", "Cipher"), 0);
  std::string hex = Stored(HKEY_CURRENT_USER, "Software\\Setup\\Names", "Cipher");
  // 33 is the 32 hex digits plus NUL; it is the same cipher text the name cipher test expects for
  // "abc" with this key.
  EXPECT_EQ(hex, std::string("EB0609F53D34658BF82056CE7F57878A", 33));  // with its NUL
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Setup\\Names"));

  // Direction 1 with hive 2 decrypts and stores under HKEY_LOCAL_MACHINE.
  ASSERT_EQ(make(1, hex.c_str(), key, 2, "Software\\Setup\\Names", "Plain"), 0);
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, "Software\\Setup\\Names", "Plain"), std::string("abc", 4));

  // Decrypting the cipher text of an empty text gives nothing to store.
  ASSERT_EQ(make(0, "", key, 1, "Software\\Setup\\Names", "Empty"), 0);
  std::string empty = Stored(HKEY_CURRENT_USER, "Software\\Setup\\Names", "Empty");
  // Return code 1 means nothing was stored, and no value is created.
  EXPECT_EQ(make(1, empty.c_str(), key, 1, "Software\\Setup\\Names", "NotStored"), 1);
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, "Software\\Setup\\Names", "NotStored"), "(missing)");
}

TEST_F(Qltwk110, ValueFunctionsReportAStoreThatCannotBeWritten) {
  auto make = Get<decltype(MakeNameEx)>("MakeNameEx");
  auto shortName = Get<decltype(GetShortFileNameEx)>("GetShortFileNameEx");
  auto full = Get<decltype(CreateFullAccessKey)>("CreateFullAccessKey");
  auto keys = Get<decltype(GetNotesClientKeys)>("GetNotesClientKeys");
  // The store folder is a plain file: nothing can be created under it.
  std::string blocked = registry_.write("not-a-folder", "x");
  ::setenv("PICTAVEL_REGISTRY_DIR", blocked.c_str(), 1);
  // MakeNameEx and GetShortFileNameEx report a store that cannot be written as 2.
  EXPECT_EQ(make(0, "abc", "k", 1, "Software\\Setup", "Name"), 2);
  EXPECT_EQ(shortName("/opt/app", 2, "Software\\Setup", "Path"), 2);
  EXPECT_NE(full(1, "Software\\Setup"), 0);
  char buffer[16] = "untouched";
  EXPECT_EQ(keys(1, "Software\\Setup", buffer, sizeof buffer), buffer);
  // GetNotesClientKeys still returns the buffer, now holding an empty string.
  EXPECT_STREQ(buffer, "");
}

TEST_F(Qltwk110, GetNotesClientKeysJoinsSubkeyNamesWithinTheBuffer) {
  auto keys = Get<decltype(GetNotesClientKeys)>("GetNotesClientKeys");
  // Created in the order C, A, B; the result lists them as A;B;C.
  for (const char* name : {"C", "A", "B"}) {
    HKEY key = nullptr;
    ASSERT_EQ(pvl::win::RegCreateKeyEx(HKEY_LOCAL_MACHINE, std::string("Software\\Clients\\") + name, 0,
                                       KEY_ALL_ACCESS, &key),
              0);
    pvl::win::RegCloseKey(key);
  }
  HKEY empty = nullptr;
  ASSERT_EQ(pvl::win::RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\NoClients", 0, KEY_ALL_ACCESS, &empty), 0);
  pvl::win::RegCloseKey(empty);

  struct {
    int32_t hive;
    const char* subKey;
    int32_t size;
    const char* expected;
  } cases[] = {
      {2, "Software\\Clients", 64, "A;B;C"},
      {0, "software\\clients", 64, "A;B;C"},  // any hive but 1 is HKEY_LOCAL_MACHINE
      {2, "Software\\Clients", 4, "A;B"},
      {2, "Software\\Clients", 1, ""},
      {1, "Software\\Clients", 64, ""},           // not in HKEY_CURRENT_USER
      {1, "Software\\NoClients", 64, "previous"},  // no sub-keys: buffer left alone
  };
  // The size counts the terminating NUL: size 4 holds "A;B" and size 1 holds only the NUL. The
  // lower-case sub-key still matches.
  for (const auto& c : cases) {
    char buffer[80];
    std::memset(buffer, '#', sizeof buffer);
    // "previous" fills the first 9 bytes, so byte max(size, 9) must still be '#' unless the call
    // wrote past size.
    std::strcpy(buffer, "previous");
    EXPECT_EQ(keys(c.hive, c.subKey, buffer, c.size), buffer);
    EXPECT_STREQ(buffer, c.expected) << c.subKey << " size " << c.size;
    // Nothing is written beyond the size given.
    if (c.size < 9) {
      EXPECT_EQ(std::strlen(buffer), std::strlen(c.expected));
    }
    EXPECT_EQ(buffer[std::max<int32_t>(c.size, 9)], '#');
  }
  // A null buffer gives back null, and size 0 leaves the buffer as it was.
  EXPECT_EQ(keys(2, "Software\\Clients", nullptr, 10), nullptr);
  char untouched[4] = "xyz";
  EXPECT_EQ(keys(2, "Software\\Clients", untouched, 0), untouched);
  EXPECT_STREQ(untouched, "xyz");
}

TEST_F(Qltwk110, CreateFullAccessKeyOpensOrCreatesTheKey) {
  auto full = Get<decltype(CreateFullAccessKey)>("CreateFullAccessKey");
  // Hive 1 is HKEY_LOCAL_MACHINE here, anything else HKEY_CURRENT_USER.
  EXPECT_EQ(full(1, "Software\\Shared\\Data"), 0);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Shared\\Data"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Shared\\Data"));
  // Opening a key that already exists also returns 0.
  EXPECT_EQ(full(1, "Software\\Shared\\Data"), 0);  // already there
  EXPECT_EQ(full(7, "Software\\Mine"), 0);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Mine"));
}

TEST_F(Qltwk110, GetShortFileNameExStoresThePathItself) {
  auto shortName = Get<decltype(GetShortFileNameEx)>("GetShortFileNameEx");
  TempDir dir;
  std::string existing = dir.write("Long File Name.txt", "x");
  EXPECT_EQ(shortName(existing.c_str(), 1, "Software\\Setup", "Existing"), 0);
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, "Software\\Setup", "Existing"), existing + '\0');
  // The path is stored whether or not it exists. Hive 3 means HKEY_LOCAL_MACHINE, and 16 is the 15
  // characters plus NUL.
  EXPECT_EQ(shortName("/no/such/folder", 3, "Software\\Setup", "Missing"), 0);
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, "Software\\Setup", "Missing"), std::string("/no/such/folder", 16));
}

// A process whose command name is the Notes client's; the copy of sleep takes
// the name of its file.
pid_t StartFakeClient(const TempDir& dir) {
  // The process's command name comes from this file name, which the library's process search
  // matches.
  std::string program = dir.file("notes");
  std::filesystem::copy_file("/bin/sleep", program);
  // owner_all includes execute permission, which exec needs.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(program.c_str(), "notes", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until exec has given it the client's name (up to two minutes, only
  // against a hang).
  std::string comm = "/proc/" + std::to_string(pid) + "/comm";
  // Polls every 10 ms, 12000 times, about two minutes; it returns the pid even if the name never
  // shows.
  for (int i = 0; i < 12000 && pvl::test::ReadFileBytes(comm) != "notes\n"; ++i) std::this_thread::sleep_for(10ms);
  return pid;
}

TEST_F(Qltwk110, StopNotesAsksTheRunningClientToClose) {
  auto active = Get<decltype(IsNotesActive)>("IsNotesActive");
  auto stop = Get<decltype(StopNotes)>("StopNotes");
  TempDir dir;
  ::setenv("PICTAVEL_NOTES_INI", dir.write("notes.ini", "[Notes]\r\nSDI_WINDOW=1\r\n").c_str(), 1);
  pid_t client = StartFakeClient(dir);
  ASSERT_GT(client, 0);

  EXPECT_EQ(active(), 2);  // single-window mode
  dir.write("notes.ini", "[Notes]\r\nSDI_WINDOW=0\r\n");
  // Rewriting the file changes the answer at once, so it is read on each call.
  EXPECT_EQ(active(), 1);
  // StopNotes returns 1 and asks the client to close. A copy of sleep does not ignore SIGTERM, so
  // it should end by that signal.
  EXPECT_EQ(stop(), 1);

  int status = 0;
  // Up to two minutes, only against a hang.
  for (int i = 0; i < 4800 && ::waitpid(client, &status, WNOHANG) != client; ++i) std::this_thread::sleep_for(25ms);
  // If the child was never reaped, status is still 0 and not signalled; it is then killed so the
  // test leaves no process behind.
  if (!WIFSIGNALED(status)) {
    ::kill(client, SIGKILL);
    ::waitpid(client, &status, 0);
    FAIL() << "the client was not asked to close";
  }
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
