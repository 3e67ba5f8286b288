/*
 * Exercises CIniFile, which reads and writes the one settings file named at construction. Typed
 * getters and setters sit on top of string values: integers in several bases, booleans, doubles,
 * characters, lists, hex blocks, and points and rectangles stored as hex. Enumeration, copying,
 * moving and deleting of sections and keys are covered too. Each test writes through the object,
 * then reads back with GetString to see the exact stored text, or with the typed getter to check
 * parsing. Section names match regardless of case.
 */
#include "common/ini_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using pvl::test::ReadFileBytes;
using pvl::test::TempDir;

class IniFileTest : public ::testing::Test {
 protected:
  // ini_ is built from dir_, which works only because dir_ is declared first; members are
  // initialised in declaration order.
  IniFileTest() : ini_(dir_.file("t.ini").c_str()) {}
  TempDir dir_;
  CIniFile ini_;
};

TEST_F(IniFileTest, IntegersInEveryBase) {
  struct Write {
    int32_t value;
    int base;
    const char* text;
  };
  // In base 16, negative values are written as their 32-bit two's complement, so -1 becomes
  // "FFFFFFFF" and still reads back as -1; base 10 keeps the sign. Base 7 produces decimal text,
  // so 12 is stored as "12".
  for (const Write& w : {Write{255, 16, "FF"}, Write{255, 2, "11111111"}, Write{0, 2, "0"},
                         Write{-1, 10, "-1"}, Write{8, 8, "10"}, Write{-1, 16, "FFFFFFFF"},
                         Write{12, 7, "12"}}) {
    ASSERT_TRUE(ini_.WriteInt("N", "v", w.value, w.base));
    EXPECT_EQ(ini_.GetString("N", "v"), w.text) << w.value << " base " << w.base;
    EXPECT_EQ(ini_.GetInt("N", "v", 99, w.base), w.value);
  }
  // An unsigned value above INT32_MAX keeps all 32 bits in its decimal text.
  ini_.WriteUInt("N", "u", 4294967295u, 10);
  EXPECT_EQ(ini_.GetString("N", "u"), "4294967295");
  EXPECT_EQ(ini_.GetUInt("N", "u", 0), 4294967295u);

  struct Read {
    const char* text;
    int base;
    int32_t expected;
  };
  // Parsing stops at the first character invalid for the base: "1F" in base 10 gives 1, and "102"
  // in base 2 gives 2. A "0x" prefix is accepted in base 16 and leading blanks are skipped. Text
  // with no digits gives 0, not the default, and the overflowing "99999999999" gives -1.
  for (const Read& r : {Read{"1F", 16, 31}, Read{"1F", 10, 1}, Read{"0x1f", 16, 31},
                        Read{"  -5", 10, -5}, Read{"abc", 10, 0}, Read{"99999999999", 10, -1},
                        Read{"102", 2, 2}}) {
    ini_.WriteString("N", "r", r.text);
    EXPECT_EQ(ini_.GetInt("N", "r", 7, r.base), r.expected) << r.text;
  }
  // Only an empty or missing value returns the default 7.
  ini_.WriteString("N", "empty", "");
  EXPECT_EQ(ini_.GetInt("N", "empty", 7), 7);
  EXPECT_EQ(ini_.GetInt("N", "missing", 7), 7);

  // IncrementInt reads in the given base, adds, and writes back in that base, so 0xF0 plus 0x0F is
  // stored as "FF". A missing key counts as 0, so adding 3 to "new" gives 3.
  ini_.WriteInt("N", "c", 0xF0, 16);
  ASSERT_TRUE(ini_.IncrementInt("N", "c", 0x0F, 16));
  EXPECT_EQ(ini_.GetString("N", "c"), "FF");
  ASSERT_TRUE(ini_.IncrementUInt("N", "new", 3));
  EXPECT_EQ(ini_.GetUInt("N", "new", 0), 3u);
}

