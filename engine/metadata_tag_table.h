// The EXIF and IPTC tag tables: each tag's program name (used in option
// values and variables), the metadata library's display name, its number and
// value type. Each table is a run of rows ended by a row with empty names
// and type kTagTypeEnd.
#pragma once

#include <cstdint>

enum MetadataTagType : int32_t {
  kTagTypeText = 0,
  kTagTypeShort = 1,
  kTagTypeDouble = 2,
  kTagTypeLong = 3,
  kTagTypeTextList = 4,
  kTagTypeNotSettable = -1,
  kTagTypeEnd = 9,
};

struct MetadataTagRow {
  const char* tagName;
  const char* displayName;
  int32_t number;
  int32_t type;
};

// The tables, each ended by its end row.
const MetadataTagRow* GetExifTagTable();
const MetadataTagRow* GetIptcTagTable();
