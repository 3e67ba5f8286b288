// The EXIF and IPTC tag tables: each tag's program name (used in option
// values and variables), the metadata library's display name, its number and
// value type, and the library's accessors that set and read it. Each table
// is a run of rows ended by a row with empty names and type kTagTypeEnd.
#pragma once

#include <cstdint>

#include "platform/metadata/metadata_library.h"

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
  // The accessors of the row's kind and type; null where it has none (EXIF
  // values are only set, never read back one by one).
  PVL_EXIF_PutText putExifText = nullptr;
  PVL_EXIF_PutShort putExifShort = nullptr;
  PVL_EXIF_PutDouble putExifDouble = nullptr;
  PVL_EXIF_PutLong putExifLong = nullptr;
  PVL_IPTC_PutText putIptcText = nullptr;
  PVL_IPTC_GetText getIptcText = nullptr;
  PVL_IPTC_PutItem putIptcItem = nullptr;
  PVL_IPTC_GetItem getIptcItem = nullptr;
  PVL_IPTC_GetCount getIptcCount = nullptr;
};

// The tables, each ended by its end row.
const MetadataTagRow* GetExifTagTable();
const MetadataTagRow* GetIptcTagTable();

// The row of a tag name (exact case) in a table; null when there is none.
const MetadataTagRow* FindMetadataTag(const MetadataTagRow* table, const char* tagName);
