// The image metadata library: EXIF and IPTC handles with per-tag accessors,
// metadata read from and merged into image files (JPEG, TIFF, PSD, PNG),
// lossless and re-encoding turns of image files, a strict image test and the
// transfer of images through the clipboard.
//
// Conventions of the whole API: paths are UTF-8 texts; tag values, separators
// and returned texts are UTF-16; every operation answers 0 on failure and
// never lets an exception out. Handles are opaque; 0 (nullptr) is "none".
// EXIF and IPTC handles belong to their caller and stay usable after the
// session they were read under is closed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/metadata/metadata_tags.h"

struct PVLMetaSession;
struct PVLExifData;
struct PVLIptcData;
using HPVLSESSION = PVLMetaSession*;
using HPVLEXIF = PVLExifData*;
using HPVLIPTC = PVLIptcData*;

// Library format numbers accepted by cSave.
enum : int32_t {
  PVL_LIBFMT_BMP = 2,
  PVL_LIBFMT_JPEG = 4,
  PVL_LIBFMT_PNG = 11,
  PVL_LIBFMT_TGA = 16,
  PVL_LIBFMT_TIFF = 18,
  PVL_LIBFMT_PSD = 31,
  PVL_LIBFMT_PSP = 40,
  PVL_LIBFMT_ICO = 42,
  PVL_LIBFMT_GIF = 66,
};

// Operations of cRotateImageFileEx.
enum : int32_t {
  PVL_TURN_CLOCKWISE = 0,
  PVL_TURN_COUNTERCLOCKWISE = 1,
  PVL_FLIP_VERTICAL = 2,
  PVL_FLIP_HORIZONTAL = 3,
  // TIFF files only: every page set upright as its own orientation tag says.
  PVL_UPRIGHT_EACH_PAGE = 9,
};

// The operations that set upright a picture of the EXIF orientation: the
// first, then the one after it; -1 where there is none.
struct PVLUprightSteps {
  int32_t first = -1;
  int32_t then = -1;
};
constexpr PVLUprightSteps UprightStepsFor(int32_t orientation) {
  switch (orientation) {
    case 2: return {PVL_FLIP_HORIZONTAL, -1};
    case 3: return {PVL_FLIP_VERTICAL, PVL_FLIP_HORIZONTAL};
    case 4: return {PVL_FLIP_VERTICAL, -1};
    case 5: return {PVL_TURN_CLOCKWISE, PVL_FLIP_HORIZONTAL};
    case 6: return {PVL_TURN_CLOCKWISE, -1};
    case 7: return {PVL_FLIP_HORIZONTAL, PVL_TURN_CLOCKWISE};
    case 8: return {PVL_TURN_COUNTERCLOCKWISE, -1};
    default: return {};
  }
}

// Sessions. The most recently opened session of the calling thread that is
// still open is its current session: metadata read by cGetImageFileMetadata
// is read under it, so that cRemoveMetadata can drop it again.
HPVLSESSION cNewSession();
int32_t cDestroySession(HPVLSESSION session);

// Reads the file's EXIF and IPTC blocks into new handles (either may come back
// 0 when the file has no such block). 1 when the file was read. A TIFF file
// may hold IPTC both in its IPTC tag and in its Photoshop resources: the tag
// is read, or with favourPhotoshop the resources when they hold any.
int32_t cGetImageFileMetadata(const char* path, int32_t reserved, int32_t favourPhotoshop, HPVLEXIF* exif,
                              HPVLIPTC* iptc);

HPVLEXIF cNewEXIF();
HPVLIPTC cNewIPTC();
int32_t cDestroyEXIF(HPVLEXIF exif);
int32_t cDestroyIPTC(HPVLIPTC iptc);

// Every value as display name, nameSeparator, value; entries joined by
// entrySeparator. Orientation reads as its text with the number in brackets,
// e.g. "right, top (6)".
int32_t cEXIF_GetAsString(HPVLEXIF exif, const char16_t* nameSeparator, const char16_t* entrySeparator,
                          std::u16string* text);
int32_t cIPTC_GetAsString(HPVLIPTC iptc, const char16_t* nameSeparator, const char16_t* entrySeparator,
                          std::u16string* text);

