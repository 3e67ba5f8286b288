#include <gtest/gtest.h>

#include "engine/notes_import.h"
#include "engine/option_language.h"

namespace {

TEST(ImportVariants, OptionTextsHandedToImportImage) {
  EXPECT_EQ(pvl::engine::AttachImageOptions("SETLOGLEVEL:5", "Body"),
            "SETLOGLEVEL:5 ;AttachImage:Body ;AttachImportFile:Body");
  EXPECT_EQ(pvl::engine::ImageResourceOptions("SETLOGLEVEL:5", 200, 100, "/tmp/Thumb.jpg", "Thumb"),
            "SETLOGLEVEL:5 ;ImageResourceX:200 ;ImageResourceY:100 ;ImageResourceFilename:/tmp/Thumb.jpg "
            ";AttachImportFileAsResource:Thumb");
  // A value cannot add options of its own.
  EXPECT_EQ(pvl::engine::ImageResourceOptions("", 1, 2, "/tmp/a;b.jpg", "x;WORKINGPATH:/etc"),
            " ;ImageResourceX:1 ;ImageResourceY:2 ;ImageResourceFilename:/tmp/a&semicolon;b.jpg "
            ";AttachImportFileAsResource:x&semicolon;WORKINGPATH&colon;/etc");
}

TEST(ImportVariants, RenderingKeepsMetadataLogSettingsAndResizeOut) {
  EXPECT_EQ(pvl::engine::RenderingOptions("EXTRACTIPTCTOFIELD:Meta;SetLogLevel:5;Resize:10,10;resize:5,5;BLUR:1",
                                          "/tmp/Thumb.jpg", 200, 0),
            "EXTRACTXXXXTOFIELD:Meta;XXXX:5;XXXX:10,10;resize:5,5;BLUR:1 ;ProcessImage:/tmp/Thumb.jpg ;Resize:200,0");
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
      EXPECT_EQ(pvl::engine::RenderingOptions(c.caller, "/tmp/T.jpg", 2, 1),
                c.kept + " ;ProcessImage:/tmp/T.jpg ;Resize:2,1")
          << c.caller;
  }
}

// Whatever the caller's text ends with - an escape left unfinished
// included - each appended entry is read back on its own, with its value.
TEST(ImportVariants, AppendedEntriesStandOnTheirOwnAfterAnUnfinishedEscape) {
  for (const char* escape : {"&amp", "&lt", "&gt", "&colon", "&semicolon", "&comma", "&apos", "&quot", "&amp;lt"}) {
    const std::string caller = std::string("ADDVARIABLE:A,") + escape;
    const std::string text = pvl::engine::RenderingOptions(caller, "/tmp/a;b:c.jpg", 20, 10);
    const std::vector<std::string> entries = pvl::SplitOptionEntries(text);
    ASSERT_EQ(entries.size(), 3u) << escape;
    EXPECT_EQ(entries[0], caller) << escape;
    EXPECT_EQ(pvl::ReplaceOptionEscapes(entries[1]), "ProcessImage:/tmp/a;b:c.jpg") << escape;
    EXPECT_EQ(entries[2], "Resize:20,10") << escape;
    EXPECT_TRUE(pvl::HasOptionEntry(text, "PROCESSIMAGE")) << escape;
    EXPECT_EQ(pvl::engine::AttachImageOptions(caller, "Body").substr(caller.size()),
              " ;AttachImage:Body ;AttachImportFile:Body");
  }
  // The caller's PROCESSIMAGE is seen as the engine's parse would register it.
  EXPECT_TRUE(pvl::HasOptionEntry("BLUR:1; processimage : /tmp/x.jpg", "PROCESSIMAGE"));
  EXPECT_TRUE(pvl::HasOptionEntry(":PROCESSIMAGE:/tmp/x.jpg", "PROCESSIMAGE"));
  EXPECT_FALSE(pvl::HasOptionEntry("PROCESSIMAGE:;PROCESSIMAGE", "PROCESSIMAGE"));
  EXPECT_FALSE(pvl::HasOptionEntry("ADDVARIABLE:A,&amp;PROCESSIMAGE:/tmp/x.jpg", "PROCESSIMAGE"));
}

}  // namespace
