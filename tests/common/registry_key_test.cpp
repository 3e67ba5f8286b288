/*
 * Tests CRegistryKey and the free registry functions against a store that the fixture places in a
 * fresh temporary directory. Each test writes or reads through CRegistryKey, then checks the
 * stored value directly with the Reg* calls, so both the typed access and the raw stored bytes are
 * verified. Cases cover text and number values, binary records, serialized objects, section paths,
 * value paths, the hive fall-back of ReadRegistryValue and recursive tree deletion.
 */
#include "common/registry_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/temp_dir.h"

namespace {

using namespace pvl::win;

class RegistryKeyTest : public ::testing::Test {
 protected:
  // The variable is set before any key is created, so every key of the test lands in this test's
  // own directory; the application key is made here because OpenSubKey does not create it.
  void SetUp() override {
    ::setenv("PICTAVEL_REGISTRY_DIR", dir_.str().c_str(), 1);
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Quenlor\\Pictavel", 0, KEY_ALL_ACCESS, &key);
    RegCloseKey(key);
  }
  // Reads a value through the raw calls and returns distinct marker texts, so a missing key and a
  // missing value fail a comparison differently.
  static std::string Raw(HKEY root, const std::string& sub, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, sub, KEY_READ, &key)) return "<no key>";
    auto v = RegGetValue(key, name);
    RegCloseKey(key);
    return v ? v->data : "<no value>";
  }
  pvl::test::TempDir dir_;
};

TEST_F(RegistryKeyTest, TextAndNumberValuesWithTypeChecks) {
  CRegistryKey key(HKEY_CURRENT_USER);
  ASSERT_TRUE(key.OpenSubKey("Software\\Quenlor\\Pictavel"));
  ASSERT_TRUE(key.WriteString("LastErrorMessage", "OK"));
  ASSERT_TRUE(key.WriteDword("LastErrorNumber", 3035));
  EXPECT_EQ(Raw(HKEY_CURRENT_USER, "Software\\Quenlor\\Pictavel", "LastErrorMessage"), "OK");

  std::string text = "unchanged";
  uint32_t number = 7;
  // Value names match regardless of case.
  EXPECT_TRUE(key.ReadString("lasterrormessage", text));
  EXPECT_EQ(text, "OK");
  EXPECT_TRUE(key.ReadDword("LastErrorNumber", number));
  EXPECT_EQ(number, 3035u);

  // Wrong types are refused and leave the out value alone.
  text = "unchanged";
  number = 7;
  EXPECT_FALSE(key.ReadString("LastErrorNumber", text));
  EXPECT_EQ(text, "unchanged");
  EXPECT_FALSE(key.ReadDword("LastErrorMessage", number));
  EXPECT_EQ(number, 7u);
  EXPECT_FALSE(key.ReadString("Missing", text));
  EXPECT_TRUE(key.ValueExists("LASTERRORNUMBER"));
  EXPECT_FALSE(key.ValueExists("Missing"));

  // A text stored with its terminating zero (as other writers do) reads the same.
  HKEY raw = nullptr;
  RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Quenlor\\Pictavel", KEY_ALL_ACCESS, &raw);
  RegSetValueEx(raw, "WithZero", REG_SZ, "OK\0", 3);
  RegCloseKey(raw);
  EXPECT_TRUE(key.ReadString("WithZero", text));
  EXPECT_EQ(text, "OK");

  EXPECT_TRUE(key.DeleteValue("WithZero"));
  EXPECT_FALSE(key.ValueExists("WithZero"));
  key.Close();
  // After Close the object holds no key, so writes fail.
  EXPECT_FALSE(key.WriteString("After", "close"));
}

TEST_F(RegistryKeyTest, MissingKeyLeavesNoUsableKey) {
  CRegistryKey key(HKEY_CURRENT_USER);
  // OpenSubKey does not create the missing key.
  EXPECT_FALSE(key.OpenSubKey("Software\\Nobody"));
  EXPECT_FALSE(key.WriteString("x", "y"));
  key.Close();
}

struct Settings : pvl::Serializable {
  int32_t count = 0;
  std::string title;
  double ratio = 0;
  // Loading must read the fields in the same order that storing wrote them, because the record
  // carries no field names.
  void Serialize(pvl::ByteArchive& ar) override {
    if (ar.IsStoring()) {
      ar << count << title << ratio;
    } else {
      ar >> count >> title >> ratio;
    }
  }
};

