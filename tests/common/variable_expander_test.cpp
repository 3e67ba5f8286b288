#include "common/variable_expander.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/system_info.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class VariableExpander : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("TMPDIR", oldTmp_, temp_.str());
    Save("PICTAVEL_REGISTRY_DIR", oldRegistry_, registry_.str());
  }
  void TearDown() override {
    Restore("TMPDIR", oldTmp_);
    Restore("PICTAVEL_REGISTRY_DIR", oldRegistry_);
  }
  static void Save(const char* name, std::optional<std::string>& old, const std::string& value) {
    if (const char* current = std::getenv(name)) old = current;
    ::setenv(name, value.c_str(), 1);
  }
  static void Restore(const char* name, const std::optional<std::string>& old) {
    old ? ::setenv(name, old->c_str(), 1) : ::unsetenv(name);
  }
  pvl::test::TempDir temp_, registry_;
  std::optional<std::string> oldTmp_, oldRegistry_;
};

TEST_F(VariableExpander, FixedRowsAndTheTemporaryFolder) {
  std::string text = "$(MYTEMP)log.txt";
  EXPECT_EQ(ExpandVariables(text, false, false, ""), 1);
  EXPECT_EQ(text, temp_.str() + "/log.txt");
  text = "a$(CRLF)b$(CR)$(LF)";
  ExpandVariables(text, false, false, "");
  EXPECT_EQ(text, "a\r\nb\r\n");
  std::string empty;
  EXPECT_EQ(ExpandVariables(empty, true, true, ""), 0);
  text = "$(UNKNOWN) stays";
  EXPECT_EQ(ExpandVariables(text, false, false, ""), 1);
  EXPECT_EQ(text, "$(UNKNOWN) stays");
}

TEST_F(VariableExpander, PathRepairAndFoldersOnlyForTextsWithoutLeftOverPlaceholders) {
  std::string text = temp_.str() + "/new//sub/fi|le.txt";
  EXPECT_EQ(ExpandVariables(text, true, true, ""), 1);
  EXPECT_EQ(text, temp_.str() + "/new/sub/fi-le.txt");
  EXPECT_TRUE(fs::is_directory(temp_.path() / "new" / "sub"));

  text = "$(DESKTOP_DIR)$(WINDOWS_USERNAME).txt";
  EXPECT_EQ(ExpandVariables(text, true, true, ""), 1);
  EXPECT_EQ(text, WithTrailingBackslash(GetSpecialFolder(CSIDL_DESKTOPDIRECTORY)) +
                      GetWindowsUserName() + ".txt");
}

TEST_F(VariableExpander, SequenceCounters) {
  std::string text = "job-$(SEQUENCENUMBER:job)-$(SEQUENCENUMBER:job)";
  ExpandVariablesWithCounters(text);
  EXPECT_EQ(text, "job-1-1");
  text = "#(SEQUENCENUMBER:job)";
  ExpandVariablesWithCounters(text);
  EXPECT_EQ(text, "2");
  EXPECT_EQ(ReadRegistryDword(kSequenceCountersKey, "job", 0, HKEY_CURRENT_USER), 2u);

  text = "$(SEQUENCENUMBER:a) $(SEQUENCENUMBER:b)";
  ExpandVariablesWithCounters(text);
  EXPECT_EQ(text, "1 $(SEQUENCENUMBER:b)");
  EXPECT_EQ(ReadRegistryDword(kSequenceCountersKey, "b", 77, HKEY_CURRENT_USER), 77u);

  text = "$(SEQUENCENUMBER:job)";
  ExpandVariables(text, false, false, "");
  EXPECT_EQ(text, "$(SEQUENCENUMBER:job)");
}