TEST_F(IniFileTest, BooleansDoublesAndCharacters) {
  // Words are matched regardless of case and nonzero numbers are true. Unrecognised text such as
  // "abc" reads as false, not as the default true.
  for (const char* yes : {"Yes", "TRUE", "2"}) {
    ini_.WriteString("B", "v", yes);
    EXPECT_TRUE(ini_.GetBool("B", "v", false)) << yes;
  }
  for (const char* no : {"no", "0", "abc"}) {
    ini_.WriteString("B", "v", no);
    EXPECT_FALSE(ini_.GetBool("B", "v", true)) << no;
  }
  EXPECT_TRUE(ini_.GetBool("B", "missing", true));
  // WriteBool stores "1" or "0". ToggleBool treats a missing key as false, so the first toggle of
  // "fresh" writes true.
  ini_.WriteBool("B", "flag", true);
  EXPECT_EQ(ini_.GetString("B", "flag"), "1");
  ini_.ToggleBool("B", "flag");
  EXPECT_EQ(ini_.GetString("B", "flag"), "0");
  ini_.ToggleBool("B", "fresh");
  EXPECT_TRUE(ini_.GetBool("B", "fresh", false));

  // A precision of 0 falls back to six decimals, so 2.5 becomes "2.500000". IncrementDouble
  // rewrites the sum with the precision it is given: 2.5 plus 0.25 gives "2.75".
  ini_.WriteDouble("D", "p2", 2.5, 2);
  EXPECT_EQ(ini_.GetString("D", "p2"), "2.50");
  ini_.WriteDouble("D", "p0", 2.5, 0);
  EXPECT_EQ(ini_.GetString("D", "p0"), "2.500000");
  EXPECT_DOUBLE_EQ(ini_.GetDouble("D", "p2", 0), 2.5);
  ini_.IncrementDouble("D", "p2", 0.25, 2);
  EXPECT_EQ(ini_.GetString("D", "p2"), "2.75");
  EXPECT_DOUBLE_EQ(ini_.GetDouble("D", "missing", 1.5), 1.5);

  ini_.WriteChar("C", "c", 'Q');
  EXPECT_EQ(ini_.GetChar("C", "c", 'x'), 'Q');
  EXPECT_EQ(ini_.GetChar("C", "missing", 'x'), 'x');
}

TEST_F(IniFileTest, StringsOfAnyLengthAndBufferForms) {
  // A 2000-character value round-trips whole, and AppendString makes it 2001. A null append text
  // fails, while WriteString with a null value still creates the key.
  std::string big(2000, 'v');
  ASSERT_TRUE(ini_.WriteString("S", "big", big.c_str()));
  EXPECT_EQ(ini_.GetString("S", "big"), big);
  ASSERT_TRUE(ini_.AppendString("S", "big", "!"));
  EXPECT_EQ(ini_.GetString("S", "big").size(), 2001u);
  EXPECT_FALSE(ini_.AppendString("S", "big", nullptr));
  ASSERT_TRUE(ini_.WriteString("S", "null", nullptr));
  EXPECT_TRUE(ini_.KeyExists("S", "null"));
  EXPECT_FALSE(ini_.KeyExists("S", "none"));

  // The buffer form copies at most size minus 1 characters and returns the count copied, so six
  // bytes hold five 'v's plus the NUL. For a missing key it copies the default "dflt" and returns
  // 4.
  char buf[6];
  EXPECT_EQ(ini_.GetString("S", "big", buf, sizeof buf), 5u);
  EXPECT_EQ(std::string(buf), "vvvvv");  // always ended by a NUL
  EXPECT_EQ(ini_.GetString("S", "missing", buf, sizeof buf, "dflt"), 4u);
  EXPECT_EQ(std::string(buf), "dflt");

  // Null names touch nothing.
  EXPECT_FALSE(ini_.WriteString(nullptr, "k", "v"));
  EXPECT_FALSE(ini_.WriteString("S", nullptr, "v"));
  EXPECT_EQ(ini_.GetString(nullptr, "k", "def"), "def");
  EXPECT_EQ(ini_.GetInt("S", nullptr, 5), 5);

  char path[8];
  // GetPath returns the full path length both with a null buffer and with a buffer too short for
  // the path. A default-constructed CIniFile has no path, and writes to it fail.
  EXPECT_EQ(ini_.GetPath(nullptr, 0), dir_.file("t.ini").size());
  EXPECT_EQ(ini_.GetPath(path, sizeof path), dir_.file("t.ini").size());
  CIniFile none;
  EXPECT_EQ(none.GetPath(), "");
  EXPECT_FALSE(none.WriteString("S", "k", "v"));
}

