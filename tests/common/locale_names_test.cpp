/*
 * Checks the mapping in both directions between Windows language identifiers and locale names,
 * including neutral identifiers and aliases. It also checks the fallback to the environment when
 * the name is empty.
 */
#include "common/locale_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

TEST(LocaleNames, NamesOfLanguageIdentifiers) {
  const struct {
    uint16_t id;
    const char* name;
  } cases[] = {{0x0407, "de_DE"}, {0x1407, "de_LI"}, {0x1807, "de"},   {0x0004, "zh_CN"},
               {0x0C0A, "es_ES@modern"}, {0x0000, "C"}, {0x03FF, "C"}, {0x0414, "nb_NO"},
               {0x782C, "az@latin"}, {0x0491, "gd_GB"}, {0x0051, "bo"}, {0x7C1A, "sr"}};
  // Identifiers with no entry, such as 0x0000 and 0x03FF, give "C". Some identifiers give a bare
  // language, such as "de" for 0x1807 or "bo" for 0x0051.
  for (const auto& c : cases) EXPECT_EQ(LocaleNameFromLangId(c.id), c.name) << std::hex << c.id;
}

TEST(LocaleNames, IdentifiersOfNames) {
  const struct {
    const char* name;
    uint16_t id;
  } cases[] = {{"de_DE", 0x0407}, {"de", 0x0407},   {"DE_de", 0},       {"ar", 0x0401},
               {"zh", 0x0404},    {"no", 0x0414},   {"nb_NO", 0},       {"no_NB", 0x0414},
               {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"sr", 0x701A},    {"bs", 0x781A},
               {"mn_MN", 0x0450}, {"mn_CN", 0x0850}, {"gd_GB", 0x0491}, {"ja", 0},
               {"ja_JP", 0},      {"jp", 0x0411},   {"en_GB", 0},       {"en_UK", 0x0809},
               {"nso_ZA", 0x046C}, {"st_LS", 0x0430}, {"C", 0},         {"az_AZ@latin", 0x042C},
               {"hsb", 0x002E},   {"zh_CN2", 0x0004}};
  // Name lookup is exact in case and region: "DE_de", "ja_JP" and "en_GB" give 0, while "jp",
  // "en_UK" and "no_NB" are accepted. A bare language maps to a single identifier, for example
  // "de" to 0x0407.
  for (const auto& c : cases) EXPECT_EQ(LangIdFromLocaleName(c.name), c.id) << c.name;
}

TEST(LocaleNames, LocaleIdentifiersAndTheDefault) {
  // The second argument fills the bits above the 16-bit language identifier, so 1 turns 0x409 into
  // 0x10409. An unknown name gives 0 whatever that argument is.
  EXPECT_EQ(LcidFromLocaleName("en_US", 0), 0x409u);
  EXPECT_EQ(LcidFromLocaleName("en_US", 1), 0x10409u);
  EXPECT_EQ(LcidFromLocaleName("xx_XX", 1), 0u);

  // An empty name reads the locale from the environment, so the three variables are saved, cleared
  // and later restored, leaving LANG alone to decide. "C.UTF-8" maps to 0x0409.
  std::optional<std::string> saved[3];
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (int i = 0; i < 3; ++i) {
    if (const char* v = std::getenv(names[i])) saved[i] = v;
    ::unsetenv(names[i]);
  }
  ::setenv("LANG", "fr_CA.UTF-8", 1);
  EXPECT_EQ(LangIdFromLocaleName(""), 0x0C0C);
  ::setenv("LANG", "C.UTF-8", 1);
  EXPECT_EQ(LangIdFromLocaleName(""), 0x0409);
  for (int i = 0; i < 3; ++i) saved[i] ? ::setenv(names[i], saved[i]->c_str(), 1) : ::unsetenv(names[i]);
}

}  // namespace
