// Items and their values: LNItem with LNText, LNNumbers, LNDatetimes and (in
// ln_rich_text.h) LNRichText. An item object either stands alone (a value that
// CreateItem copies into a note) or is attached to a note's item (GetItem):
// changes to an attached item change the note in memory; Save writes them.
#pragma once

#include <memory>
#include <vector>

#include "platform/notes/ln_base.h"

namespace pvl::notes {
struct ItemData;
}

// Item types as the LN classes report them.
enum LNITEMTYPE : uint16_t {
  LNITEMTYPE_UNSUPPORTED = 0,
  LNITEMTYPE_RICHTEXT = 1,
  LNITEMTYPE_NUMBERS = 769,    // one or more numbers
  LNITEMTYPE_DATETIMES = 1025, // one or more date-times or ranges
  LNITEMTYPE_TEXT = 1281,      // one or more texts
  LNITEMTYPE_OBJECT = 2048,    // $FILE attachments and other objects
  LNITEMTYPE_RAW = 0xFFFF,     // kept bytes of a type the store does not model
};

// Item flags. SUMMARY items show in views; NAMES, READERS and AUTHORS mark
// name fields (readers 1096 = READERS|NAMES|SUMMARY, authors 104 = AUTHORS|NAMES|SUMMARY).
enum LNITEMFLAGS : uint32_t {
  LNITEMFLAGS_SIGN = 0x0001,
  LNITEMFLAGS_SEAL = 0x0002,
  LNITEMFLAGS_PROTECTED = 0x0004,
  LNITEMFLAGS_SUMMARY = 0x0008,
  LNITEMFLAGS_AUTHORS = 0x0020,
  LNITEMFLAGS_NAMES = 0x0040,
  LNITEMFLAGS_PLACEHOLDER = 0x0100,
  LNITEMFLAGS_READERS = 0x0400,
};

// How CreateItem treats items of the same name.
enum LNITEMOPTION : uint32_t {
  LNITEMOPTION_APPEND = 0x10000,         // add another item of the name
  LNITEMOPTION_DELETE_APPEND = 0x20000,  // remove items of the name, then add
};

class LNItem {
 public:
  LNItem();
  virtual ~LNItem();
  LNItem(const LNItem& other);             // shares the item
  LNItem& operator=(const LNItem& other);  // shares the item

  LNString GetName() const;
  LNITEMTYPE GetType() const;
  uint32_t GetFlags() const;
  LNSTATUS SetFlags(uint32_t flags);
  bool IsNull() const;  // no item
  // Asks for the item to be recomputed when the note is saved. The store keeps
  // no computed fields, so this only checks the item.
  LNSTATUS SetExpandOnSave(bool expand);

  // The value as plain text: texts and numbers joined with separator,
  // rich text as its paragraphs.
  LNSTATUS GetValueText(LNString* text, const LNString& separator = ";") const;

  // For the store's own code.
  explicit LNItem(std::shared_ptr<pvl::notes::ItemData> data);
  const std::shared_ptr<pvl::notes::ItemData>& data() const { return data_; }

 protected:
  // Makes sure this object holds an item of the type, turning an empty object
  // into a stand-alone value; ERR_ITEM_TYPE for another type.
  LNSTATUS Require(LNITEMTYPE type);
  std::shared_ptr<pvl::notes::ItemData> data_;
};

class LNText : public LNItem {
 public:
  LNText();
  LNText(const LNString& value);  // NOLINT: one text
  LNText(const LNItem& item);     // NOLINT: shares a text item (empty object for another type)
  LNText& operator=(const LNItem& item);

  LNINT GetCount() const;
  LNString operator[](LNINT index) const;
  LNSTATUS GetText(LNString* text, const LNString& separator = ";") const;  // joined
  LNSTATUS SetValue(const LNString& value);  // the only value
  LNSTATUS Insert(LNINT position, const LNString& value);
  LNSTATUS Append(const LNString& value);
  LNSTATUS Delete(LNINT position, LNINT count = 1);
  std::vector<std::string> GetValues() const;
};

class LNNumbers : public LNItem {
 public:
  LNNumbers();
  LNNumbers(double value);       // NOLINT
  LNNumbers(const LNItem& item); // NOLINT
  LNNumbers& operator=(const LNItem& item);

  LNINT GetCount() const;
  double operator[](LNINT index) const;
  LNSTATUS GetText(LNString* text, const LNString& separator = ";") const;
  LNSTATUS SetValue(double value);
  LNSTATUS Insert(LNINT position, double value);
  LNSTATUS Append(double value);
  std::vector<double> GetValues() const;
};

// One date-time, local time; parts may be missing (date only, time only).
class LNDatetime {
 public:
  LNDatetime() = default;
  LNDatetime(LNINT year, LNINT month, LNINT day, LNINT hour = 0, LNINT minute = 0, LNINT second = 0,
             LNINT hundredth = 0);
  // From the DXL text form, e.g. 20090602T165055,48+02; false when it is none.
  static bool FromText(const std::string& text, LNDatetime* out);
  static LNDatetime Now();

  LNINT GetYear() const { return year_; }
  LNINT GetMonth() const { return month_; }
  LNINT GetDay() const { return day_; }
  LNINT GetHour() const { return hour_; }
  LNINT GetMinute() const { return minute_; }
  LNINT GetSecond() const { return second_; }
  LNINT GetHundredth() const { return hundredth_; }
  bool HasDate() const { return hasDate_; }
  bool HasTime() const { return hasTime_; }
  // Offset from UTC in minutes, when known.
  bool HasZone() const { return hasZone_; }
  LNINT GetZoneMinutes() const { return zoneMinutes_; }

  LNSTATUS SetDate(LNINT year, LNINT month, LNINT day);
  LNSTATUS SetTime(LNINT hour, LNINT minute, LNINT second, LNINT hundredth = 0);
  // "2009-06-02 16:50:55" (the parts present).
  LNSTATUS GetText(LNString* text) const;
  // DXL form: yyyymmddThhmmss,hh+zz (the parts present).
  std::string GetDxlText() const;
  // The point in time (needs a date; local time when no zone is known).
  TIMEDATE GetTimedate() const;
  static LNDatetime FromTimedate(const TIMEDATE& td);

 private:
  LNINT year_ = 0, month_ = 0, day_ = 0, hour_ = 0, minute_ = 0, second_ = 0, hundredth_ = 0;
  LNINT zoneMinutes_ = 0;
  bool hasDate_ = false, hasTime_ = false, hasZone_ = false;
};

// Date-times and ranges. A range counts as one entry; its text is "a - b".
class LNDatetimes : public LNItem {
 public:
  LNDatetimes();
  LNDatetimes(const LNDatetime& value);  // NOLINT
  LNDatetimes(const LNItem& item);       // NOLINT
  LNDatetimes& operator=(const LNItem& item);

  LNINT GetCount() const;
  LNDatetime operator[](LNINT index) const;  // a range gives its start
  LNSTATUS GetText(LNString* text, const LNString& separator = ";") const;
  LNSTATUS SetValue(const LNDatetime& value);
  LNSTATUS Insert(LNINT position, const LNDatetime& value);
  LNSTATUS Append(const LNDatetime& value);
};
