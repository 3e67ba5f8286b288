// REPLACEWITHVARIABLE on a rich-text field with formatted runs, text spelt
// with references, a link, an attachment icon and code: the value is the
// text as a reader sees it, and the picture goes where that text stood.
#include <gtest/gtest.h>

#include <string>

#include "platform/notes/dxl_import.h"
#include "platform/notes/records.h"
#include "tests/engine/notes_road_calls.h"

namespace {

using pvl::test::Engine;

constexpr int kNothingChanged = 2001;

// The field as DXL writes it; after a replacement the picture stands for
// the text.
constexpr const char* kBody =
    "<pardef id='1'/><par def='1'>a &lt;b&gt; &amp; c \"q\" 'x' [[P]]"
    "<run><font size='14pt' style='bold'/>bold [[R]] here</run> mid <run><font size='10pt'/>tail</run>"
    "<urllink href='http://h/[[P]]'>link</urllink></par>"
    "<par def='1'><attachmentref name='f.txt' displayname='f.txt'><picture height='34px' width='62px'>"
    "<notesbitmap>AAECAwQFBgc=\n</notesbitmap></picture></attachmentref></par>";

class NotesRoadReplaceText : public pvl::test::NotesRoadCalls {
 protected:
  void SetUp() override {
    NotesRoadCalls::SetUp();
    WriteBody(kBody);
  }

  void WriteBody(const std::string& body) const {
    pvl::notes::ItemData item;
    ASSERT_TRUE(pvl::notes::ParseItemFragment("<item name='Body'><richtext>" + body + "</richtext></item>", &item));
    document_.With([&](LNDatabase&, LNDocument& doc) {
      LNRichText body;
      ASSERT_EQ(doc.CreateItem("Body", &body, 0, LNITEMOPTION_DELETE_APPEND), 0u);
      LNCompositeData records;
      records.Write(item.value.data(), static_cast<LNINT>(item.value.size()));
      ASSERT_EQ(body.Append(records), 0u);
      ASSERT_EQ(doc.Save(0), 0u);
    });
    ASSERT_EQ(BodyMarkup(), body);
  }

  // The stored Body as DXL, each imported picture written "#".
  std::string BodyMarkup() const {
    std::shared_ptr<pvl::notes::Store> store;
    EXPECT_EQ(pvl::notes::Store::Open(document_.database(), &store), NOERROR);
    pvl::notes::NoteRow row;
    pvl::notes::ItemList list;
    EXPECT_EQ(store->LoadNote(document_.noteId(), &row, &list), NOERROR);
    std::string markup;
    for (const auto& stored : list)
      if (stored->name == "Body") EXPECT_TRUE(pvl::notes::RenderRecords(stored->value, &markup));
    for (size_t at = markup.find("<picture height='48px'"); at != std::string::npos;
         at = markup.find("<picture height='48px'", at)) {
      const size_t end = markup.find("</picture>", at);
      if (end == std::string::npos) break;
      markup.replace(at, end + 10 - at, "#");
    }
    return markup;
  }

  std::map<std::string, std::string> Stored() const {
    auto items = pvl::test::ReadStoredItems(document_.database(), document_.noteId());
    items.erase("QLPVL_Log");
    return items;
  }

  // Replaces the value (as the option gives it): `expected` is the Body
  // after it, or empty when the value is not found and nothing may change.
  void ExpectReplaced(const std::string& value, const std::string& expected) const {
    const auto before = Stored();
    const int result = Import("Body", "REPLACEWITHVARIABLE:" + value);
    if (expected.empty()) {
      EXPECT_EQ(result, kNothingChanged);
      EXPECT_EQ(Engine().ReadLastError().number, 3000);
      EXPECT_EQ(Stored(), before);
      return;
    }
    ASSERT_EQ(result, 0) << Engine().ReadLastError().text;
    EXPECT_EQ(BodyMarkup(), expected);
    EXPECT_EQ(pvl::test::ChangedItems(before, Stored()), std::set<std::string>{"Body"});
  }
};

// Each value, written in the option language, is found where a reader sees
// it; one that only the markup holds is not found, and nothing changes.
TEST_F(NotesRoadReplaceText, TheValueIsReplacedWhereAReaderSeesIt) {
  const std::string original = kBody;
  auto body = [&](const std::string& from, const std::string& to) {
    std::string expected = original;
    expected.replace(expected.find(from), from.size(), to);
    return expected;
  };
  struct Case {
    const char* value;  // as the option gives it
    std::string expected;  // empty: not found
  } cases[] = {
      {"&amp;", body("&amp; c", "# c")},
      {"&lt;b&gt;", body("&lt;b&gt;", "#")},
      {"&quot;q&quot; &apos;x&apos;", body("\"q\" 'x'", "#")},
      {"[[R]]", body("bold [[R]] here", "bold # here")},
      {"mid", body(" mid ", " # ")},
      {"[[P]]", body("[[P]]<run>", "#<run>")},  // not in the link's address
      {"link", body(">link<", ">#<")},
      {"here mid", ""},  // across the end of a run
      {"AAEC", ""},      // Base64 data of the icon
      {"pardef", ""},    // an element name
      {"14pt", ""},      // an attribute value
      {"f.txt", ""},     // the attachment's name
      {"lt;b", ""},      // a reference's spelling
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ExpectReplaced(c.value, c.expected);
    if (!c.expected.empty()) WriteBody(kBody);
  }
}

// Code runs and is never shown: a value that only a formula or a script
// holds is not found and nothing changes; one that also stands in the text
// is replaced there, and the code keeps it.
TEST_F(NotesRoadReplaceText, CodeIsNotText) {
  const std::string formula =
      "<par><computedtext><code event='value'><formula>\"[[F]]\"</formula></code></computedtext> t</par>";
  const std::string script =
      "<par><actionhotspot><code event='click'><lotusscript>Print \"[[F]]\"</lotusscript></code>go"
      "</actionhotspot></par>";
  struct Case {
    std::string body;
    std::string expected;  // empty: not found
  } cases[] = {
      {formula, ""},
      {script, ""},
      {formula + script + "<par>[[F]]</par>", formula + script + "<par>#</par>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    WriteBody(c.body);
    ExpectReplaced("[[F]]", c.expected);
  }
}

}  // namespace
