/*
 * Checks how CImportEngine and StoreLastError report errors and log lines, each test against its
 * own registry store. PrivateRegistry reads back the last error number and message stored under
 * the product key. Error and Log are called through an engine whose kit type and parsed options
 * decide the log level, whether lines are kept and whether a message box is raised.
 * MessageBoxCapture records those boxes. The last tests check a new engine's defaults and that the
 * imaging kit stays initialized until the thread's last engine is destroyed.
 */
#include "engine/import_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/imaging/kit_init.h"
#include "platform/snapshot/html_snap.h"
#include "platform/win/message_box.h"
#include "platform/win/registry_store.h"
#include "tests/support/private_registry.h"

namespace {

using pvl::test::kProductKey;

// A registry store of its own for one test, with or without the product key,
// that reads back what the engine stored.
class PrivateRegistry : public pvl::test::PrivateRegistry {
 public:
  using pvl::test::PrivateRegistry::PrivateRegistry;

  // (number, message) stored as the last error, if any.
  std::optional<std::pair<uint32_t, std::string>> LastError() const {
    HKEY key = nullptr;
    if (pvl::win::RegOpenKeyEx(HKEY_CURRENT_USER, kProductKey, KEY_READ, &key) != 0) return std::nullopt;
    auto number = pvl::win::RegGetValue(key, "LastErrorNumber");
    auto message = pvl::win::RegGetValue(key, "LastErrorMessage");
    pvl::win::RegCloseKey(key);
    // Gives nullopt when either value is missing, has the wrong type, or the number is not exactly
    // 4 bytes. Those 4 bytes are copied in host order with memcpy.
    if (!number || !message || number->type != REG_DWORD || message->type != REG_SZ || number->data.size() != 4)
      return std::nullopt;
    uint32_t n = 0;
    std::memcpy(&n, number->data.data(), 4);
    return std::make_pair(n, message->data);
  }

  bool ProductKeyExists() const {
    // Opened read-only, so checking for the key never creates it.
    HKEY key = nullptr;
    if (pvl::win::RegOpenKeyEx(HKEY_CURRENT_USER, kProductKey, KEY_READ, &key) != 0) return false;
    pvl::win::RegCloseKey(key);
    return true;
  }
};

TEST(StoreLastError, WritesOkForSuccessNumbersAndOnlyIntoAnExistingKey) {
  struct Case {
    int32_t number;
    const char* text;
    uint32_t storedNumber;
    const char* storedText;
  } cases[] = {
      {0, "", 0, "OK"},
      {999, "", 999, "OK"},
      {5, "", 5, ""},
      {3035, "ERROR 3035: gone", 3035, "ERROR 3035: gone"},
      {0, "fine", 0, "fine"},
  };
  PrivateRegistry registry(true);
  for (const Case& c : cases) {
    // Each call overwrites the previous case's values, so the read shows only this call.
    StoreLastError(c.number, c.text);
    auto stored = registry.LastError();
    ASSERT_TRUE(stored) << c.number;
    EXPECT_EQ(stored->first, c.storedNumber);
    EXPECT_EQ(stored->second, c.storedText);
  }
}

TEST(StoreLastError, MissingProductKeyIsNotCreated) {
  // false: the store has no product key, and StoreLastError must not create one.
  PrivateRegistry registry(false);
  StoreLastError(3035, "x");
  EXPECT_FALSE(registry.ProductKeyExists());
}

TEST(ImportEngineError, LogsOnceUnformattedAndStoresTheLine) {
  PrivateRegistry registry(true);
  CImportEngine engine;
  engine.SetKitType(2);  // no error box
  // The path is passed as an argument and formatted once, so its "%s" is never read as a format.
  CImportEngine::Error(&engine, 3035, "The specified input file '%s' was not found! No image has been imported.",
                       "/pics/a%sb.jpg");
  CImportEngine::Error(&engine, 0, "plain %d", 7);
  std::vector<std::string> lines;
  ASSERT_TRUE(engine.GetLogLines(lines));
  const std::string expected =
      "ERROR 3035: The specified input file '/pics/a%sb.jpg' was not found! No image has been imported.";
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], expected);  // the "%s" inside the path stays text
  EXPECT_EQ(lines[1], "plain 7");  // number 0: the message alone
  // Error also stores into the registry, so the last call, number 0 with "plain 7", is what
  // remains.
  auto stored = registry.LastError();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->first, 0u);
  EXPECT_EQ(stored->second, "plain 7");
}

