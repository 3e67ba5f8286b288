#include <gtest/gtest.h>

#include "engine/notes_import.h"

namespace {

TEST(ImportVariants, OptionTextsHandedToImportImage) {
  EXPECT_EQ(pvl::engine::AttachImageOptions("SETLOGLEVEL:5", "Body"),
            "SETLOGLEVEL:5;AttachImage:Body;AttachImportFile:Body");
  EXPECT_EQ(pvl::engine::ImageResourceOptions("SETLOGLEVEL:5", 200, 100, "/tmp/Thumb.jpg", "Thumb"),
            "SETLOGLEVEL:5;ImageResourceX:200;ImageResourceY:100;ImageResourceFilename:/tmp/Thumb.jpg;"
            "AttachImportFileAsResource:Thumb");
  // A value cannot add options of its own.
  EXPECT_EQ(pvl::engine::ImageResourceOptions("", 1, 2, "/tmp/a;b.jpg", "x;WORKINGPATH:/etc"),
            ";ImageResourceX:1;ImageResourceY:2;ImageResourceFilename:/tmp/a&semicolon;b.jpg;"
            "AttachImportFileAsResource:x&semicolon;WORKINGPATH&colon;/etc");
}

TEST(ImportVariants, RenderingKeepsMetadataLogSettingsAndResizeOut) {
  EXPECT_EQ(pvl::engine::RenderingOptions("EXTRACTIPTCTOFIELD:Meta;SetLogLevel:5;Resize:10,10;resize:5,5;BLUR:1",
                                          "/tmp/Thumb.jpg", 200, 0),
            "EXTRACTXXXXTOFIELD:Meta;XXXX:5;XXXX:10,10;resize:5,5;BLUR:1;ProcessImage:/tmp/Thumb.jpg;Resize:200,0");
}

}  // namespace
