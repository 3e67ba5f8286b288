#include "platform/win/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace pvl::win {
namespace {

using Mode = Base64Decoder::Mode;

std::string Bytes(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xFF);
  return bytes;
}

// Every layout the system writes, at the edges of a group and of a line.
TEST(Base64, LayoutsBreakAndCloseLinesAsAsked) {
  const Base64Layout oneLine{};
  const Base64Layout lf76{.lineLength = 76, .lineEnd = "\n"};
  const Base64Layout crlf76{.lineLength = 76, .lineEnd = "\r\n"};
  const Base64Layout document{.lineLength = 64,
                              .lineEnd = "\r\n",
                              .leadingLineEnd = true,
                              .lastLine = Base64Layout::LastLine::kClosedWhenPadded};
  struct Case {
    const Base64Layout* layout;
    std::string bytes;
    std::string text;
  } cases[] = {
      {&oneLine, "", ""},
      {&oneLine, "alice:s3cret", "YWxpY2U6czNjcmV0"},
      {&oneLine, "a", "YQ=="},
      {&oneLine, "ab", "YWI="},
      {&lf76, "", ""},
      {&lf76, "abcd", "YWJjZA==\n"},
      {&lf76, Bytes(57), EncodeBase64(Bytes(57)) + "\n"},
      {&crlf76, Bytes(58), EncodeBase64(Bytes(57)) + "\r\nSA==\r\n"},  // byte 57 is "H"
      {&document, "abc", "\r\nYWJj"},
      {&document, "abcd", "\r\nYWJjZA==\r\n"},
      {&document, "ab", "\r\nYWI=\r\n"},
      {&document, Bytes(48), "\r\n" + EncodeBase64(Bytes(48)) + "\r\n"},
      {&document, Bytes(49), "\r\n" + EncodeBase64(Bytes(48)) + "\r\n" + EncodeBase64(Bytes(49)).substr(64) + "\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeBase64(c.bytes, *c.layout), c.text) << c.bytes.size() << " " << c.layout->lineLength;
  }
  ASSERT_EQ(EncodeBase64(Bytes(57)).size(), 76u);

  // Appending keeps what the text held, and pieces of whole lines join up.
  std::string text = "<data>";
  AppendBase64(Bytes(57 * 3).substr(0, 57 * 2), crlf76, &text);
  AppendBase64(Bytes(57 * 3).substr(57 * 2), crlf76, &text);
  EXPECT_EQ(text, "<data>" + EncodeBase64(Bytes(57 * 3), crlf76));
}

TEST(Base64, BothModesDecodeWhatTheEncoderWrites) {
  const Base64Layout crlf64{.lineLength = 64, .lineEnd = "\r\n", .leadingLineEnd = true};
  for (size_t n : {0, 1, 2, 3, 4, 47, 48, 49, 300}) {
    for (Mode mode : {Mode::kStrict, Mode::kLenient}) {
      std::string back;
      ASSERT_TRUE(DecodeBase64(EncodeBase64(Bytes(n), crlf64), &back, mode)) << n;
      EXPECT_EQ(back, Bytes(n)) << n;
    }
  }
}

TEST(Base64, StrictAndLenientReadBadTextTheirOwnWay) {
  struct Case {
    const char* text;
    bool strictOk;
    std::string strict;   // decoded in strict mode, when it succeeds
    std::string lenient;  // decoded in lenient mode
  } cases[] = {
      {"YW\tJj\r\n Z A==", true, "abcd", "abcd"},
      {"YWJj*ZA==", false, "", "abcd"},       // a character outside the alphabet
      {"YQ==YWJj", false, "", "aabc"},        // data after the padding
      {"YWI", true, "ab", ""},                // unpadded tail; lenient drops it
      {"Y", false, "", ""},                   // a lone last character
      {"Y===", false, "", ""},                // padding too early
      {"QQ==\n", true, "A", "A"},
  };
  for (const Case& c : cases) {
    std::string strict;
    EXPECT_EQ(DecodeBase64(c.text, &strict, Mode::kStrict), c.strictOk) << c.text;
    if (c.strictOk) {
      EXPECT_EQ(strict, c.strict) << c.text;
    }
    std::string lenient;
    EXPECT_TRUE(DecodeBase64(c.text, &lenient, Mode::kLenient)) << c.text;
    EXPECT_EQ(lenient, c.lenient) << c.text;
  }
}

TEST(Base64, TextCutAnywhereDecodesAsAWhole) {
  const std::string text = EncodeBase64(Bytes(100), {.lineLength = 76, .lineEnd = "\n"});
  for (Mode mode : {Mode::kStrict, Mode::kLenient}) {
    for (size_t cut = 0; cut <= text.size(); cut += 5) {
      Base64Decoder decoder(mode);
      std::string out;
      ASSERT_TRUE(decoder.Feed(text.substr(0, cut), &out));
      ASSERT_TRUE(decoder.Feed(text.substr(cut), &out));
      ASSERT_TRUE(decoder.Finish(&out));
      EXPECT_EQ(out, Bytes(100)) << cut;
    }
  }
}

// A text that turns out to be no Base64 comes back as it came, from the
// decoded bytes and the kept layout, wherever it fails and however it was
// cut into pieces.
TEST(Base64, StrictTextComesBackAsItCame) {
  const std::string lines = EncodeBase64(Bytes(200), {.lineLength = 76, .lineEnd = "\n"});
  const struct {
    std::string text;
    bool feeds;  // every piece is accepted (the end may still be incomplete)
  } cases[] = {
      {lines + "not Base64 <at all>", false},
      {"\n  " + lines.substr(0, 150) + "\t*" + lines.substr(150), false},
      {"QR==  \r\n", true},        // padded, with bits the bytes do not keep
      {"QR= \n=x", false},          // data after the padding
      {"YWJj YW\n", true},          // ends inside a group
      {"Y", true},                  // a lone character
      {" \n \n", true},
      {"YW=\n\n" + lines, false},    // padding inside the lines
  };
  for (const auto& c : cases) {
    for (size_t cut : {size_t{0}, size_t{1}, size_t{3}, size_t{77}, c.text.size()}) {
      if (cut > c.text.size()) continue;
      Base64Decoder decoder;
      decoder.KeepLayout(true);
      std::string out;
      std::string rest;
      bool ok = true;
      for (const std::string& piece : {c.text.substr(0, cut), c.text.substr(cut)}) {
        if (!ok) {
          rest += piece;
        } else if (!decoder.Feed(piece, &out)) {
          ok = false;
          rest = piece.substr(decoder.FailedAt());
        }
      }
      EXPECT_EQ(ok, c.feeds) << c.text << " cut " << cut;
      EXPECT_EQ(decoder.RebuildText(out) + rest, c.text) << c.text << " cut " << cut;
    }
  }
  // A regular layout costs one run of each kind, however long the text.
  Base64Decoder decoder;
  decoder.KeepLayout(true);
  std::string out;
  ASSERT_TRUE(decoder.Feed(EncodeBase64(Bytes(57 * 1000 + 5), {.lineLength = 76, .lineEnd = "\r\n"}), &out));
  EXPECT_LE(decoder.LayoutRuns(), 2u);
  EXPECT_TRUE(decoder.Finish(&out));
  EXPECT_EQ(out, Bytes(57 * 1000 + 5));
}

}  // namespace
}  // namespace pvl::win
