#include "notes/dxl/dxl_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DXLExportOptions, ParseNoteIDReadsHexAndDecimalForms) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"0x1A", 26}, {"NT0000001A", 26}, {"h1a", 26},  {"H1A", 26}, {"0x1AZ9", 26},
      {"1A", 1},    {"nt1A", 0},        {"", 0},      {"542", 542}, {"  77x", 77},
      {"0x123456789", 0x23456789},  // higher digits shift out
  };
  for (const auto& c : cases) EXPECT_EQ(DXLExportOptions::ParseNoteID(c.text), c.value) << c.text;
}

TEST(DXLExportOptions, NoteClassByNameAndTheReversedTable) {
  DXLExportOptions options;
  struct Case {
    const char* text;
    uint16_t mask;
  } cases[] = {{"Form", 0x0004}, {"form", 0}, {"0x20", 0x0020}, {"NT8000", 0x8000},
               {"Deletetion Stubs", 0x8000}, {"Design Collection", 0x0020}, {"0x12345", 0x2345}};
  for (const auto& c : cases) {
    options.SetNoteClassByName(c.text);
    EXPECT_EQ(options.noteClassMask(), c.mask) << c.text;
  }
  ASSERT_NE(options.NoteClassName(0x0004), nullptr);
  EXPECT_STREQ(options.NoteClassName(0x0004), "Form");
  EXPECT_EQ(options.NoteClassName(0x1000), nullptr);
  EXPECT_EQ(options.NoteClassName(0x8001), nullptr);
}

TEST(DXLExportOptions, DefaultsAndPropertyOrder) {
  DXLExportOptions options;
  options.SetRichtextOption(0);
  options.SetExportMode(3);
  options.AddNoteID(5);
  options.AddUNID("abc");
  options.Reset();
  EXPECT_EQ(options.eDXLBannerComments(), "Quenlor DXLProcessor Version 1.2");
  EXPECT_EQ(options.exportMode(), -1);
  EXPECT_EQ(options.eDxlRichtextOption(), 1);
  EXPECT_FALSE(options.HasNoteIDs());
  EXPECT_FALSE(options.HasUNIDs());

  std::vector<int> order;
  for (const auto& p : options.ExporterProperties()) order.push_back(p.property);
  EXPECT_EQ(order, (std::vector<int>{30, 31, 6, 11, 4, 7, 3, 5, 32, 33, 34, 35, 5}));

  DXLImportOptions import;
  std::vector<int> importOrder;
  for (const auto& p : import.ImporterProperties()) importOrder.push_back(p.property);
  EXPECT_EQ(importOrder, (std::vector<int>{1, 2, 3, 6, 9, 4, 5, 8, 7, 7, 13}));
  EXPECT_EQ(import.iDocumentsImportOption(), 2);
  EXPECT_EQ(import.iUnknownTokenLogOption(), 4);
  EXPECT_EQ(import.stripHistoryItems(), 0);
}

TEST(DXLExportOptions, ItemNameListsAndUNIDs) {
  DXLExportOptions options;
  options.AddOmitItemNames("a, b,,A");
  options.AddOmitItemNames("B;c");
  std::vector<std::string> names;
  EXPECT_EQ(options.GetOmitItemNames(names), 3);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "B;c"}));
  EXPECT_EQ(options.GetOmitItemNamesText(","), "a,b,B;c");
  EXPECT_EQ(options.GetRestrictToItemNamesCount(), 0);
  EXPECT_EQ(options.GetRestrictToItemNamesText(","), "");

  EXPECT_EQ(options.GetUNIDsText(), "");
  options.AddUNID("0123456789abcdef0123456789ABCDEF");
  options.AddUNID("0123456789ABCDEF0123456789abcdef");
  options.AddUNID("FEDCBA98765432100123456789ABCDEF");
  EXPECT_EQ(options.GetUNIDsText(), "0123456789abcdef0123456789ABCDEF;FEDCBA98765432100123456789ABCDEF");
}

TEST(DXLExportOptions, NoteIDListWalk) {
  DXLExportOptions options;
  EXPECT_EQ(options.GetFirstNoteID(), 0u);
  EXPECT_EQ(options.GetNoteIDAt(0), 0u);
  options.AddNoteID(0x20A);
  options.AddNoteIDText("0x20E");
  options.AddNoteID(0x20A);  // duplicates are kept
  EXPECT_EQ(options.GetFirstNoteID(), 0x20Au);
  EXPECT_EQ(options.GetNextNoteID(), 0x20Eu);
  EXPECT_EQ(options.GetNextNoteID(), 0x20Au);
  EXPECT_EQ(options.GetNextNoteID(), 0u);
  EXPECT_EQ(options.GetNoteIDAt(1), 0x20Eu);
  EXPECT_EQ(options.GetNoteIDAt(10), 0x20Au);
}

TEST(DXLImportOptions, ImportedNoteRecord) {
  DXLImportOptions options;
  options.AddImportedNote(0x20A);
  options.AddImportedNote(0x20E);
  options.AddImportedNote(0x20A);
  EXPECT_EQ(options.GetImportedNoteCount(), 2);
  EXPECT_EQ(options.GetImportedNoteIndex(0x20A), 0);
  EXPECT_EQ(options.GetImportedNoteIndex(0x20E), 1);
  EXPECT_EQ(options.GetImportedNoteIndex(0x999), 0);
  EXPECT_EQ(options.GetImportedNoteID(1), 0x20Eu);
  EXPECT_EQ(options.GetImportedNoteID(5), 0u);

  std::vector<NOTEID> seen;
  int32_t index = -1;
  for (NOTEID id = options.GetFirstImportedNote(index); id != 0; id = options.GetNextImportedNote(index)) {
    EXPECT_EQ(options.GetImportedNoteID(index), id);
    seen.push_back(id);
  }
  EXPECT_EQ(seen.size(), 2u);
  index = 42;
  EXPECT_EQ(options.GetNextImportedNote(index), 0u);
  EXPECT_EQ(index, 42);

  options.ClearImportedNotes();
  EXPECT_EQ(options.GetFirstImportedNote(index), 0u);
  EXPECT_EQ(index, 42);
}

}  // namespace
