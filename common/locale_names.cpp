/*
 * Maps 16-bit language identifiers to locale names and back, using one table of primary language
 * numbers, each with a neutral name and its sub-language names. An identifier keeps the primary
 * number in its low 10 bits and the sub-language in the upper 6. LocaleNameFromLangId splits an
 * identifier and walks the table. NameList builds the reverse map once from the same table plus
 * set identifiers, omitted names and extra spellings. SystemDefaultLangId looks up a name taken
 * from the locale environment variables, and LangIdFromLocaleName and LcidFromLocaleName fall back
 * to it for an empty name.
 */
#include "common/locale_names.h"

#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// One sub-language number of a language and the locale name it maps to.
struct SubName {
  uint16_t sub;
  const char* name;
};

// One primary language number, the neutral name used when no listed sub-language matches, and its
// sub-languages.
struct Language {
  uint16_t primary;
  const char* neutral;
  // A name may appear under more than one sub number, e.g. zh_CN under 0 and 2 of zh.
  std::vector<SubName> subs;
};

// Built on the first call and kept for the program's life; both lookups walk it in this order.
const std::vector<Language>& Languages() {
  static const std::vector<Language> table = {
    {0x01, "ar", {{1, "ar_SA"}, {2, "ar_IQ"}, {3, "ar_EG"}, {4, "ar_LY"}, {5, "ar_DZ"}, {6, "ar_MA"}, {7, "ar_TN"}, {8, "ar_OM"}, {9, "ar_YE"}, {10, "ar_SY"}, {11, "ar_JO"}, {12, "ar_LB"}, {13, "ar_KW"}, {14, "ar_AE"}, {15, "ar_BH"}, {16, "ar_QA"}}},
    {0x02, "bg", {{1, "bg_BG"}}},
    {0x03, "ca", {{1, "ca_ES"}}},
    {0x04, "zh", {{0, "zh_CN"}, {1, "zh_TW"}, {2, "zh_CN"}, {3, "zh_HK"}, {4, "zh_SG"}, {5, "zh_MO"}, {31, "zh_TW"}}},
    {0x05, "cs", {{1, "cs_CZ"}}},
    {0x06, "da", {{1, "da_DK"}}},
    {0x07, "de", {{1, "de_DE"}, {2, "de_CH"}, {3, "de_AT"}, {4, "de_LU"}, {5, "de_LI"}}},
    {0x08, "el", {{1, "el_GR"}}},
    {0x09, "en", {{1, "en_US"}, {2, "en_GB"}, {3, "en_AU"}, {4, "en_CA"}, {5, "en_NZ"}, {6, "en_IE"}, {7, "en_ZA"}, {8, "en_JM"}, {9, "en_GD"}, {10, "en_BZ"}, {11, "en_TT"}, {12, "en_ZW"}, {13, "en_PH"}, {14, "en_ID"}, {15, "en_HK"}, {16, "en_IN"}, {17, "en_MY"}, {18, "en_SG"}}},
    {0x0A, "es", {{1, "es_ES"}, {2, "es_MX"}, {3, "es_ES@modern"}, {4, "es_GT"}, {5, "es_CR"}, {6, "es_PA"}, {7, "es_DO"}, {8, "es_VE"}, {9, "es_CO"}, {10, "es_PE"}, {11, "es_AR"}, {12, "es_EC"}, {13, "es_CL"}, {14, "es_UY"}, {15, "es_PY"}, {16, "es_BO"}, {17, "es_SV"}, {18, "es_HN"}, {19, "es_NI"}, {20, "es_PR"}, {21, "es_US"}}},
    {0x0B, "fi", {{1, "fi_FI"}}},
    {0x0C, "fr", {{1, "fr_FR"}, {2, "fr_BE"}, {3, "fr_CA"}, {4, "fr_CH"}, {5, "fr_LU"}, {6, "fr_MC"}, {8, "fr_RE"}, {9, "fr_CG"}, {10, "fr_SN"}, {11, "fr_CM"}, {12, "fr_CI"}, {13, "fr_ML"}, {14, "fr_MA"}, {15, "fr_HT"}}},
    {0x0D, "he", {{1, "he_IL"}}},
    {0x0E, "hu", {{1, "hu_HU"}}},
    {0x0F, "is", {{1, "is_IS"}}},
    {0x10, "it", {{1, "it_IT"}, {2, "it_CH"}}},
    {0x11, "ja", {{1, "ja_JP"}}},
    {0x12, "ko", {{1, "ko_KR"}}},
    {0x13, "nl", {{1, "nl_NL"}, {2, "nl_BE"}, {3, "nl_SR"}}},
    {0x14, "no", {{1, "nb_NO"}, {2, "nn_NO"}, {30, "nn"}, {31, "nb"}}},
    {0x15, "pl", {{1, "pl_PL"}}},
    {0x16, "pt", {{1, "pt_BR"}, {2, "pt_PT"}}},
    {0x17, "rm", {{1, "rm_CH"}}},
    {0x18, "ro", {{1, "ro_RO"}, {2, "ro_MD"}}},
    {0x19, "ru", {{1, "ru_RU"}, {2, "ru_MD"}}},
    {0x1A, "hr", {{1, "hr_HR"}, {2, "sr_CS"}, {3, "sr_CS@cyrillic"}, {4, "hr_BA"}, {5, "bs_BA"}, {6, "sr_BA"}, {7, "sr_BA@cyrillic"}, {8, "bs_BA@cyrillic"}, {9, "sr_RS"}, {10, "sr_RS@cyrillic"}, {11, "sr_ME"}, {12, "sr_ME@cyrillic"}, {25, "bs@cyrillic"}, {26, "bs"}, {27, "sr@cyrillic"}, {28, "sr"}, {30, "bs"}, {31, "sr"}}},
    {0x1B, "sk", {{1, "sk_SK"}}},
    {0x1C, "sq", {{1, "sq_AL"}}},
    {0x1D, "sv", {{1, "sv_SE"}, {2, "sv_FI"}}},
    {0x1E, "th", {{1, "th_TH"}}},
    {0x1F, "tr", {{1, "tr_TR"}}},
    {0x20, "ur", {{1, "ur_PK"}, {2, "ur_IN"}}},
    {0x21, "id", {{1, "id_ID"}}},
    {0x22, "uk", {{1, "uk_UA"}}},
    {0x23, "be", {{1, "be_BY"}}},
    {0x24, "sl", {{1, "sl_SI"}}},
    {0x25, "et", {{1, "et_EE"}}},
    {0x26, "lv", {{1, "lv_LV"}}},
    {0x27, "lt", {{1, "lt_LT"}}},
    {0x28, "tg", {{1, "tg_TJ"}}},
    {0x29, "fa", {{1, "fa_IR"}}},
    {0x2A, "vi", {{1, "vi_VN"}}},
    {0x2B, "hy", {{1, "hy_AM"}}},
    {0x2C, "az", {{1, "az_AZ@latin"}, {2, "az_AZ@cyrillic"}, {29, "az@cyrillic"}, {30, "az@latin"}}},
    {0x2D, "eu", {{1, "eu_ES"}}},
    {0x2E, "wen", {{0, "hsb"}, {1, "hsb_DE"}, {2, "dsb_DE"}, {31, "dsb"}}},
    {0x2F, "mk", {{1, "mk_MK"}}},
    {0x30, "bnt", {{1, "bnt_TZ"}}},
    {0x31, "ts", {{1, "ts_ZA"}}},
    {0x32, "tn", {{1, "tn_ZA"}}},
    {0x33, "ve", {{1, "ve_ZA"}}},
    {0x34, "xh", {{1, "xh_ZA"}}},
    {0x35, "zu", {{1, "zu_ZA"}}},
    {0x36, "af", {{1, "af_ZA"}}},
    {0x37, "ka", {{1, "ka_GE"}}},
    {0x38, "fo", {{1, "fo_FO"}}},
    {0x39, "hi", {{1, "hi_IN"}}},
    {0x3A, "mt", {{1, "mt_MT"}}},
    {0x3B, "se", {{1, "se_NO"}, {2, "se_SE"}, {3, "se_FI"}, {4, "smj_NO"}, {5, "smj_SE"}, {6, "sma_NO"}, {7, "sma_SE"}, {8, "sms_FI"}, {9, "smn_FI"}, {28, "smn"}, {29, "sms"}, {30, "sma"}, {31, "smj"}}},
    {0x3C, "ga", {{1, "gd_GB"}, {2, "ga_IE"}}},
    {0x3D, "yi", {{1, "yi_IL"}}},
    {0x3E, "ms", {{1, "ms_MY"}, {2, "ms_BN"}}},
    {0x3F, "kk", {{1, "kk_KZ"}}},
    {0x40, "ky", {{1, "ky_KG"}}},
    {0x41, "sw", {{1, "sw_KE"}}},
    {0x42, "tk", {{1, "tk_TM"}}},
    {0x43, "uz", {{1, "uz_UZ"}, {2, "uz_UZ@cyrillic"}, {30, "uz@cyrillic"}}},
    {0x44, "tt", {{1, "tt_RU"}}},
    {0x45, "bn", {{1, "bn_IN"}, {2, "bn_BD"}}},
    {0x46, "pa", {{1, "pa_IN"}, {2, "pa_PK"}}},
    {0x47, "gu", {{1, "gu_IN"}}},
    {0x48, "or", {{1, "or_IN"}}},
    {0x49, "ta", {{1, "ta_IN"}}},
    {0x4A, "te", {{1, "te_IN"}}},
    {0x4B, "kn", {{1, "kn_IN"}}},
    {0x4C, "ml", {{1, "ml_IN"}}},
    {0x4D, "as", {{1, "as_IN"}}},
    {0x4E, "mr", {{1, "mr_IN"}}},
    {0x4F, "sa", {{1, "sa_IN"}}},
    {0x50, "mn", {{1, "mn_MN"}, {2, "mn_CN"}, {30, "mn_MN"}, {31, "mn_CN"}}},
    {0x51, "bo", {{2, "bo_BT"}}},
    {0x52, "cy", {{1, "cy_GB"}}},
    {0x53, "km", {{1, "km_KH"}}},
    {0x54, "lo", {{1, "lo_LA"}}},
    {0x55, "my", {{1, "my_MM"}}},
    {0x56, "gl", {{1, "gl_ES"}}},
    {0x57, "kok", {{1, "kok_IN"}}},
    {0x58, "mni", {{1, "mni_IN"}}},
    {0x59, "sd", {{1, "sd_IN"}, {2, "sd_PK"}}},
    {0x5A, "syr", {{1, "syr_SY"}}},
    {0x5B, "si", {{1, "si_LK"}}},
    {0x5C, "chr", {{1, "chr_US"}}},
    {0x5D, "iu", {{1, "iu_CA"}, {2, "iu_CA@latin"}, {31, "iu@latin"}}},
    {0x5E, "am", {{1, "am_ET"}}},
    {0x5F, "ber", {{1, "ber_MA@arabic"}, {2, "ber_DZ@latin"}, {31, "ber@latin"}}},
    {0x60, "ks", {{1, "ks_PK"}, {2, "ks_IN"}}},
    {0x61, "ne", {{1, "ne_NP"}, {2, "ne_IN"}}},
    {0x62, "fy", {{1, "fy_NL"}}},
    {0x63, "ps", {{1, "ps_AF"}}},
    {0x64, "tl", {{1, "tl_PH"}}},
    {0x65, "dv", {{1, "dv_MV"}}},
    {0x66, "bin", {{1, "bin_NG"}}},
    {0x67, "ff", {{1, "ff_NG"}}},
    {0x68, "ha", {{1, "ha_NG"}}},
    {0x69, "nic", {{1, "nic_NG"}}},
    {0x6A, "yo", {{1, "yo_NG"}}},
    {0x6B, "qu", {{1, "qu_BO"}, {2, "qu_EC"}, {3, "qu_PE"}}},
    {0x6C, "nso", {{1, "nso_ZA"}}},
    {0x6D, "ba", {{1, "ba_RU"}}},
    {0x6E, "lb", {{1, "lb_LU"}}},
    {0x6F, "kl", {{1, "kl_GL"}}},
    {0x70, "ig", {{1, "ig_NG"}}},
    {0x71, "kr", {{1, "kr_NG"}}},
    {0x72, "om", {{1, "om_ET"}}},
    {0x73, "ti", {{1, "ti_ET"}, {2, "ti_ER"}}},
    {0x74, "gn", {{1, "gn_PY"}}},
    {0x75, "cpe", {{1, "cpe_US"}}},
    {0x76, "la", {{1, "la_VA"}}},
    {0x77, "so", {{1, "so_SO"}}},
    {0x78, "ii", {{1, "ii_CN"}}},
    {0x79, "pap", {{1, "pap_AN"}}},
    {0x7A, "arn", {{1, "arn_CL"}}},
    {0x7C, "moh", {{1, "moh_CA"}}},
    {0x7E, "br", {{1, "br_FR"}}},
    {0x80, "ug", {{1, "ug_CN"}}},
    {0x81, "mi", {{1, "mi_NZ"}}},
    {0x82, "oc", {{1, "oc_FR"}}},
    {0x83, "co", {{1, "co_FR"}}},
    {0x84, "gsw", {{1, "gsw_FR"}}},
    {0x85, "sah", {{1, "sah_RU"}}},
    {0x86, "qut", {{1, "qut_GT"}}},
    {0x87, "rw", {{1, "rw_RW"}}},
    {0x88, "wo", {{1, "wo_SN"}}},
    {0x8C, "prs", {{1, "prs_AF"}}},
    {0x91, "gd", {{1, "gd_GB"}}},
  };
  return table;
}

