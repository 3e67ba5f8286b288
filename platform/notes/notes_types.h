// Basic types of the note store's C-style API: statuses, handles, identifiers,
// note classes and the small records that callers fill or receive.
// Everything here is plain data; the functions are in notes_api.h and dxl_api.h.
#pragma once

#include <cstddef>
#include <cstdint>

// A Notes status: 0 is success; the low 14 bits name the error (see notes_status.h).
using STATUS = uint16_t;
constexpr STATUS NOERROR = 0;

using NOTEID = uint32_t;     // note ID inside one database
using DHANDLE = uint32_t;    // memory handle (ID tables, text lists, logs, entry buffers)
using DBHANDLE = uint32_t;   // open database (or the local server, opened with an empty file name)
using NOTEHANDLE = uint32_t; // open note
using HCOLLECTION = uint32_t;
using FORMULAHANDLE = uint32_t;
constexpr uint32_t NULLHANDLE = 0;

// Longest path a caller's fixed buffer must hold (with its terminating NUL).
constexpr size_t NOTES_MAXPATH = 260;

// Two 32-bit words. Innards[1] is the high word, Innards[0] the low word; a
// replica ID's text is "%08X%08X" of Innards[1], Innards[0].
// As a point in time: Innards[0] is hundredths of a second since midnight UTC,
// Innards[1] the Julian day number.
struct TIMEDATE {
  uint32_t Innards[2];
};

// Universal note ID: file part and note part. Text: "%08X%08X%08X%08X" of
// File.Innards[1], File.Innards[0], Note.Innards[1], Note.Innards[0].
struct UNIVERSALNOTEID {
  TIMEDATE File;
  TIMEDATE Note;
};
using UNID = UNIVERSALNOTEID;

// Identity and version of one note.
struct ORIGINATORID {
  TIMEDATE File;          // universal ID, file part
  TIMEDATE Note;          // universal ID, note part
  uint32_t Sequence;      // number of saves
  TIMEDATE SequenceTime;  // time of the last save
};

// Note classes (16-bit masks).
constexpr uint16_t NOTE_CLASS_DOCUMENT = 0x0001;
constexpr uint16_t NOTE_CLASS_INFO = 0x0002;         // help-about
constexpr uint16_t NOTE_CLASS_FORM = 0x0004;         // forms, subforms, pages, resources
constexpr uint16_t NOTE_CLASS_VIEW = 0x0008;         // views and folders
constexpr uint16_t NOTE_CLASS_ICON = 0x0010;         // database-level settings
constexpr uint16_t NOTE_CLASS_DESIGN = 0x0020;       // design collection
constexpr uint16_t NOTE_CLASS_ACL = 0x0040;
constexpr uint16_t NOTE_CLASS_HELP_INDEX = 0x0080;
constexpr uint16_t NOTE_CLASS_HELP = 0x0100;         // help-using
constexpr uint16_t NOTE_CLASS_FILTER = 0x0200;       // agents, script libraries, outlines
constexpr uint16_t NOTE_CLASS_FIELD = 0x0400;        // shared fields
constexpr uint16_t NOTE_CLASS_REPLFORMULA = 0x0800;
constexpr uint16_t NOTE_CLASS_PRIVATE = 0x1000;
constexpr uint16_t NOTE_CLASS_ALLNONDATA = 0x7FFE;
constexpr uint16_t NOTE_CLASS_ALL = 0x7FFF;

// Note IDs of special notes, used with NIFOpenCollection.
constexpr NOTEID NOTE_ID_SPECIAL = 0xFFFF0000;
constexpr NOTEID NOTE_ID_DESIGN_COLLECTION = NOTE_ID_SPECIAL | NOTE_CLASS_DESIGN;  // 0xFFFF0020
// An entry of a modified-note table with this bit is a deletion stub.
constexpr NOTEID RRV_DELETED = 0x80000000;

// Replication information of a database.
struct DBREPLICAINFO {
  TIMEDATE ID;              // replica ID
  uint16_t Flags;           // replication flags; priority in the top two bits
  uint16_t CutoffInterval;  // days
  TIMEDATE Cutoff;          // cutoff date
};