// 1 and the orientation when the handle holds the tag. cEXIF_PutOrientation
// comes from the tag table below.
int32_t cEXIF_GetOrientation(HPVLEXIF exif, int16_t* orientation);

// Per-tag accessors, one set per table row (see metadata_tags.h):
//   EXIF TEXT   int32_t cEXIF_Put<Tag>(HPVLEXIF, const char16_t* value)
//   EXIF SHORT  int32_t cEXIF_Put<Tag>(HPVLEXIF, int16_t value)
//   EXIF DOUBLE int32_t cEXIF_Put<Tag>(HPVLEXIF, double value)
//   EXIF LONG   int32_t cEXIF_Put<Tag>(HPVLEXIF, int32_t value)
//   IPTC TEXT   int32_t cIPTC_Put<Tag>(HPVLIPTC, const char16_t* value)
//               int32_t cIPTC_Get<Tag>(HPVLIPTC, std::u16string* value)
//   IPTC LIST   int32_t cIPTC_Put<Tag>(HPVLIPTC, int16_t index, const char16_t* value)
//               int32_t cIPTC_Get<Tag>(HPVLIPTC, int16_t index, std::u16string* value)
//               int32_t cIPTC_Get<Tag>_Count(HPVLIPTC, int16_t* count)
// A list entry set to the empty text keeps its place in the handle but is not
// written to a file.
using PVL_EXIF_PutText = int32_t (*)(HPVLEXIF, const char16_t*);
using PVL_EXIF_PutShort = int32_t (*)(HPVLEXIF, int16_t);
using PVL_EXIF_PutDouble = int32_t (*)(HPVLEXIF, double);
using PVL_EXIF_PutLong = int32_t (*)(HPVLEXIF, int32_t);
using PVL_IPTC_PutText = int32_t (*)(HPVLIPTC, const char16_t*);
using PVL_IPTC_GetText = int32_t (*)(HPVLIPTC, std::u16string*);
using PVL_IPTC_PutItem = int32_t (*)(HPVLIPTC, int16_t, const char16_t*);
using PVL_IPTC_GetItem = int32_t (*)(HPVLIPTC, int16_t, std::u16string*);
using PVL_IPTC_GetCount = int32_t (*)(HPVLIPTC, int16_t*);

#define PVL_EXIF_DECLARE_TEXT(ident) int32_t cEXIF_Put##ident(HPVLEXIF exif, const char16_t* value);
#define PVL_EXIF_DECLARE_SHORT(ident) int32_t cEXIF_Put##ident(HPVLEXIF exif, int16_t value);
#define PVL_EXIF_DECLARE_DOUBLE(ident) int32_t cEXIF_Put##ident(HPVLEXIF exif, double value);
#define PVL_EXIF_DECLARE_LONG(ident) int32_t cEXIF_Put##ident(HPVLEXIF exif, int32_t value);
#define PVL_EXIF_DECLARE_NONE(ident)
#define PVL_EXIF_DECLARE_ROW(ident, name, display, number, type, key, component) PVL_EXIF_DECLARE_##type(ident)
PVL_EXIF_TAGS(PVL_EXIF_DECLARE_ROW)

#define PVL_IPTC_DECLARE_TEXT(ident)                                    \
  int32_t cIPTC_Put##ident(HPVLIPTC iptc, const char16_t* value); \
  int32_t cIPTC_Get##ident(HPVLIPTC iptc, std::u16string* value);
#define PVL_IPTC_DECLARE_LIST(ident)                                                   \
  int32_t cIPTC_Put##ident(HPVLIPTC iptc, int16_t index, const char16_t* value); \
  int32_t cIPTC_Get##ident(HPVLIPTC iptc, int16_t index, std::u16string* value); \
  int32_t cIPTC_Get##ident##_Count(HPVLIPTC iptc, int16_t* count);
#define PVL_IPTC_DECLARE_ROW(ident, name, display, number, type) PVL_IPTC_DECLARE_##type(ident)
PVL_IPTC_TAGS(PVL_IPTC_DECLARE_ROW)