// The sub number goes above the 10 primary bits: MakeLangId(0x07, 3) is 3 << 10 | 7 = 0x0C07, and
// sub numbers up to 31 still fit in 16 bits.
constexpr uint16_t MakeLangId(uint16_t primary, uint16_t sub) {
  return static_cast<uint16_t>((sub << 10) | primary);
}

// The names the reverse lookup knows and their identifiers. Where a name
// stands for several identifiers in the table, the chosen one is fixed;
// a few names of the table are not looked up at all.
const std::unordered_map<std::string_view, uint16_t>& NameList() {
  // Built once by the lambda on first use.
  static const std::unordered_map<std::string_view, uint16_t> list = [] {
    std::unordered_map<std::string_view, uint16_t> names;
    // Names whose identifier is set here instead of computed from the table; each one overrides
    // every place the name appears in the table.
    const std::unordered_map<std::string_view, uint16_t> chosen = {
        {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"sr", 0x701A},    {"bs", 0x781A},
        {"mn_MN", 0x0450}, {"mn_CN", 0x0850}, {"gd_GB", 0x0491},
    };
    // Names never added from the table; some return through further under other spellings, e.g. jp
    // maps to 0x0411.
    const std::string_view left_out[] = {"ja",    "prs",   "cy_GB",  "en_GB", "ja_JP",
                                         "nb_NO", "nn_NO", "prs_AF", "sr_BA"};
    auto leftOut = [&](std::string_view name) {
      for (std::string_view n : left_out) {
        if (n == name) return true;
      }
      return false;
    };
    // Neutral names go in first, each with sub number 1, so de maps to 0x0407, the same as de_DE.
    // emplace never replaces an entry, so a neutral name wins over any later sub name spelled the
    // same.
    for (const Language& language : Languages()) {
      if (!leftOut(language.neutral)) names.emplace(language.neutral, MakeLangId(language.primary, 1));
    }
    // Sub names follow, and a name met twice keeps its first identifier unless chosen sets it.
    // hsb, for example, becomes MakeLangId(0x2E, 0) = 0x002E.
    for (const Language& language : Languages()) {
      for (const SubName& sub : language.subs) {
        if (leftOut(sub.name)) continue;
        const auto fixed = chosen.find(sub.name);
        names.emplace(sub.name, fixed != chosen.end() ? fixed->second
                                                       : MakeLangId(language.primary, sub.sub));
      }
    }
    const std::pair<std::string_view, uint16_t> further[] = {
        {"bo2", 0x0451},    {"bo_CN", 0x0451},  {"bs2", 0x681A},    {"en_UK", 0x0809},
        {"fil", 0x0464},    {"fil_PH", 0x0464}, {"fr_fr_WI", 0x1C0C}, {"ga_GB", 0x043C},
        {"gy_GB", 0x0452},  {"ha2", 0x7C68},    {"iu2", 0x785D},    {"jp", 0x0411},
        {"jp_JP", 0x0411},  {"mn_CN2", 0x7C50}, {"mn_MN2", 0x7850}, {"no_NB", 0x0414},
        {"no_NN", 0x0814},  {"ps_PK", 0x0463},  {"sd_AF", 0x0859}, {"sr2", 0x7C1A},
        {"sr_MA", 0x181A},  {"st_LS", 0x0430},  {"tg2", 0x7C28},    {"uz2", 0x7C43},
        {"zh_CN2", 0x0004}, {"zh_TW2", 0x7C04}, {"nso_ZA", 0x0430},  // the first nso_ZA stays
    };
    // emplace keeps existing entries, so a name already taken from the table keeps the table's
    // identifier: nso_ZA stays at MakeLangId(0x6C, 1) = 0x046C.
    for (const auto& [name, id] : further) names.emplace(name, id);
    return names;
  }();
  return list;
}

}  // namespace

