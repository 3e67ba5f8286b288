/*
 * Implements the out-of-line parts of the string and universal-ID classes and builds a default
 * user name. Counting and comparing work on the raw UTF-8 bytes, while ID text goes through
 * ParseUnid and UnidText.
 */
#include "platform/notes/ln_base.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>

#include "platform/notes/ln_support.h"
#include "platform/notes/store.h"

LNINT LNString::GetCharacterCount() const {
  LNINT n = 0;
  for (unsigned char c : text_)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

LNINT LNStringCompare(const LNString& a, const LNString& b, LNSTRINGCOMPAREFLAGS flags) {
  const std::string& x = a.str();
  const std::string& y = b.str();
  size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(x[i]);
    unsigned char d = static_cast<unsigned char>(y[i]);
    if (flags == LNSTRINGCOMPAREFLAGS_CASE_INSENSITIVE) {
      // Only ASCII A-Z are folded; multi-byte UTF-8 letters are compared as raw bytes.
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
      if (d >= 'A' && d <= 'Z') d = static_cast<unsigned char>(d - 'A' + 'a');
    }
    if (c != d) return c < d ? -1 : 1;
  }
  // When the shared prefix is equal, the shorter text sorts first: "ab" comes before "abc".
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

LNUniversalID::LNUniversalID() { std::memset(&unid_, 0, sizeof unid_); }
LNUniversalID::LNUniversalID(const UNIVERSALNOTEID& unid) : unid_(unid) {}
LNUniversalID::LNUniversalID(const LNString& text) {
  std::memset(&unid_, 0, sizeof unid_);
  UNIVERSALNOTEID u;
  if (pvl::notes::ParseUnid(text.str(), &u)) unid_ = u;
}
LNString LNUniversalID::GetText() const { return LNString(pvl::notes::UnidText(unid_)); }
bool LNUniversalID::IsNull() const {
  return !unid_.File.Innards[0] && !unid_.File.Innards[1] && !unid_.Note.Innards[0] && !unid_.Note.Innards[1];
}

namespace pvl::notes {

std::string DefaultUserName() {
  std::string login;
  struct passwd pw;
  struct passwd* result = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_name) login = result->pw_name;
  // If the lookup fails or gives an empty name, the numeric uid is used, so uid 1000 gives
  // "CN=user1000/O=local".
  if (login.empty()) login = "user" + std::to_string(getuid());
  return "CN=" + login + "/O=local";
}

}  // namespace pvl::notes