TEST_F(IniFileTest, ListsAndHexBlocks) {
  // ReadList splits on commas, trims each item, drops empty items, and writes a list ended by two
  // NULs. " a , b ,, c " becomes "a\0b\0c\0\0", 7 bytes, which is also what the call with a null
  // buffer returns.
  ini_.WriteString("L", "v", " a , b ,, c ");
  char buf[32];
  uint32_t n = ini_.ReadList("L", "v", buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), std::string("a\0b\0c\0\0", 7));
  EXPECT_EQ(ini_.ReadList("L", "v", nullptr, 0), 7u);
  // An empty separator leaves the value unsplit, so it comes back as one item.
  n = ini_.ReadList("L", "v", buf, sizeof buf, "", false);  // the value itself is trimmed
  EXPECT_EQ(std::string(buf, n), std::string("a , b ,, c\0\0", 12));
  // Surrounding quotes are removed. With trimming off, the items keep their spaces: " a " and "b
  // ".
  ini_.WriteString("L", "raw", "\" a ,b \"");
  n = ini_.ReadList("L", "raw", buf, sizeof buf, ",", false);
  EXPECT_EQ(std::string(buf, n), std::string(" a \0b \0\0", 8));
  n = ini_.ReadList("L", "v", buf, 5);  // cut to the room left
  // Five bytes leave room for only "a" and "b" before the closing NUL, so "c" is dropped.
  EXPECT_EQ(std::string(buf, n), std::string("a\0b\0\0", 5));

  std::vector<std::string> items;
  ini_.ReadList("L", "v", items);
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b", "c"}));
  // WriteList joins at most the given count of items, so 2 of 3 gives "x;y". An empty separator
  // falls back to ",".
  ASSERT_TRUE(ini_.WriteList("L", "w", {"x", "y", "z"}, 2, ";"));
  EXPECT_EQ(ini_.GetString("L", "w"), "x;y");
  ASSERT_TRUE(ini_.WriteList("L", "w", {"x", "y"}, 5, ""));
  EXPECT_EQ(ini_.GetString("L", "w"), "x,y");

  const unsigned char data[] = {0x0A, 0x0B, 0x0C};
  // Each byte is written as two uppercase hex digits. ReadHexBlock's last argument skips that many
  // bytes: offset 1 yields 0B 0C for a count of 2, and offset 3 yields 0. A null buffer only
  // measures the result.
  ASSERT_TRUE(ini_.WriteHexBlock("H", "v", data, 3));
  EXPECT_EQ(ini_.GetString("H", "v"), "0A0B0C");
  unsigned char out[5] = {};
  EXPECT_EQ(ini_.ReadHexBlock("H", "v", out, 5, 1), 2u);
  EXPECT_EQ(out[0], 0x0B);
  EXPECT_EQ(out[1], 0x0C);
  EXPECT_EQ(ini_.ReadHexBlock("H", "v", nullptr, 0, 1), 2u);
  EXPECT_EQ(ini_.ReadHexBlock("H", "v", out, 5, 3), 0u);
  ASSERT_TRUE(ini_.AppendHexBlock("H", "v", data, 1));
  EXPECT_EQ(ini_.GetString("H", "v"), "0A0B0C0A");
  ini_.WriteString("H", "bad", "0A0G");
  // A non-hex digit such as 'G' makes the whole read return 0.
  EXPECT_EQ(ini_.ReadHexBlock("H", "bad", out, 5), 0u);

  // Points and rectangles are stored as hex of their bytes in memory, four per coordinate, so {-1,
  // 2} becomes "FFFFFFFF02000000". Reading a rectangle from a point's 8 bytes returns the default.
  ASSERT_TRUE(ini_.WritePointValue("H", "pt", POINT{-1, 2}));
  EXPECT_EQ(ini_.GetString("H", "pt"), "FFFFFFFF02000000");
  EXPECT_EQ(ini_.ReadPointValue("H", "pt", POINT{}), (POINT{-1, 2}));
  ASSERT_TRUE(ini_.WriteRectValue("H", "rc", RECT{1, 2, 3, 4}));
  EXPECT_EQ(ini_.ReadRectValue("H", "rc", RECT{}), (RECT{1, 2, 3, 4}));
  EXPECT_EQ(ini_.ReadRectValue("H", "pt", RECT{9, 9, 9, 9}), (RECT{9, 9, 9, 9}));
}

