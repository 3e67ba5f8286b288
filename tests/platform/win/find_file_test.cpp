#include "platform/win/find_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace pvl::win {
namespace {

// Wildcards match as a shell matches them.
TEST(FindFile, MasksMatchAsAShellDoes) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  };
  const Case cases[] = {
      {"lower.jpg", "*.jpg", true},
      {"UPPER.JPG", "*.jpg", false},  // letters match in their own case
      {"lower.jpg", "*.JPG", false},
      {"README", "*", true},  // '*' is every name, with or without a dot
      {"README", "*.*", false},
      {"x.tar.gz", "*.*", true},
      {"x", "x.*", false},
      {"x", "x.", false},
      {"x.", "x.", true},
      {".hidden.jpg", "*.jpg", false},  // a leading wildcard skips dot-files
      {".hidden.jpg", "*", false},
      {".hidden.jpg", "?hidden.jpg", false},
      {".hidden.jpg", ".*.jpg", true},  // a mask that spells the dot reaches them
      {".hidden.jpg", ".hidden.???", true},
      {"a.hidden", "a*", true},
      {"a.jpg", "a?jpg", true},  // a dot inside a name is an ordinary character
      {"ü.jpg", "?.jpg", true},  // '?' is one character, not one byte
      {"üü.jpg", "?.jpg", false},
      {"abcabd", "*abd", true},
      {"abc", "a*c*", true},
      {"", "*", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.name, c.mask), c.matches) << c.name << " / " << c.mask;
  }
}

TEST(FindFile, FinderListsWhatTheMaskMatches) {
  pvl::test::TempDir dir;
  for (const char* name : {"a.jpg", "B.JPG", ".h.jpg", "noext"}) dir.write(name, "x");
  auto list = [&](const std::string& mask) {
    std::vector<std::string> names;
    FileFinder finder;
    WIN32_FIND_DATA data;
    for (bool more = finder.First(dir.str() + "/" + mask, data); more; more = finder.Next(data)) {
      names.push_back(data.cFileName);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(list("*"), (std::vector<std::string>{"B.JPG", "a.jpg", "noext"}));
  EXPECT_EQ(list("*.jpg"), (std::vector<std::string>{"a.jpg"}));
  EXPECT_EQ(list(".*"), (std::vector<std::string>{".", "..", ".h.jpg"}));
  EXPECT_EQ(list("*.png"), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace pvl::win
