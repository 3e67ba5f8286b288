// The text forms of replica and universal IDs: high word first, upper-case
// digits, and a strict read back.
#include "platform/notes/id_text.h"

#include <gtest/gtest.h>

namespace {

// ReplicaText writes the second word of the TIMEDATE first, so {0x89ABCDEF, 0x01234567} reads
// "01234567" then "89ABCDEF". UnidText writes the first TIMEDATE and then the second, each in that
// high-word-first order.
TEST(IdText, HighWordFirstInUpperCaseDigits) {
  EXPECT_EQ(pvl::notes::WordText(0xABCu), "00000ABC");
  EXPECT_EQ(pvl::notes::ReplicaText(TIMEDATE{{0x89ABCDEFu, 0x01234567u}}), "0123456789ABCDEF");
  const UNIVERSALNOTEID unid{TIMEDATE{{2u, 1u}}, TIMEDATE{{0xFFFFFFFFu, 0xAu}}};
  EXPECT_EQ(pvl::notes::UnidText(unid), "00000001000000020000000AFFFFFFFF");
}

// ParseReplica takes sixteen hex digits in either case, with one optional colon only after the
// eighth digit. A wrong length, a misplaced colon, a non-hex digit or empty text is refused.
TEST(IdText, ReadBackTakesBothCasesAndRefusesAnyOtherShape) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"0123456789abcdef", true},   {"01234567:89ABCDEF", true}, {"0123456789ABCDE", false},
      {"0123456789ABCDEF0", false}, {"0123456:789ABCDEF", false}, {"0123456789ABCDEG", false},
      {"", false},
  };
  for (const Case& c : cases) {
    TIMEDATE id{};
    EXPECT_EQ(pvl::notes::ParseReplica(c.text, &id), c.ok) << c.text;
    // Each accepted form parses to the same ID, so writing it back gives one upper-case text.
    if (c.ok) {
      EXPECT_EQ(pvl::notes::ReplicaText(id), "0123456789ABCDEF") << c.text;
    }
  }
  UNIVERSALNOTEID unid{};
  EXPECT_TRUE(pvl::notes::ParseUnid("00000001000000020000000affffffff", &unid));
  EXPECT_EQ(pvl::notes::UnidText(unid), "00000001000000020000000AFFFFFFFF");
  // ParseUnid needs all 32 digits: one digit short, or one non-hex digit, fails.
  EXPECT_FALSE(pvl::notes::ParseUnid("00000001000000020000000AFFFFFFF", &unid));
  EXPECT_FALSE(pvl::notes::ParseUnid("00000001000000020000000AFFFFFFFX", &unid));
}

}  // namespace
