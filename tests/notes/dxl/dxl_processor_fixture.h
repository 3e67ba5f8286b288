// A private data directory for DXL processor tests (a NOTES.INI in a scratch
// folder names it) and helpers that read notes back through the class library.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "notes/dxl/dxl_processor.h"
#include "platform/notes/ln_classes.h"
#include "platform/notes/notes_api.h"
#include "tests/support/temp_dir.h"

namespace pvl::test {

// A document with one item of every common kind and some editing history.
inline const char kMemoDxl[] = R"(<?xml version='1.0' encoding='utf-8'?>
<database xmlns='http://www.lotus.com/dxl' version='8.5'>
<document form='Memo'>
<noteinfo unid='4AFE5E8C2E3B0C6AC12575CC004C3B1A'/>
<updatedby><name>CN=Jo Doe/O=Acme</name></updatedby>
<item name='Subject' summary='true'><text>Photos from &lt;Paris&gt; &amp; more</text></item>
<item name='Tags'><textlist><text>sea</text><text>sun</text></textlist></item>
<item name='Sizes'><numberlist><number>1</number><number>2.5</number><number>-3</number></numberlist></item>
<item name='Taken'><datetime>20090602T165055,48+02</datetime></item>
<item name='Body'><richtext><par>First line</par><par>Second <run><font style='bold'/>bold</run></par></richtext></item>
</document>
</database>
)";

class DxlProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir_ = dir_.file("data");
    std::filesystem::create_directories(dataDir_);
    std::string ini = dir_.write("notes.ini", "[Notes]\r\nDirectory=" + dataDir_ + "\r\n");
    ::setenv("PICTAVEL_NOTES_INI", ini.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("PICTAVEL_NOTES_INI"); }

  // A new, empty database under the data directory; its relative path.
  std::string NewDatabase(const std::string& name) {
    EXPECT_EQ(NSFDbCreate(name.c_str(), DBCLASS_BY_EXTENSION, false), NOERROR) << name;
    return name;
  }

  // Imports DXL text with the engine's settings; the first imported note.
  static NOTEID ImportText(const std::string& database, const std::string& dxl, int32_t documentsOption = 6) {
    DXLProcessor processor;
    processor.SetDatabase(database, "");
    processor.ImportOptions().SetDocumentsImportOption(documentsOption);
    processor.ImportOptions().SetInputValidationOption(0);
    processor.ImportOptions().SetReplicaRequiredForReplaceOrUpdate(0);
    EXPECT_EQ(processor.Import(dxl), 0) << processor.GetLastErrorText();
    int32_t index = 0;
    return processor.ImportOptions().GetFirstImportedNote(index);
  }

  // "name|type|value" of every item of the note, in order.
  static std::vector<std::string> ItemsOf(const std::string& database, NOTEID noteID) {
    std::vector<std::string> out;
    LNNotesSession session;
    session.Init();
    LNDatabase db;
    session.GetDatabase(database.c_str(), &db);
    db.Open();
    LNDocument doc;
    if (db.GetDocument(noteID, &doc) == 0 && doc.Open() == 0) {
      for (LNINT i = 0; i < doc.GetItemCount(); ++i) {
        LNItem item;
        doc.GetItem(i, &item);
        LNString value;
        item.GetValueText(&value);
        out.push_back(item.GetName().str() + "|" + std::to_string(static_cast<int>(item.GetType())) + "|" +
                      value.str());
      }
      doc.Close();
    }
    db.Close();
    return out;
  }

  TempDir dir_;
  std::string dataDir_;
};

}  // namespace pvl::test
