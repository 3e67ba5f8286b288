#include "engine/rich_text_search.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pvl::engine::ContainsReadableText;
using pvl::engine::ReplaceReadableText;

// Each text is replaced by "#" where a reader sees it, references included,
// and nowhere in the markup, Base64 data or code; a text that only those
// hold is not found and the markup stays as it was.
TEST(RichTextSearch, ReplacesReadableTextOnly) {
  const std::string bitmap = "<picture><notesbitmap>AAECAwQF\nBgc=\n</notesbitmap></picture>";
  const std::string computed = "<computedtext><code event='value'><formula>\"[[P]]\"</formula></code></computedtext>";
  const std::string script = "<code event='click'><lotusscript>Print \"[[P]]\"</lotusscript></code>";
  struct Case {
    const char* what;
    std::string markup;
    std::string text;
    std::string expected;  // empty: not found
  } cases[] = {
      {"a reference: only the character it spells", "<par>a &lt;b&gt; &amp; c</par>", "&",
       "<par>a &lt;b&gt; # c</par>"},
      {"text spelt with references", "<par>a &lt;b&gt; &amp; c</par>", "<b>", "<par>a # &amp; c</par>"},
      {"a reference's spelling", "<par>a &lt;b&gt; &amp; c</par>", "lt;", ""},
      {"quotes, raw and as references", "<par>say \"hi\" it&apos;s &quot;hi&quot;</par>", "\"hi\"",
       "<par>say # it&apos;s #</par>"},
      {"numeric references", "<par>line&#13;end &#x20AC;5</par>", "\xE2\x82\xAC" "5", "<par>line&#13;end #</par>"},
      {"a carriage return", "<par>line&#13;end</par>", "\r", "<par>line#end</par>"},
      {"half a referenced character", "<par>&#x20AC;</par>", "\x82\xAC", ""},
      {"half a character", "<par>caf\xC3\xA9</par>", "\xA9", ""},
      {"a run between runs", "<par>x <run><font size='14pt'/>[[P]]</run> <run><font/>y</run></par>", "[[P]]",
       "<par>x <run><font size='14pt'/>#</run> <run><font/>y</run></par>"},
      {"text between runs", "<par><run><font/>x</run> mid <run><font/>y</run></par>", "mid",
       "<par><run><font/>x</run> # <run><font/>y</run></par>"},
      {"text across runs", "<par>before <run><font/>[[P]]</run> after</par>", "before [[P]]", ""},
      {"also an attribute value", "<par><run><font size='14pt'/>14pt</run></par>", "14pt",
       "<par><run><font size='14pt'/>#</run></par>"},
      {"only an attribute value", "<par><urllink href='http://h/[[P]]'>go</urllink></par>", "[[P]]", ""},
      {"an attribute value holding \">\"", "<par><font name='a>[[P]]'/>t</par>", "[[P]]", ""},
      {"also an element name", "<pardef id='1'/><par def='1'>pardef</par>", "pardef",
       "<pardef id='1'/><par def='1'>#</par>"},
      {"only element names", "<pardef id='1'/><par def='1'>x</par>", "par", ""},
      {"also Base64 data", "<par>" + bitmap + "AAEC</par>", "AAEC", "<par>" + bitmap + "#</par>"},
      {"only Base64 data", "<par>" + bitmap + "</par>", "AAEC", ""},
      {"every occurrence", "<par>[[P]] and [[P]]</par><par>[[P]]</par>", "[[P]]", "<par># and #</par><par>#</par>"},
      {"only a computed text's formula", "<par>" + computed + " t</par>", "[[P]]", ""},
      {"also a computed text's formula", "<par>" + computed + " [[P]]</par>", "[[P]]", "<par>" + computed + " #</par>"},
      {"a hotspot's script, not its text", "<par><actionhotspot>" + script + "[[P]]</actionhotspot></par>", "[[P]]",
       "<par><actionhotspot>" + script + "#</actionhotspot></par>"},
      {"only a button's JavaScript",
       "<par><button><code event='onClick' for='web'><javascript>alert('[[P]]')</javascript></code>go</button></par>",
       "[[P]]", ""},
      {"only a hide-when formula",
       "<pardef id='1'><code event='hidewhen'><formula>@Contains(x; \"[[P]]\")</formula></code></pardef>"
       "<par def='1'>x</par>",
       "[[P]]", ""},
      {"only code of another kind", "<par><actionhotspot><code event='click'>[[P]]</code>go</actionhotspot></par>",
       "[[P]]", ""},
      {"only a formula item", "<item name='$Formula'><formula>SELECT Form = \"[[P]]\"</formula></item>", "[[P]]", ""},
      {"comments and CDATA", "<par><!-- [[P]] --><![CDATA[[[P]]]]><?x [[P]]?></par>", "[[P]]", ""},
      {"layout between paragraphs", "<richtext>\n<par>a\nb</par>\n</richtext>", "\n", "<richtext>\n<par>a#b</par>\n</richtext>"},
  };
  for (const Case& c : cases) {
    std::string markup = c.markup;
    const size_t replaced = ReplaceReadableText(markup, c.text, "#");
    EXPECT_EQ(ContainsReadableText(c.markup, c.text), !c.expected.empty()) << c.what;
    if (c.expected.empty()) {
      EXPECT_EQ(replaced, 0u) << c.what;
      EXPECT_EQ(markup, c.markup) << c.what;
    } else {
      EXPECT_GT(replaced, 0u) << c.what;
      EXPECT_EQ(markup, c.expected) << c.what;
    }
  }
}

// Markup cut short, or a text that is empty, finds nothing and does no harm.
TEST(RichTextSearch, BrokenMarkupAndEmptyText) {
  for (const std::string markup : {"<par>a", "<par a='", "<!-- a", "<![CDATA[a", "<!DOCTYPE x [", "a &amp", "<"}) {
    std::string copy = markup;
    EXPECT_EQ(ReplaceReadableText(copy, "", "#"), 0u) << markup;
    ReplaceReadableText(copy, "a", "#");
    EXPECT_FALSE(ContainsReadableText(markup, "x")) << markup;
  }
  std::string tail = "<par>a &amp";
  EXPECT_EQ(ReplaceReadableText(tail, "&amp", "#"), 1u);
  EXPECT_EQ(tail, "<par>a #");
}

}  // namespace