TEST_F(IniFileTest, SectionsAndKeysListedCopiedMovedDeleted) {
  // The file is written directly with CRLF lines. Keys are trimmed, so " b = 2" becomes b=2. A
  // line with no "=" and a line with an empty key are listed as lines but not as key names.
  dir_.write("t.ini", "[One]\r\na=1\r\n b = 2\r\nnovalue\r\n=x\r\n[Two]\r\nc=3\r\n");
  std::vector<std::string> names;
  ini_.GetSectionNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"One", "Two"}));
  ini_.GetKeyNames("one", names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  ini_.GetSectionLines("One", names);
  EXPECT_EQ(names, (std::vector<std::string>{"a=1", "b=2", "novalue", "=x"}));
  EXPECT_EQ(ini_.GetSectionNames(nullptr, 0), 10u);
  char buf[64];
  uint32_t n = ini_.GetKeyNames("One", buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), std::string("a\0b\0\0", 5));
  EXPECT_EQ(ini_.GetSectionLines("One", nullptr, 0), 21u);

  EXPECT_TRUE(ini_.SectionExists("ONE"));
  EXPECT_FALSE(ini_.SectionExists("Three"));
  // CopySection fails when source and destination are the same name in any case, or when the
  // source is missing. With true it refuses an existing destination. With false it replaces the
  // destination whole, which is why Two loses c.
  EXPECT_FALSE(ini_.CopySection("One", "one", false));
  EXPECT_FALSE(ini_.CopySection("Missing", "X", false));
  EXPECT_FALSE(ini_.CopySection("One", "Two", true));
  ASSERT_TRUE(ini_.CopySection("One", "Two", false));
  EXPECT_EQ(ini_.GetString("Two", "b"), "2");
  EXPECT_FALSE(ini_.KeyExists("Two", "c"));

  // CopyKey fails in the same three cases: a copy onto itself, a missing source key, or an
  // existing destination when true is passed. MoveKey creates section Three and removes the source
  // key.
  EXPECT_FALSE(ini_.CopyKey("One", "a", "ONE", "A", false));
  EXPECT_FALSE(ini_.CopyKey("One", "zz", "Two", "z", false));
  EXPECT_FALSE(ini_.CopyKey("One", "a", "Two", "b", true));
  ASSERT_TRUE(ini_.MoveKey("One", "a", "Three", "moved", false));
  EXPECT_EQ(ini_.GetString("Three", "moved"), "1");
  EXPECT_FALSE(ini_.KeyExists("One", "a"));

  // A moved section is written again at the end of the file, so Four ends up after Three.
  ASSERT_TRUE(ini_.MoveSection("Two", "Four", false));
  EXPECT_FALSE(ini_.SectionExists("Two"));
  EXPECT_EQ(ini_.GetString("Four", "b"), "2");
  ASSERT_TRUE(ini_.DeleteKey("Four", "b"));
  ASSERT_TRUE(ini_.DeleteSection("One"));
  // The rewritten file keeps CRLF endings and trimmed keys. Four holds One's copied lines without
  // b.
  EXPECT_EQ(ReadFileBytes(dir_.file("t.ini")), "[Three]\r\nmoved=1\r\n[Four]\r\na=1\r\nnovalue\r\n=x\r\n");
}

}  // namespace
