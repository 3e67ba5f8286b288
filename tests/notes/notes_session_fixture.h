// A private data directory with its NOTES.INI and an open session of the LN
// classes, for the tests of the Notes access functions.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/notes/ln_classes.h"
#include "tests/support/temp_dir.h"

namespace pvl::test {

class NotesSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir_ = dir_.file("data");
    std::filesystem::create_directories(dataDir_);
    iniPath_ = dir_.write("notes.ini", "[Notes]\r\nKitType=1\r\nDirectory=" + dataDir_ + "\r\n");
    ::setenv("PICTAVEL_NOTES_INI", iniPath_.c_str(), 1);
    LNSetThrowAllErrorsGlobal(false);
    ASSERT_EQ(session_.Initialize(802), 0u);
  }
  void TearDown() override {
    LNSetThrowAllErrorsGlobal(false);
    session_.Term(0);
    ::unsetenv("PICTAVEL_NOTES_INI");
  }

  // A new, open database under the data directory.
  LNDatabase NewDatabase(const std::string& name) {
    LNDatabase db;
    EXPECT_EQ(session_.CreateDatabase(name, "", LNCreateDatabaseOptions(), &db), 0u);
    return db;
  }

  // A saved document with the items' texts; returns it open.
  static LNDocument NewDocument(LNDatabase& db, const std::string& form = "") {
    LNDocument doc;
    EXPECT_EQ(db.CreateDocument(&doc, form), 0u);
    EXPECT_EQ(doc.Save(0), 0u);
    return doc;
  }

  std::string IniText() const {
    std::ifstream in(iniPath_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TempDir dir_;
  std::string dataDir_;
  std::string iniPath_;
  LNNotesSession session_;
};

}  // namespace pvl::test