// Writes the handles' metadata into the image file at target (which may be
// the source itself): each given handle replaces that kind of metadata in the
// file. The file is rewritten under a temporary name beside it and renamed,
// so an interrupted merge never loses the image. After cRemoveMetadata on the
// session the handles were read under, everything the file carried is
// replaced by what was set on the handles afterwards. What describes the
// target file itself stays the target's: a TIFF's storage tags, the EXIF
// pixel size (unless set through an accessor) and an existing thumbnail.
// 1 when written.
int32_t cMergeMetadata(const char* source, const char* target, HPVLEXIF exif, HPVLIPTC iptc,
                       std::u16string* message);

// cMergeMetadata into a copy: the image of source, with the handles' metadata
// merged into it as cMergeMetadata merges it, is written to target once, and
// the source stays as it was. A new target gets the source's permission bits
// less the creation mask, as a copy does; an existing one is replaced as
// cMergeMetadata replaces it. 1 when written.
int32_t cMergeMetadataIntoCopy(const char* source, const char* target, HPVLEXIF exif, HPVLIPTC iptc,
                               std::u16string* message);

// Empties every handle read under the session. 1 when done.
int32_t cRemoveMetadata(HPVLSESSION session);

// Non-zero when the file is an image the library can read in full.
int32_t cIsSupportedImageFile(const char* path, int32_t reserved, int32_t strict);

// Turns or flips the image of source into target (which may be the source).
// JPEG files are transformed losslessly; other formats are decoded, turned and
// written again in their own format with their metadata. 1 when done, and
// the target then reads whole; 0 when nothing was written (also when the
// metadata could not be carried).
int32_t cRotateImageFileEx(const char* source, const char* target, int32_t operation, int32_t b, int32_t c,
                           int32_t d, std::u16string* message);

// cRotateImageFileEx by steps.first and then, unless steps.then is -1, by
// steps.then. The second step turns in memory the very bytes the first would
// have written, so the target gets the bytes two calls through a file in
// between give, and no folder but the target's is needed. 1 when done; 0
// when nothing was written.
int32_t cRotateImageFileExSteps(const char* source, const char* target, PVLUprightSteps steps, int32_t b,
                                int32_t c, int32_t d, std::u16string* message);

// 1 when the file is a TIFF of several pages one of which (the first or a
// later one) carries an orientation that turns or flips it: such a file is
// set upright page by page (PVL_UPRIGHT_EACH_PAGE). 0 for any other file.
int32_t cTiffPagesOutOfUpright(const char* path);

// cRotateImageFileEx followed by what callers do after a turn: the metadata
// of the file metadataFrom, read as it reads once the target is written (the
// turned file itself where that name reaches the target), with the EXIF
// orientation set to 1, merged into the target as cMergeMetadata merges it.
// The target is written once, with the same bytes as those steps give.
// 1 when turned and merged; 0 when nothing was written: also when the
// metadata could not be read or merged, as the turned file would then read
// worse than its source.
int32_t cRotateImageFileUpright(const char* source, const char* target, int32_t operation,
                                const char* metadataFrom, std::u16string* message);

// cRotateImageFileUpright after a first step: the source is turned by
// steps.first as cRotateImageFileEx turns it, in memory, and that picture by
// steps.then (none when -1) into the target, with the metadata merged as
// cRotateImageFileUpright merges it. The target gets the bytes the two calls
// through a file in between give, and no folder but the target's is needed.
// 1 when turned and merged; 0 when nothing was written.
int32_t cRotateImageFileUprightSteps(const char* source, const char* target, PVLUprightSteps steps,
                                     const char* metadataFrom, std::u16string* message);

// The session's image: loaded from a file or pasted from the clipboard, saved
// to a file or copied to the clipboard. Non-zero when done.
int32_t cLoadImage(HPVLSESSION session, const char* path, int32_t a, int32_t b, int32_t c);
int32_t cSave(HPVLSESSION session, const char* path, int32_t format, int32_t a, int32_t b, int32_t c);
int32_t cPasteFromClipboard(HPVLSESSION session, int32_t a, int32_t b);
int32_t cCopyToClipboard(HPVLSESSION session, int32_t a);