TEST_F(RegistryKeyTest, BinaryRecordsRoundTripInTheirLayout) {
  CRegistryKey key(HKEY_CURRENT_USER);
  ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, "Software\\Quenlor\\Pictavel"));
  // Ten 32-bit fields stored little-endian give 40 bytes: 1 and 3, then the points -1, -2 and 10,
  // 20, then the rectangle, so bytes 8 to 11 hold -1; the rectangle alone is 16 bytes.
  WINDOWPLACEMENT wp{1, 3, {-1, -2}, {10, 20}, {100, 200, 300, 400}};
  RECT rect{1, 2, 3, 4};
  ASSERT_TRUE(key.WriteWindowPlacement("Placement", wp));
  ASSERT_TRUE(key.WriteWindowRect("Rect", rect));
  std::string bytes = Raw(HKEY_CURRENT_USER, "Software\\Quenlor\\Pictavel", "Placement");
  ASSERT_EQ(bytes.size(), 40u);
  EXPECT_EQ(bytes.substr(8, 4), "\xff\xff\xff\xff");
  EXPECT_EQ(Raw(HKEY_CURRENT_USER, "Software\\Quenlor\\Pictavel", "Rect"),
            std::string("\1\0\0\0\2\0\0\0\3\0\0\0\4\0\0\0", 16));

  WINDOWPLACEMENT wp2;
  RECT rect2;
  ASSERT_TRUE(key.ReadWindowPlacement("Placement", wp2));
  EXPECT_EQ(wp2, wp);
  ASSERT_TRUE(key.ReadWindowRect("Rect", rect2));
  EXPECT_EQ(rect2, rect);
  EXPECT_FALSE(key.ReadWindowRect("Placement", rect2));  // too long for a rectangle
  EXPECT_FALSE(key.ReadWindowPlacement("Rect", wp2));    // too short for a placement
  key.WriteString("Text", "abc");
  EXPECT_FALSE(key.ReadWindowRect("Text", rect2));

  Settings s;
  s.count = 42;
  s.title = "Pictavel";
  s.ratio = 1.5;
  ASSERT_TRUE(key.WriteObject("Settings", s));
  Settings back;
  ASSERT_TRUE(key.ReadObject("Settings", back));
  EXPECT_EQ(back.count, 42);
  EXPECT_EQ(back.title, "Pictavel");
  EXPECT_EQ(back.ratio, 1.5);
  EXPECT_FALSE(key.ReadObject("Rect", back));  // too short: the object's load runs dry
}

TEST_F(RegistryKeyTest, SectionsDefaultsAndValuePaths) {
  // With a company set, the section path is SOFTWARE, company, application and section joined by
  // backslashes; an empty company leaves the bare section name.
  CRegistryKey key("Quenlor", "Pictavel", HKEY_CURRENT_USER);
  EXPECT_EQ(key.GetSectionPath("Main"), "SOFTWARE\\Quenlor\\Pictavel\\Main");
  key.SetCompany("");
  EXPECT_EQ(key.GetSectionPath("Main"), "Main");
  key.SetCompany("Quenlor");

  // The section key must exist for a write.
  EXPECT_FALSE(key.WriteSectionString("Main", "Name", "x"));
  EXPECT_EQ(key.ReadSectionString("Main", "Name", "def"), "def");
  HKEY made = nullptr;
  // The key is created with different letter case than the section path, and the section write
  // still finds it, so key paths match regardless of case.
  RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Quenlor\\Pictavel\\Main", 0, KEY_ALL_ACCESS, &made);
  RegCloseKey(made);
  EXPECT_TRUE(key.WriteSectionString("Main", "Name", "x"));
  EXPECT_TRUE(key.WriteSectionDword("Main", "Count", 9));
  EXPECT_EQ(key.ReadSectionString("Main", "Name", "def"), "x");
  EXPECT_EQ(key.ReadSectionDword("Main", "Count", 1), 9u);
  // A text value read as a number gives the default.
  EXPECT_EQ(key.ReadSectionDword("Main", "Name", 1), 1u);

  CRegistryKey reader(HKEY_CURRENT_USER);
  std::string text = "old";
  uint32_t n = 0;
  // The key opens, so the call succeeds and fills in the default for the missing value.
  EXPECT_TRUE(reader.ReadStringOrDefault("Software\\Quenlor\\Pictavel\\Main", "Missing", text, "def"));
  EXPECT_EQ(text, "def");
  CRegistryKey reader2(HKEY_CURRENT_USER);
  // A missing key makes the call fail without writing the default 5 into n.
  EXPECT_FALSE(reader2.ReadDwordOrDefault("Software\\None", "Count", n, 5, HKEY_LOCAL_MACHINE));
  EXPECT_EQ(n, 0u);

  std::string keyPart, name;
  CRegistryKey::SplitValuePath("A\\B\\Value", keyPart, name);
  EXPECT_EQ(keyPart, "A\\B");
  EXPECT_EQ(name, "Value");

  CRegistryKey paths(HKEY_CURRENT_USER);
  ASSERT_TRUE(paths.Open(HKEY_CURRENT_USER, "Software\\Quenlor"));
  EXPECT_EQ(paths.ReadStringByPath("Pictavel\\Main\\Name", "def"), "x");
  EXPECT_EQ(paths.ReadDwordByPath("Pictavel\\Main\\Count", 0), 9u);
  EXPECT_EQ(paths.ReadStringByPath("Pictavel\\Main\\Nothing", "def"), "def");
  // With the create flag false a missing subkey makes the write fail; with true the New subkey is
  // created first.
  EXPECT_FALSE(paths.WriteStringByPath("Pictavel\\New\\Value", "v", false));
  EXPECT_TRUE(paths.WriteStringByPath("Pictavel\\New\\Value", "v", true));
  EXPECT_TRUE(paths.WriteDwordByPath("Pictavel\\Main\\Count", 10, false));
  EXPECT_EQ(Raw(HKEY_CURRENT_USER, "Software\\Quenlor\\Pictavel\\New", "Value"), "v");
  EXPECT_EQ(paths.ReadDwordByPath("Pictavel\\Main\\Count", 0), 10u);
  // The name comes back as written in the path, not as stored.
  EXPECT_TRUE(paths.ValuePathExists("Pictavel\\New\\VALUE", name));
  EXPECT_EQ(name, "VALUE");
}