namespace pvl {

uint16_t SystemDefaultLangId() {
  // Only the first variable set to a non-empty value is used; the break below ends the search even
  // when its name is unknown.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string name = value;
    const size_t modifier = name.find('@');
    std::string variant = modifier == std::string::npos ? "" : name.substr(modifier);
    // The name is cut at the first '.' or '@', whichever comes first: "de_AT.UTF-8@euro" gives
    // name de_AT and variant @euro.
    name = name.substr(0, std::min(name.find('.'), modifier));
    // The name with its variant is tried before the bare name. sr_RS.UTF-8@cyrillic finds
    // sr_RS@cyrillic, MakeLangId(0x1A, 10) = 0x281A. de_AT@euro is not listed, so de_AT gives
    // 0x0C07.
    for (const std::string& candidate : {name + variant, name}) {
      const auto it = NameList().find(candidate);
      if (it != NameList().end()) return it->second;
    }
    break;
  }
  // Used when no variable is set or the name is unknown; LocaleNameFromLangId turns 0x0409 into
  // en_US.
  return 0x0409;
}

}  // namespace pvl

std::string LocaleNameFromLangId(uint16_t langId) {
  // 0x0C07 splits into primary 0x007 and sub 3, giving de_AT.
  const uint16_t primary = langId & 0x3FF;
  const uint16_t sub = langId >> 10;
  for (const Language& language : Languages()) {
    if (language.primary != primary) continue;
    for (const SubName& s : language.subs) {
      if (s.sub == sub) return s.name;
    }
    // A known primary with an unlisted sub gives the neutral name: 0x0007 gives de, while zh lists
    // sub 0 and gives zh_CN.
    return language.neutral;
  }
  // An identifier whose primary is not in the table gives "C".
  return "C";
}

uint16_t LangIdFromLocaleName(const std::string& name) {
  // An empty name means the system default; an unknown one gives 0.
  if (name.empty()) return pvl::SystemDefaultLangId();
  const auto it = NameList().find(name);
  return it != NameList().end() ? it->second : 0;
}

uint32_t LcidFromLocaleName(const std::string& name, uint32_t sortId) {
  const uint16_t langId = LangIdFromLocaleName(name);
  // The sort identifier goes into the upper 16 bits: de_AT with sortId 1 gives 0x00010C07. An
  // unknown name gives 0 whatever sortId is.
  return langId != 0 ? (sortId << 16) | langId : 0;
}
