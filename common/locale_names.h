// Windows language identifiers (LANGID: primary language in the low 10
// bits, sublanguage in the high 6 bits) and locale identifiers (LCID) to and
// from locale names such as "de", "de_DE" or "az_AZ@latin".
#pragma once

#include <cstdint>
#include <string>

// The name of the identifier: its sublanguage's name when the table has
// one, else the language's neutral name, "C" for an unknown language.
std::string LocaleNameFromLangId(uint16_t langId);
// The identifier of a name (compared exactly), 0 when the name is not
// known; an empty name gives the system's default language.
uint16_t LangIdFromLocaleName(const std::string& name);
// The sort identifier in bits 16 and up and the LANGID below; 0 for an
// unknown name.
uint32_t LcidFromLocaleName(const std::string& name, uint32_t sortId);

namespace pvl {
// The language of the user's locale settings (LC_ALL, LC_MESSAGES, LANG):
// its LANGID, or en_US (0x0409) when it names none that is known.
uint16_t SystemDefaultLangId();
}  // namespace pvl
