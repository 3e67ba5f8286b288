// Both tables come from the metadata library's own tag lists, so a row and
// the accessors it names always agree. Where the lists give two tags one
// number (SubjectDistance and SubjectDistanceMax, the parts of one
// multi-valued tag), the rows stay as listed: the number is never used to
// find a row.
#include <cstring>

#include "engine/metadata_tag_table.h"

namespace {

// Each EXIF row macro fills the names, number and type, and points the single put accessor of that
// type at cEXIF_Put plus the identifier. The other accessors keep the struct's null defaults.
#define PVL_ENGINE_EXIF_TEXT(ident, tag_name, display_name, tag_number) \
  {.tagName = tag_name, .displayName = display_name, .number = tag_number, .type = kTagTypeText, .putExifText = &cEXIF_Put##ident},
#define PVL_ENGINE_EXIF_SHORT(ident, tag_name, display_name, tag_number) \
  {.tagName = tag_name, .displayName = display_name, .number = tag_number, .type = kTagTypeShort, .putExifShort = &cEXIF_Put##ident},
#define PVL_ENGINE_EXIF_DOUBLE(ident, tag_name, display_name, tag_number) \
  {.tagName = tag_name, .displayName = display_name, .number = tag_number, .type = kTagTypeDouble, .putExifDouble = &cEXIF_Put##ident},
#define PVL_ENGINE_EXIF_LONG(ident, tag_name, display_name, tag_number) \
  {.tagName = tag_name, .displayName = display_name, .number = tag_number, .type = kTagTypeLong, .putExifLong = &cEXIF_Put##ident},
// A not-settable row gets no accessor, so SetMetadataTag leaves it without effect or report.
#define PVL_ENGINE_EXIF_NONE(ident, tag_name, display_name, tag_number) {tag_name, display_name, tag_number, kTagTypeNotSettable},
// The tag list passes seven fields per tag. The type token selects one of the macros above by
// token pasting, and the key and component fields are dropped.
#define PVL_ENGINE_EXIF_ROW(ident, tag_name, display_name, tag_number, type, key, component) \
  PVL_ENGINE_EXIF_##type(ident, tag_name, display_name, tag_number)

// An IPTC text row gets both put and get, because Insert and Append read the current text before
// writing.
#define PVL_ENGINE_IPTC_TEXT(ident, tag_name, display_name, tag_number) \
  {.tagName = tag_name, .displayName = display_name, .number = tag_number, .type = kTagTypeText, .putIptcText = &cIPTC_Put##ident, .getIptcText = &cIPTC_Get##ident},
// A list row takes the item put and get and the count getter cIPTC_Get<ident>_Count, the three
// accessors SetMetadataTag requires together.
#define PVL_ENGINE_IPTC_LIST(ident, tag_name, display_name, tag_number)                                             \
  {.tagName = tag_name,                                                                                    \
   .displayName = display_name,                                                                             \
   .number = tag_number,                                                                                   \
   .type = kTagTypeTextList,                                                                           \
   .putIptcItem = &cIPTC_Put##ident,                                                                   \
   .getIptcItem = &cIPTC_Get##ident,                                                                   \
   .getIptcCount = &cIPTC_Get##ident##_Count},
#define PVL_ENGINE_IPTC_ROW(ident, tag_name, display_name, tag_number, type) PVL_ENGINE_IPTC_##type(ident, tag_name, display_name, tag_number)

// Each expanded row ends with a comma, so the end row follows the last tag directly.
const MetadataTagRow kExifTable[] = {
    PVL_EXIF_TAGS(PVL_ENGINE_EXIF_ROW){"", "", 0, kTagTypeEnd},
};

const MetadataTagRow kIptcTable[] = {
    PVL_IPTC_TAGS(PVL_ENGINE_IPTC_ROW){"", "", 0, kTagTypeEnd},
};

}  // namespace

const MetadataTagRow* GetExifTagTable() { return kExifTable; }
const MetadataTagRow* GetIptcTagTable() { return kIptcTable; }

// Searches linearly by exact tagName with strcmp, stopping at the end row; display names and
// numbers are never compared. A null table gives null.
const MetadataTagRow* FindMetadataTag(const MetadataTagRow* table, const char* tagName) {
  for (const MetadataTagRow* row = table; row != nullptr && row->type != kTagTypeEnd; ++row)
    if (std::strcmp(row->tagName, tagName) == 0) return row;
  return nullptr;
}
