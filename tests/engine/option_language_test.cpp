#include "engine/option_language.h"

#include <gtest/gtest.h>

#include "common/text_helpers.h"
#include "engine/string_hash_map.h"

namespace {

TEST(ParseHexColor, ReadsLikeStrtolAndSwapsRedAndBlue) {
  struct Case {
    const char* text;
    uint32_t colour;
  } cases[] = {
      {"FF0000", 0x0000FFu},     // red lands in the low byte
      {"0000FF", 0xFF0000u},     // blue in the third
      {"00FF00", 0x00FF00u},     // green stays
      {"123456", 0x563412u},
      {"  ff8000", 0x0080FFu},   // leading blanks, lower case
      {"0x10", 0x100000u},       // strtol takes the prefix
      {"12G4", 0x120000u},       // stops at the first non-digit
      {"", 0u},
      {"xyz", 0u},
      {"-1", 0xFFFFFFFFu},
      {"1FFFFFFFF", 0x7FFFFFFFu},  // saturates as a 32-bit long does
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHexColor(c.text), c.colour) << c.text;
}

TEST(OptionGrammar, SplitsEntriesButNotAtEscapes) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V pieces;
  } cases[] = {
      {"A:1;B:2", V{"A:1", "B:2"}},
      {" A:1 ;; B:2 ;", V{"A:1", "B:2"}},
      {"OVERLAYTEXT:a&comma;b&semicolon;c", V{"OVERLAYTEXT:a&comma;b&semicolon;c"}},
      {"X:Q&amp;A;Y:1", V{"X:Q&amp;A", "Y:1"}},  // "&amp;" closes its own ";" only
      {"X:&lt;;Y:&quot;", V{"X:&lt;", "Y:&quot;"}},
      {"X:&apos;;Y:2;Z:&colon;", V{"X:&apos;", "Y:2", "Z:&colon;"}},
      {"X:a&semicolon;b", V{"X:a&semicolon;b"}},
      {"X:&amp;lt;;Y:1", V{"X:&amp;lt;", "Y:1"}},  // an escape written in two steps stays whole
      {"X:salt;Y:1", V{"X:salt", "Y:1"}},
      {"X:a&b;Y:2", V{"X:a&b", "Y:2"}},
      {"", V{}},
      {";;;", V{}},
  };
  for (const Case& c : cases) EXPECT_EQ(pvl::SplitOptionEntries(c.text), c.pieces) << c.text;
}

TEST(OptionGrammar, EscapesAreReplacedInTableOrder) {
  struct Case {
    const char* value;
    const char* result;
  } cases[] = {
      {"a&comma;b&semicolon;c", "a,b;c"},
      {"&amp;lt;", "<"},  // an escape made by an earlier replacement is replaced too
      {"Q&amp;A", "Q&A"},
      {"&lt;&gt;&colon;&apos;&quot;", "<>:'\""},
      {"&amp;amp;", "&amp;"},  // one pass per escape, not a loop
      {"&unknown;", "&unknown;"},
  };
  for (const Case& c : cases) EXPECT_EQ(pvl::ReplaceOptionEscapes(c.value), c.result) << c.value;
}

TEST(OptionGrammar, RepeatableNamesIncludeTheirParts) {
  for (const char* name : {"ROTATE", "FLIP", "ADDVARIABLE", "CANVASFORMATWITHCOLOR", "IMAGE", "TEXT"})
    EXPECT_TRUE(pvl::IsRepeatableOption(name)) << name;
  for (const char* name : {"RESIZE", "SETLOGLEVEL", "", "flip"}) EXPECT_FALSE(pvl::IsRepeatableOption(name)) << name;
}

TEST(OptionGrammar, SecretsAreMaskedForLogLines) {
  struct Case {
    const char* name;
    const char* value;
    const char* shown;
  } cases[] = {
      {"SETWEBGRABLOGONUSER", "alice,s3cret,CORP", "alice,********,CORP"},
      {"SETWEBGRABLOGONUSER", "alice,s3cret", "alice,********"},
      {"SETWEBGRABLOGONUSER", "s3cret", "********"},
      {"SETWEBGRABCOOKIE", "session,abc,def", "session,********,********"},
      {"SETWEBGRABCOOKIE", "abc", "********"},
      {"RESIZE", "100,80", "100,80"},
  };
  for (const Case& c : cases) EXPECT_EQ(pvl::MaskSecretOptionValue(c.name, c.value), c.shown) << c.value;
}

