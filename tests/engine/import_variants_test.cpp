#include <gtest/gtest.h>

#include "engine/import_engine.h"
#include "engine/notes_import.h"
#include "engine/option_language.h"

namespace {

TEST(ImportVariants, RenderingKeepsMetadataLogSettingsAndResizeOut) {
  EXPECT_EQ(pvl::engine::RenderingOptions("EXTRACTIPTCTOFIELD:Meta;SetLogLevel:5;Resize:10,10;resize:5,5;BLUR:1"),
            "EXTRACTXXXXTOFIELD:Meta;XXXX:5;XXXX:10,10;resize:5,5;BLUR:1");
}

// Only entry names are rewritten: a value that holds one of the words, a
// text to draw or a file name, reaches the rendering as the caller wrote it.
TEST(ImportVariants, RenderingRewritesNamesNeverValues) {
  for (const std::string word : {"IPTC", "EXIF", "SetLogFilename", "SetLogLevel", "Resize"}) {
    struct Case {
      std::string caller, kept;
    } cases[] = {
        {"WRITETEXT:10,10," + word + " data,Arial", "WRITETEXT:10,10," + word + " data,Arial"},
        {"WORKINGPATH:/tmp/" + word + "/x;" + word + ":1", "WORKINGPATH:/tmp/" + word + "/x;XXXX:1"},
        {word + ":" + word, "XXXX:" + word},
        {" ::" + word + "2 : " + word + ";FLIP:H", " ::XXXX2 : " + word + ";FLIP:H"},
        {"ADDVARIABLE:V,a&semicolon;" + word + ":x", "ADDVARIABLE:V,a&semicolon;" + word + ":x"},
        {"Replace" + word + "Tag:" + word + "," + word, "ReplaceXXXXTag:" + word + "," + word},
        {word, "XXXX"},
    };
    for (const Case& c : cases)
      EXPECT_EQ(pvl::engine::RenderingOptions(c.caller), c.kept) << c.caller;
  }
}

// The entries the system adds are registered after the caller's, whatever
// the caller's text ends with (an escape left unfinished included), and
// read back exactly as given: a value that the option language would turn
// into something else, or that looks like more entries, stays as it is.
TEST(ImportVariants, AddedEntriesReadBackAsGivenAfterAnyCallerText) {
  const std::string values[] = {"a&comma;b", "Tom&apos;s", "&amp", "&amp;lt;", " Body ", "x;WORKINGPATH:/etc",
                                "a::b", "/tmp/a;b:c.jpg"};
  for (const char* escape : {"", "&amp", "&lt", "&gt", "&colon", "&semicolon", "&comma", "&apos", "&quot", "&amp;lt"}) {
    const std::string caller = std::string("ADDVARIABLE:A,") + escape;
    for (const std::string& value : values) {
      const std::string what = caller + " / " + value;
      CImportEngine engine;
      engine.ParseOptionText(caller, pvl::engine::ImageResourceOptions(20, 10, value, value));
      EXPECT_EQ(engine.GetOption("IMAGERESOURCEX"), "20") << what;
      EXPECT_EQ(engine.GetOption("IMAGERESOURCEY"), "10") << what;
      EXPECT_EQ(engine.GetOption("IMAGERESOURCEFILENAME"), value) << what;
      EXPECT_EQ(engine.GetOption("ATTACHIMPORTFILEASRESOURCE"), value) << what;
      EXPECT_FALSE(engine.IsOptionGiven("WORKINGPATH")) << what;

      engine.ParseOptionText(caller + ";ATTACHIMAGE:Other", pvl::engine::AttachImageOptions(value));
      EXPECT_EQ(engine.GetOption("ATTACHIMAGE"), value) << what;
      EXPECT_EQ(engine.GetOption("ATTACHIMPORTFILE"), value) << what;

      engine.ParseOptionText(pvl::engine::RenderingOptions(caller), pvl::engine::RenderingEntries(value, 20, 10));
      EXPECT_EQ(engine.GetOption("PROCESSIMAGE"), value) << what;
      EXPECT_EQ(engine.GetOption("RESIZE"), "20,10") << what;
      EXPECT_EQ(engine.GetOptionOrder().back(), "RESIZE") << what;
    }
  }
  // The caller's PROCESSIMAGE is seen as the engine's parse would register it.
  EXPECT_TRUE(pvl::HasOptionEntry("BLUR:1; processimage : /tmp/x.jpg", "PROCESSIMAGE"));
  EXPECT_TRUE(pvl::HasOptionEntry(":PROCESSIMAGE:/tmp/x.jpg", "PROCESSIMAGE"));
  EXPECT_FALSE(pvl::HasOptionEntry("PROCESSIMAGE:;PROCESSIMAGE", "PROCESSIMAGE"));
  EXPECT_FALSE(pvl::HasOptionEntry("ADDVARIABLE:A,&amp;PROCESSIMAGE:/tmp/x.jpg", "PROCESSIMAGE"));
}

}  // namespace