TEST_F(VariableExpander, RegistryNumbersReadWhateverTheType) {
  EXPECT_EQ(ReadRegistryDword("Software\\Missing", "x", 5, HKEY_CURRENT_USER), 5u);
  WriteRegistryDword("Software\\Test", "n", 0x01020304u, HKEY_CURRENT_USER);
  EXPECT_EQ(ReadRegistryDword("Software\\Test", "n", 0, HKEY_CURRENT_USER), 0x01020304u);
  HKEY key = nullptr;
  ASSERT_EQ(pvl::win::RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Test", KEY_ALL_ACCESS, &key), 0);
  pvl::win::RegSetValueEx(key, "text", REG_SZ, "ab", 3);
  pvl::win::RegSetValueEx(key, "long", REG_SZ, "abcdef", 7);
  pvl::win::RegCloseKey(key);
  EXPECT_EQ(ReadRegistryDword("Software\\Test", "text", 0, HKEY_CURRENT_USER), 0x00006261u);
  EXPECT_EQ(ReadRegistryDword("Software\\Test", "long", 9, HKEY_CURRENT_USER), 9u);
}

TEST(DateTimePattern, CodesInTheirOrder) {
  std::tm t {};
  t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 9, t.tm_min = 7, t.tm_sec = 3;
  t.tm_wday = 2, t.tm_yday = 64;
  EXPECT_EQ(pvl::ApplyDateTimePattern("YYYY-MM-DD HH.NN.SS", t), "2024-03-05 09.07.03");
  EXPECT_EQ(pvl::ApplyDateTimePattern("D.M. H:N:S WD", t), "5.3. 9:7:3 2");
  EXPECT_EQ(pvl::ApplyDateTimePattern("YYYYDD", t), "YYY645");  // "YD" goes first

  std::string text = "x$(FORMATDATETIME:YYYY)x";
  ExpandVariables(text, false, false, "");
  EXPECT_EQ(text.size(), 6u);
  EXPECT_EQ(text.front(), 'x');
}

TEST(Stamps, BasicAndExtendedForms) {
  const CTime time(2024, 3, 15, 14, 25, 1);
  EXPECT_EQ(FormatTimeStamp(time, true), "20240315T142501");
  EXPECT_EQ(FormatTimeStamp(time, false), "2024-03-15T14.25.01");
  EXPECT_EQ(FormatNowStamp(true).size(), 15u);
  EXPECT_EQ(WithTrailingBackslash(""), "/");
  EXPECT_EQ(WithTrailingBackslash("/a/"), "/a/");
  EXPECT_EQ(WithTrailingBackslash("/a"), "/a/");
}

TEST(SequenceFormat, PaddedToTheDigitsOfThePlaceholder) {
  std::string text = "$(SEQNUM_FRMT_4)/$(SEQNUM_FRMT_4)/$(SEQNUM_FRMT_3)";
  ApplySequenceFormat(text, 4, 7);
  EXPECT_EQ(text, "0007/0007/$(SEQNUM_FRMT_3)");
  text = "$(SEQNUM_FRMT_12)";
  ApplySequenceFormat(text, 12, 7);
  EXPECT_EQ(text, "7");
}

TEST(StringFunctions, FormsAndPlainPlaceholders) {
  const struct {
    const char* text;
    const char* value;
    const char* expected;
  } cases[] = {
      {"[$(NAME:LEADINGSPACES:5)]", "abc", "[  abc]"},
      {"[$(NAME:TRAILINGPERIODS:5)]", "abc", "[abc..]"},
      {"[$(NAME:LEFT:2:LEADINGPERIODS:4)]", "abc", "[..ab]"},
      {"[$(NAME:RIGHT:2)]", "abc", "[bc]"},
      {"[$(NAME:LEADINGSPACES:2)]", "abc", "[bc]"},
      {"$(NAME) $(NAMEX) $(NAME:left:1)", "abc", "abc $(NAMEX) a"},
      {"$(NAME:LEFT:1)-$(NAME:RIGHT:1)", "abc", "a-c"},
      {"$(NAME:XMLESCAPE)", "a&b", "a&b"},
      {"$(NAME:XMLESCAPE:1)", "a&b", "a&amp;b"},
      {"$(NAME:UNKNOWN:3)", "abc", "abc"},
      {"$(NAME:LEFT:1", "abc", "$(NAME:LEFT:1"},
      {"$(NAME:LEFT:3)", "$(NAME:LEFT:1)", "$(N"},
      {"[$(NAME:LEFT:2)|$(NAME:RIGHT:1)]", "\xC3\xA4\xC3\xB6\xC3\xBC", "[\xC3\xA4\xC3\xB6|\xC3\xBC]"},
      {"[$(NAME:LEADINGPERIODS:4)]", "\xC3\xA4" "b", "[..\xC3\xA4" "b]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplyStringFunctions(c.text, "NAME", c.value, '$'), c.expected) << c.text;
  }
  EXPECT_EQ(ApplyStringFunctions("#(NAME)", "NAME", "v", '#'), "v");
  EXPECT_EQ(ExtractFunctionArgument("x$(SEQUENCENUMBER:job)y", "SEQUENCENUMBER", "$(", ":"), "job");
  EXPECT_EQ(ExtractFunctionArgument("$(SEQUENCENUMBER:job", "SEQUENCENUMBER", "$(", ":"), "");
}

}  // namespace
