// The in-binary form of the version record, used only by the code that
// pvl_version_record generates. Little-endian, no padding before `texts`:
//   0 magic "PVLVERS\0" | 8 u32 size | 12 u16 file[4] | 20 u16 product[4]
//   28 u16 language | 30 u16 code page | 32 texts: name\0value\0 ... \0
#pragma once

#include <cstdint>

#define PVL_VERSION_RECORD_MAGIC "PVLVERS"

// TEXTS is a concatenation of literals "Name\0" "Value\0" ...; the literal's
// own final NUL ends the list.
#define PVL_DEFINE_VERSION_RECORD(FA, FB, FC, FD, PA, PB, PC, PD, LANG, CP, TEXTS)                \
  namespace {                                                                                   \
  struct PvlVersionRecordImage {                                                                \
    char magic[8];                                                                              \
    uint32_t size;                                                                              \
    uint16_t file[4];                                                                           \
    uint16_t product[4];                                                                        \
    uint16_t language;                                                                          \
    uint16_t code_page;                                                                         \
    char texts[sizeof(TEXTS)];                                                                  \
  };                                                                                            \
  [[gnu::used, gnu::section(".pvl_version")]] const PvlVersionRecordImage                       \
      pvl_version_record_image = {PVL_VERSION_RECORD_MAGIC, sizeof(PvlVersionRecordImage),      \
                                  {FA, FB, FC, FD},         {PA, PB, PC, PD},                   \
                                  LANG,                     CP,                                 \
                                  TEXTS};                                                       \
  }
