// A private data directory for note store tests: a NOTES.INI in a scratch
// folder names it, and PICTAVEL_NOTES_INI points at that NOTES.INI.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/notes/dxl_export.h"
#include "platform/notes/dxl_import.h"
#include "platform/notes/note_state.h"
#include "platform/notes/store.h"
#include "tests/support/temp_dir.h"

namespace pvl::test {

class NotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir_ = dir_.file("data");
    std::string ini = dir_.write("Notes.INI", "[Notes]\r\nKitType=1\r\nDirectory=" + dataDir_ + "\r\n");
    ::setenv("PICTAVEL_NOTES_INI", ini.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("PICTAVEL_NOTES_INI"); }

  // Creates a database under the data directory and opens it.
  std::shared_ptr<pvl::notes::Store> NewStore(const std::string& name, const std::string& title = "") {
    std::string file = dataDir_ + "/" + name;
    EXPECT_EQ(pvl::notes::Store::Create(file, title), NOERROR);
    std::shared_ptr<pvl::notes::Store> store;
    EXPECT_EQ(pvl::notes::Store::Open(file, &store), NOERROR);
    return store;
  }

  static STATUS Import(pvl::notes::Store& store, const std::string& dxl, int documentsOption = 6,
                       pvl::notes::ImportResult* result = nullptr, int designOption = 1, int aclOption = 1) {
    pvl::notes::ImportSettings s;
    s.documentsOption = documentsOption;
    s.designOption = designOption;
    s.aclOption = aclOption;
    s.replicaRequired = false;
    pvl::notes::ImportResult local;
    return pvl::notes::ImportDxlText(store, dxl, s, result ? result : &local);
  }

  static std::string Export(pvl::notes::Store& store, const std::vector<NOTEID>& ids, int richtextOption = 1) {
    pvl::notes::ExportSettings s;
    s.richtextOption = richtextOption;
    std::string out;
    auto scope = ids.empty() ? pvl::notes::ExportScope::kDatabase : pvl::notes::ExportScope::kNotes;
    EXPECT_EQ(pvl::notes::ExportDxl(store, scope, ids, s, [&](std::string_view b) { out.append(b); }, nullptr),
              NOERROR);
    return out;
  }

  // name|type|flags|value of every item, in order.
  static std::vector<std::string> ItemsOf(pvl::notes::Store& store, const std::string& unid) {
    pvl::notes::NoteRow row;
    pvl::notes::ItemList items;
    std::vector<std::string> out;
    if (store.FindUnid(unid, &row) != NOERROR || store.LoadNote(row.noteID, &row, &items) != NOERROR) return out;
    for (const auto& i : items)
      out.push_back(i->name + "|" + std::to_string(i->type) + "|" + std::to_string(i->flags) + "|" + i->value);
    return out;
  }

  static size_t DocumentCount(pvl::notes::Store& store) {
    std::vector<pvl::notes::NoteRow> rows;
    store.ListNotes(NOTE_CLASS_DOCUMENT, INT64_MIN, false, &rows);
    return rows.size();
  }

  TempDir dir_;
  std::string dataDir_;
};

}  // namespace pvl::test
