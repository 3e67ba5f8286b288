/*
 * Converts replica IDs and universal note IDs to and from hexadecimal text, eight digits per
 * 32-bit word with the high word first. The writers format each word with WordText. The parsers
 * check the length first and then read each word with ParseHexWord. A parse that fails part way
 * may already have filled the earlier words of the target.
 */
#include "platform/notes/id_text.h"

#include <cstdio>

namespace pvl::notes {
namespace {

// Eight hexadecimal digits from pos on; false at any other character.
bool ParseHexWord(const std::string& s, size_t pos, uint32_t* out) {
  // Callers check the length first, so s[pos..pos+7] is always in range; nothing here checks the
  // bounds.
  uint32_t v = 0;
  for (size_t i = pos; i < pos + 8; ++i) {
    char c = s[i];
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return false;
    // Each digit adds four bits, so eight digits fill exactly 32 bits with no overflow.
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

}  // namespace

std::string WordText(uint32_t word) {
  char buf[9];
  // Nine bytes hold the eight digits plus the terminating NUL.
  std::snprintf(buf, sizeof buf, "%08X", word);
  return buf;
}

std::string ReplicaText(const TIMEDATE& id) { return WordText(id.Innards[1]) + WordText(id.Innards[0]); }

bool ParseReplica(const std::string& text, TIMEDATE* id) {
  std::string t = text;
  // For example, "0123ABCD:89ABCDEF" loses its colon and becomes "0123ABCD89ABCDEF", giving
  // Innards[1] = 0x0123ABCD and Innards[0] = 0x89ABCDEF.
  if (t.size() == 17 && t[8] == ':') t.erase(8, 1);
  if (t.size() != 16) return false;
  return ParseHexWord(t, 0, &id->Innards[1]) && ParseHexWord(t, 8, &id->Innards[0]);
}

std::string UnidText(const UNIVERSALNOTEID& u) {
  return WordText(u.File.Innards[1]) + WordText(u.File.Innards[0]) + WordText(u.Note.Innards[1]) +
         WordText(u.Note.Innards[0]);
}

bool ParseUnid(const std::string& text, UNIVERSALNOTEID* u) {
  if (text.size() != 32) return false;
  return ParseHexWord(text, 0, &u->File.Innards[1]) && ParseHexWord(text, 8, &u->File.Innards[0]) &&
         ParseHexWord(text, 16, &u->Note.Innards[1]) && ParseHexWord(text, 24, &u->Note.Innards[0]);
}

}  // namespace pvl::notes