// International settings (139 bytes). Flags bits below; the strings are
// NUL-terminated UTF-8, at most 6 bytes.
#pragma pack(push, 1)
struct INTLFORMAT {
  uint16_t Flags;
  uint8_t CurrencyDigits;
  uint8_t Length;  // sizeof(INTLFORMAT)
  int16_t TimeZone;
  char AMString[7];
  char PMString[7];
  char CurrencyString[7];
  char ThousandString[7];
  char DecimalString[7];
  char DateString[7];
  char TimeString[7];
  char YesterdayString[7];
  char TodayString[7];
  char TomorrowString[7];
  uint8_t Reserved[63];
};
#pragma pack(pop)
static_assert(sizeof(INTLFORMAT) == 139);

constexpr uint16_t CURRENCY_SUFFIX = 0x0001;
constexpr uint16_t CURRENCY_SPACE = 0x0002;
constexpr uint16_t NUMBER_LEADING_ZERO = 0x0004;
constexpr uint16_t CLOCK_24_HOUR = 0x0008;
constexpr uint16_t DAYLIGHT_SAVINGS = 0x0010;
constexpr uint16_t DATE_MDY = 0x0020;
constexpr uint16_t DATE_DMY = 0x0040;
constexpr uint16_t DATE_YMD = 0x0080;
constexpr uint16_t DATE_4DIGIT_YEAR = 0x0100;
constexpr uint16_t TIME_AMPM_PREFIX = 0x0200;

// Time-to-text format: four bytes (date, time, zone, structure).
struct TFMT {
  uint8_t Date;       // TDFMT_...
  uint8_t Time;       // TTFMT_...
  uint8_t Zone;       // TZFMT_...
  uint8_t Structure;  // TSFMT_...
};
constexpr uint8_t TDFMT_FULL = 0;       // year, month and day, year as the settings say
constexpr uint8_t TDFMT_CPARTIAL = 1;   // without the year when it is this year
constexpr uint8_t TDFMT_PARTIAL = 2;    // month and day
constexpr uint8_t TDFMT_DPARTIAL = 3;   // year and month
constexpr uint8_t TDFMT_FULL4 = 4;      // year, month and day, four-digit year
constexpr uint8_t TTFMT_FULL = 0;       // hours, minutes, seconds
constexpr uint8_t TTFMT_PARTIAL = 1;    // hours and minutes
constexpr uint8_t TTFMT_HOUR = 2;
constexpr uint8_t TZFMT_NEVER = 0;
constexpr uint8_t TZFMT_SOMETIMES = 1;
constexpr uint8_t TZFMT_ALWAYS = 2;
constexpr uint8_t TSFMT_DATE = 0;
constexpr uint8_t TSFMT_TIME = 1;
constexpr uint8_t TSFMT_DATETIME = 2;
constexpr uint8_t TSFMT_CDATETIME = 3;  // date only when not today

// Constants of TimeConstant.
constexpr uint16_t TIMEDATE_MINIMUM = 0;
constexpr uint16_t TIMEDATE_MAXIMUM = 1;
constexpr uint16_t TIMEDATE_WILDCARD = 2;  // the earliest time: "since ever"

// One match handed to an NSFSearch callback.
constexpr uint8_t SE_FMATCH = 0x01;  // the note matches
struct SEARCH_MATCH {
  ORIGINATORID ID;
  NOTEID NoteID;
  uint16_t NoteClass;
  uint8_t SERetFlags;  // SE_FMATCH ...
  uint8_t Reserved;
};
struct ITEM_TABLE;  // summary buffer; the store passes none
using NSFSEARCHPROC = STATUS (*)(void* parameter, SEARCH_MATCH* match, ITEM_TABLE* summary);

// Collection positions and reading (NIFReadEntries).
struct COLLECTIONPOSITION {
  uint16_t Level;
  uint8_t MinLevel;
  uint8_t MaxLevel;
  uint32_t Tumbler[32];
};
constexpr uint16_t NAVIGATE_CURRENT = 0;
constexpr uint16_t NAVIGATE_NEXT = 1;
constexpr uint32_t READ_MASK_NOTEID = 0x00000001;  // 32-bit note ID per entry
constexpr uint32_t READ_MASK_NOTECLASS = 0x00000004;  // then a 16-bit note class
constexpr uint16_t OPEN_NOREBUILD = 0x0004;

// Database class for NSFDbCreate.
constexpr uint16_t DBCLASS_NOTEFILE = 0xFF00;
constexpr uint16_t DBCLASS_BY_EXTENSION = 0xFF01;
