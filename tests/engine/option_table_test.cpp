#include "engine/option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(OptionTable, FindsEachRowByItsExactName) {
  for (const pvl::OptionRow& row : pvl::OptionRows()) EXPECT_EQ(pvl::FindOption(row.name), &row) << row.name;
  // Numbered forms, other cases and parts of names have no row.
  for (const char* name : {"FLIP000", "flip", "Resize", "RESIZ", "RESIZEMETRICS", "", "XXX", "XXXX"})
    EXPECT_EQ(pvl::FindOption(name), nullptr) << name;
}

// What the option language knows by name: a row's name, or a numbered
// command's name followed by its number.
TEST(OptionTable, KnowsTheNumberedFormsOfNumberedCommands) {
  const struct {
    const char* name;
    const char* row;  // null for none
  } cases[] = {
      {"FLIP", "FLIP"},     {"FLIP000", "FLIP"},         {"BLUR12", "BLUR"},        {"WRITETEXT1000", "WRITETEXT"},
      {"RESIZE", "RESIZE"}, {"RESIZE000", nullptr},      {"FLIPX", nullptr},        {"FLIP00X", nullptr},
      {"flip000", nullptr}, {"SETLOGLEVEL", "SETLOGLEVEL"}, {"", nullptr},
  };
  for (const auto& c : cases) {
    const pvl::OptionRow* row = pvl::FindOptionOrNumbered(c.name);
    EXPECT_EQ(row != nullptr ? row->name : "(none)", c.row != nullptr ? c.row : "(none)") << c.name;
  }
}

TEST(OptionTable, PassCommandsMatchTheirNameOrItsNumberedForms) {
  struct Case {
    const char* name;
    int pass;
    const char* command;  // the row that runs; null for none
  } cases[] = {
      {"RESIZE", 1, "RESIZE"},
      {"RESIZEMETRIC", 1, "RESIZEMETRIC"},
      {"RESIZE000", 1, nullptr},  // a command given once matches its name only
      {"XXX", 1, nullptr},        // what RESIZEMETRIC leaves of an earlier RESIZE
      {"FLIP000", 1, "FLIP"},
      {"FLIP", 1, "FLIP"},
      {"FLIPX", 1, "FLIP"},  // numbered commands match by the beginning
      {"flip000", 1, nullptr},
      {"WRITETEXT002", 1, "WRITETEXT"},
      {"OVERLAYTEXT000", 1, "OVERLAYTEXT"},
      {"OVERLAYIMAGE000", 1, "OVERLAYIMAGE"},
      {"ADDVARIABLE000", 1, "ADDVARIABLE"},
      {"ROTATE", 1, nullptr},
      {"ROTATE", 2, "ROTATE"},
      {"ROTATE000", 2, nullptr},
      {"FLIP000", 2, nullptr},
      {"REPLACEEXIF003", 3, "REPLACEEXIF"},
      {"APPENDIPTC000", 3, "APPENDIPTC"},
      {"EXTRACTEXIFTOFIELD", 3, "EXTRACTEXIFTOFIELD"},
      {"EXTRACTEXIFTOFIELD", 1, nullptr},
      {"REPLACEWITHVARIABLE", 3, nullptr},
      {"SETLOGFILENAME", 1, nullptr},
      {"SETRESIZENOENLARGEMENT", 1, nullptr},
  };
  for (const Case& c : cases) {
    const pvl::OptionRow* row = pvl::FindPassOption(c.pass, c.name);
    EXPECT_EQ(row != nullptr ? row->name : "(none)", c.command != nullptr ? c.command : "(none)")
        << c.name << " in pass " << c.pass;
  }
}

TEST(OptionTable, NoPassRunsAnOptionOfAnotherPassOrOfNone) {
  // A setting whose name began with a numbered command's name would run as
  // that command.
  for (const pvl::OptionRow& row : pvl::OptionRows()) {
    for (int pass = pvl::kImagePass; pass <= pvl::kMetadataPass; ++pass) {
      const pvl::OptionRow* expected = row.pass == pass ? &row : nullptr;
      EXPECT_EQ(pvl::FindPassOption(pass, row.name), expected) << row.name << " in pass " << pass;
      if (row.repeat == pvl::OptionRepeat::kNumbered) {
        EXPECT_EQ(pvl::FindPassOption(pass, std::string(row.name) + "000"), expected) << row.name;
      }
    }
    // Every command has its handler, and only commands have one.
    EXPECT_EQ(row.run != nullptr, row.pass != pvl::kNoPass) << row.name;
  }
}

}  // namespace