TEST(ImportEngineError, ErrorBoxOnlyForAClientKitAndWithoutDisableErrorDialog) {
  PrivateRegistry registry(true);
  struct Case {
    int kitType;
    const char* options;
    size_t boxes;
  } cases[] = {
      {1, "PROCESSIMAGE:/tmp/x.jpg", 2},
      {2, "PROCESSIMAGE:/tmp/x.jpg", 0},
      {1, "DISABLEERRORDIALOG:1;PROCESSIMAGE:/tmp/x.jpg", 0},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so the box counts do not add up across cases.
    pvl::win::MessageBoxCapture capture;
    CImportEngine engine;
    engine.SetKitType(c.kitType);
    engine.ParseImportOptions(0, "", "", c.options, "", "");
    CImportEngine::Error(&engine, 3030, "failed %s", "FLIP000");
    CImportEngine::Log(&engine, 0, "a level-0 line");
    CImportEngine::Log(&engine, 2, "not an error");
    ASSERT_EQ(capture.boxes().size(), c.boxes) << c.options;
    if (c.boxes) {
      EXPECT_EQ(capture.boxes()[0], std::make_pair(std::string("Pictavel"), std::string("ERROR 3030: failed FLIP000")));
      EXPECT_EQ(capture.boxes()[1].second, "a level-0 line");
    }
  }
}

TEST(ImportEngineLog, LevelFiltersAndLogLinesCarryTheBuildFirst) {
  CImportEngine engine;
  engine.SetBuildText("Build 1.2.0.3");
  CImportEngine::Log(&engine, 5, "detail %d", 1);
  CImportEngine::Log(&engine, 2, "LoadImage OK");
  std::vector<std::string> lines;
  ASSERT_TRUE(engine.GetLogLines(lines));
  // The default level 2 drops the level-5 line, and the build line appears only once the level is
  // raised.
  EXPECT_EQ(lines, (std::vector<std::string>{"LoadImage OK"}));  // level 2: no build line, no detail

  engine.ParseImportOptions(0, "", "", "SETLOGLEVEL:5;PROCESSIMAGE:/tmp/x.jpg", "", "");
  CImportEngine::Log(&engine, 5, "detail %d", 2);
  ASSERT_TRUE(engine.GetLogLines(lines));
  // GetLogLines replaces the vector's contents: the front is the build line, not the earlier
  // "LoadImage OK". "detail 1", logged before SETLOGLEVEL, was dropped.
  EXPECT_EQ(lines.front(), "Build 1.2.0.3");
  EXPECT_EQ(lines.back(), "detail 2");
}

TEST(ImportEngineLog, DisableLogGivesNoLines) {
  CImportEngine engine;
  engine.ParseImportOptions(0, "", "", "DISABLELOG:1;PROCESSIMAGE:/tmp/x.jpg", "", "");
  CImportEngine::Log(&engine, 0, "something");
  std::vector<std::string> lines{"old"};
  // With logging disabled, GetLogLines returns false and clears the vector it is given.
  EXPECT_FALSE(engine.GetLogLines(lines));
  EXPECT_TRUE(lines.empty());
}

TEST(ImportEngine, DefaultsOfANewEngine) {
  CImportEngine engine;
  EXPECT_FALSE(engine.IsValid());
  EXPECT_EQ(engine.GetLogLevel(), 2);
  EXPECT_EQ(engine.GetLogFileName(), "QLPVL-");
  EXPECT_FALSE(engine.IsLogFileOpen());
  EXPECT_FALSE(engine.GetWorkFolder().empty());
  EXPECT_NE(engine.GetWorkFolder().back(), '/');
  EXPECT_EQ(engine.GetImportTypeName(), "JPG");
  EXPECT_EQ(engine.GetImportWidth(), 0);
  EXPECT_EQ(engine.GetRepeatCount("CANVASFORMATWITHCOLOR"), 0);
  // The snapshot component exists exactly when a browser is installed.
  EXPECT_EQ(engine.HasSnapshotComponent(), pvl::snapshot::FindSnapshotBrowser().has_value());
}

TEST(ImportEngine, OnlyTheLastEngineOfTheThreadShutsTheKitsDown) {
  {
    CImportEngine outer;
    { CImportEngine inner; }
    // The outer engine is still alive, so destroying the inner one leaves the kit initialized.
    EXPECT_TRUE(IS40_IsInitialized());
  }
  EXPECT_FALSE(IS40_IsInitialized());
}

}  // namespace