TEST(OptionGrammar, DocumentOnlyNamesAreBlankedInEntryNamesNeverInValues) {
  const char* const documentOnly[] = {
      "ExtractEXIFToField", "ExtractIPTCToField", "AttachOriginalFile", "AttachPreviewFile",
      "AttachWebGrabHTMLFile", "ExtractImageVariablesToField", "ProcessTimeField", "ReplaceWithVariable",
      "UseImageResourceDatabase",
  };
  for (const std::string name : documentOnly) {
    struct Case {
      std::string text, blanked;
    } cases[] = {
        {name + ":Field", "XXXX:Field"},
        {" " + name + " : Field ;RESIZE:1,1", " XXXX : Field ;RESIZE:1,1"},
        {"::" + name + ":Field", "::XXXX:Field"},  // the name after empty pieces
        {"My" + name + "2:1", "MyXXXX2:1"},        // also inside a longer name
        {name, "XXXX"},
        // the same words in a value stay, also after escapes and an escaped ";"
        {"WRITETEXT:10,10," + name + ",Arial", "WRITETEXT:10,10," + name + ",Arial"},
        {name + ":" + name, "XXXX:" + name},
        {"ADDVARIABLE:V,a&semicolon;" + name + ":x", "ADDVARIABLE:V,a&semicolon;" + name + ":x"},
        {"ADDVARIABLE:V,a&amp;lt;" + name + ";" + name + ":F", "ADDVARIABLE:V,a&amp;lt;" + name + ";XXXX:F"},
        {"WRITETEXT:&quot;" + name + "&quot;;X:1", "WRITETEXT:&quot;" + name + "&quot;;X:1"},
        // a real ";" ends the value: what follows is an entry of its own
        {"WRITETEXT:a;" + name + ":F", "WRITETEXT:a;XXXX:F"},
        // the names are blanked in exactly their own case
        {pvl::ToUpperAscii(name) + ":F", pvl::ToUpperAscii(name) + ":F"},
    };
    for (const Case& c : cases) EXPECT_EQ(pvl::BlankDocumentOnlyOptions(c.text), c.blanked) << c.text;
  }
  for (const char* text : {"", ";;", "RESIZE:1,1;FLIP:H", "PROCESSIMAGE:/tmp/ProcessTime.jpg"})
    EXPECT_EQ(pvl::BlankDocumentOnlyOptions(text), text);
}

TEST(StringHashMap, WalksBucketsAscendingNewestFirst) {
  // "A" and "R" share bucket 14 (65 and 82 modulo 17), "B" is in 15, "C" in 16, "0" (48) in 14 too.
  pvl::CStringHashMap<std::string> map;
  map.Set("B", "b");
  map.Set("A", "a");
  map.Set("C", "c");
  map.Set("R", "r");
  map.Set("A", "a2");  // replacing keeps the place
  std::string walk;
  map.ForEach([&](const std::string& k, const std::string& v) { walk += k + "=" + v + " "; });
  EXPECT_EQ(walk, "R=r A=a2 B=b C=c ");
  EXPECT_EQ(map.size(), 4u);
  ASSERT_NE(map.Find("R"), nullptr);
  EXPECT_EQ(*map.Find("R"), "r");
  EXPECT_EQ(map.Find("r"), nullptr);
}

TEST(StringHashMap, HashIsTimes33OverSignedBytes) {
  EXPECT_EQ(pvl::CStringHashMap<int>::Hash("ab"), 97u * 33u + 98u);
  // A byte above 0x7F counts as negative.
  EXPECT_EQ(pvl::CStringHashMap<int>::Hash("a\xE9"), 97u * 33u - 23u);
}

}  // namespace