TEST_F(RegistryKeyTest, FreeFunctionsReadWriteAndDeleteTrees) {
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  int32_t hive = 0;
  // The result 12 counts the eleven characters plus the terminating zero stored with them; hive
  // number 2 writes under HKEY_LOCAL_MACHINE, as the raw check shows.
  EXPECT_EQ(WriteRegistryString(2, 0, "Software\\Gs", "Path", "/usr/bin/gs", 11), 12);
  EXPECT_EQ(WriteRegistryString(3, 0, "Software\\Gs", "Path", "/x", 2), 2);
  EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, "Software\\Gs", "Path"), std::string("/usr/bin/gs\0", 12));

  // Falls back to HKEY_LOCAL_MACHINE when the key is missing in HKEY_CURRENT_USER.
  EXPECT_EQ(ReadRegistryValue("Software\\Gs", "Path", buf, sizeof buf, &hive), 12);
  // hive receives the number of the hive where the value was found.
  EXPECT_EQ(hive, 2);
  EXPECT_STREQ(buf, "/usr/bin/gs");

  // Key present in HKEY_CURRENT_USER without the value: no fall-back.
  EXPECT_EQ(WriteRegistryString(1, 0, "Software\\Gs", "Other", "u", 1), 2);
  hive = 0;
  std::memset(buf, 'x', sizeof buf);
  // The key in HKEY_CURRENT_USER hides the value under HKEY_LOCAL_MACHINE, so the read fails, and
  // only the first four bytes of the buffer are cleared.
  EXPECT_EQ(ReadRegistryValue("Software\\Gs", "Path", buf, sizeof buf, &hive), -1);
  EXPECT_EQ(std::string(buf, 5), std::string("\0\0\0\0x", 5));
  hive = 2;
  EXPECT_EQ(ReadRegistryValue("Software\\Gs", "Path", buf, 4, &hive), -1);  // too small
  char tiny[2] = {'a', 'b'};
  hive = 1;
  // Two bytes exactly hold u and its zero, so the read succeeds.
  EXPECT_EQ(ReadRegistryValue("Software\\Gs", "Other", tiny, 2, &hive), 2);
  EXPECT_EQ(std::string(tiny, 2), std::string("u\0", 2));

  HKEY k = nullptr;
  for (const char* p : {"Software\\Tree\\A\\B", "Software\\Tree\\A\\C", "Software\\Tree\\D"}) {
    RegCreateKeyEx(HKEY_CURRENT_USER, p, 0, KEY_ALL_ACCESS, &k);
    RegSetValueEx(k, "v", REG_SZ, "1", 1);
    RegCloseKey(k);
  }
  CRegistryKey key(HKEY_CURRENT_USER);
  // DeleteKey refuses a key that still has subkeys, while DeleteRegistryTree removes the key with
  // everything under it and returns kRegNotFound once it is gone.
  EXPECT_FALSE(key.DeleteKey(HKEY_CURRENT_USER, "Software\\Tree"));
  EXPECT_EQ(DeleteRegistryTree(HKEY_CURRENT_USER, "Software\\Tree"), 0);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Tree", KEY_READ, &k), kRegNotFound);
  EXPECT_EQ(DeleteRegistryTree(HKEY_CURRENT_USER, "Software\\Tree"), kRegNotFound);
}

}  // namespace
