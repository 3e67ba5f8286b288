// Rich-text records in their stored layout (little-endian, packed). A rich-text
// item is a sequence of records; each begins with a signature word whose high
// byte says how the length follows: 0xFF a 16-bit length (WSIG), 0x00 a 32-bit
// length (LSIG), any other value is itself the length (BSIG: signature byte,
// length byte). The length counts the whole record, header included.
//
// Callers fill a record, set Header.Length with ODSLength (plus any variable
// data they write after it) and append it with LNCompositeData::WriteODS.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct BSIG {
  uint8_t Signature;
  uint8_t Length;
};
struct WSIG {
  uint16_t Signature;
  uint16_t Length;
};
struct LSIG {
  uint16_t Signature;
  uint32_t Length;
};
struct RECTSIZE {
  uint16_t width;
  uint16_t height;
};

// Start and end of a group of records (here: a picture that refers to an image resource).
struct CDBEGINRECORD {
  BSIG Header;
  uint16_t Version;
  uint16_t Signature;  // signature of the enclosed record kind (SIG_CD_GRAPHIC)
};
struct CDENDRECORD {
  BSIG Header;
  uint16_t Version;
  uint16_t Signature;
};
struct CDGRAPHIC {
  LSIG Header;
  RECTSIZE DestSize;
  RECTSIZE CropDestSize;
  RECTSIZE CropOffset;
  uint16_t fResize;
  uint8_t Version;
  uint8_t bFlags;
  uint16_t wReserved;
};
struct CDIMAGEHEADER {
  LSIG Header;
  uint16_t ImageType;  // CDIMAGETYPE_...
  uint16_t Width;
  uint16_t Height;
  uint32_t ImageDataSize;
  uint32_t SegCount;
  uint32_t Flags;
  uint32_t Reserved;
};
// A reference to a named design element; followed by the variable data:
// here the 8-byte replica ID of the database that holds it (all zero: this
// database) and the name's bytes (Length1 of them, no terminator).
struct CDRESOURCE {
  WSIG Header;
  uint32_t Flags;
  uint16_t Type;           // CDRESOURCE_TYPE_...
  uint16_t ResourceClass;  // CDRESOURCE_CLASS_...
  uint16_t Length1;        // length of the name
  uint16_t ServerHintLength;
  uint16_t FileHintLength;
  uint8_t Reserved[8];
};
#pragma pack(pop)

// Record types for WriteODS and ODSLength.
constexpr uint16_t ODS_CDGRAPHIC = 166;
constexpr uint16_t ODS_CDBEGINRECORD = 577;
constexpr uint16_t ODS_CDENDRECORD = 578;
constexpr uint16_t ODS_CDRESOURCE = 631;
constexpr uint16_t ODS_CDIMAGEHEADER = 705;

// Signatures.
constexpr uint8_t SIG_CD_BEGIN = 221;
constexpr uint8_t SIG_CD_END = 222;
constexpr uint16_t SIG_CD_GRAPHIC = 153;
constexpr uint16_t SIG_CD_IMAGEHEADER = 125;
constexpr uint16_t SIG_CD_HREF = 0xFFF6;  // CDRESOURCE

constexpr uint16_t CDIMAGETYPE_GIF = 1;
constexpr uint16_t CDIMAGETYPE_JPEG = 2;
constexpr uint16_t CDIMAGETYPE_BMP = 3;
constexpr uint16_t CDIMAGETYPE_PNG = 4;
constexpr uint16_t CDRESOURCE_TYPE_EMPTY = 0;
constexpr uint16_t CDRESOURCE_TYPE_URL = 1;
constexpr uint16_t CDRESOURCE_TYPE_NOTELINK = 2;
constexpr uint16_t CDRESOURCE_TYPE_NAMEDELEMENT = 3;
constexpr uint16_t CDRESOURCE_CLASS_IMAGE = 19;

// The stored length of a record type's fixed part; 0 for a type the store
// does not know.
uint16_t ODSLength(uint16_t type);
