// A test of the engine library's calls on one document: the document, a
// work folder, a small JPEG, and the three exports as a caller makes them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/engine/engine_library.h"
#include "tests/engine/engine_test_files.h"
#include "tests/engine/notes_document_fixture.h"

namespace pvl::test {

// Fixture that makes one document per test, a work folder beside it and a 64 by 48 noise JPEG, and
// wraps the three engine exports so each call names that document and that JPEG.
class NotesRoadCalls : public ::testing::Test {
 protected:
  // Both arguments go straight to the document; the defaults give an empty form and "Body text".
  explicit NotesRoadCalls(const std::string& form = "", const std::string& bodyText = "Body text")
      : document_(form, bodyText) {}

  void SetUp() override {
    // Stops the test when the library's ImportImage entry is null, reporting the loader's last
    // error.
    ASSERT_NE(Engine().ImportImage, nullptr) << ::dlerror();
    work_ = document_.dir().file("work");
    std::filesystem::create_directories(work_);
    jpeg_ = WriteNoiseJpeg(document_.dir().file("photo.jpg"), 64, 48);
  }
  std::string Options(const std::string& more) const {
    // The caller's entries follow the fixed ones: Options("A:1") gives
    // "WORKINGPATH:<work>;DISABLEERRORDIALOG:1;A:1".
    return "WORKINGPATH:" + work_ + ";DISABLEERRORDIALOG:1;" + more;
  }
  int Import(const std::string& field, const std::string& options, const std::string& unid = "") const {
    // An empty unid falls back to the fixture document's own.
    return Engine().ImportImage("", document_.database().c_str(), (unid.empty() ? document_.unid() : unid).c_str(),
                                field.c_str(), jpeg_.c_str(), Options(options).c_str());
  }
  int Attach(const std::string& field, const std::string& options) const {
    return Engine().AttachImage("", document_.database().c_str(), document_.unid().c_str(), field.c_str(),
                                jpeg_.c_str(), Options(options).c_str());
  }
  int AsResource(const std::string& resource, const std::string& field, const std::string& options) const {
    // The resource size is fixed at 32 by 32.
    return Engine().ImportImageAsResource("", document_.database().c_str(), document_.unid().c_str(),
                                          resource.c_str(), 32, 32, field.c_str(), jpeg_.c_str(),
                                          Options(options).c_str());
  }

  // Declared before document_, so it is built first and destroyed last.
  PrivateRegistry registry_;
  NotesDocument document_;
  std::string work_;
  std::string jpeg_;
};

}  // namespace pvl::test
