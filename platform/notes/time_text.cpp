/*
 * Converts between the store's ticks (hundredths of a second since 1970-01-01 UTC), TIMEDATE pairs
 * of tick-in-day and day number, civil calendar fields and DXL text, and builds LNDatetime and the
 * C-style time and international-format calls on these conversions. Every conversion passes
 * through ticks. CivilOf and TicksOfCivil split or join day and time of day with floor division,
 * so times before 1970 land on the right day. Local wall-clock values come from adding the zone
 * offset that localtime_r reports for that instant. LNDatetime keeps separate date, time and zone
 * presence flags, which decide what text it writes and how GetTimedate fills the parts that are
 * absent.
 */
#include "platform/notes/time_text.h"

#include <clocale>
#include <langinfo.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/notes/ln_item.h"
#include "platform/notes/notes_api.h"

namespace pvl::notes {
namespace {

// 100 ticks a second times 86400 seconds; a TIMEDATE's first word holds ticks 0..8639999 within
// its day.
constexpr int64_t kTicksPerDay = 8640000;
// Added to days since 1970-01-01 to form a TIMEDATE's second word, so the epoch day is stored as
// 2440588.
constexpr int64_t kJulianDayOfEpoch = 2440588;

// Rounds toward negative infinity where / rounds toward zero: FloorDiv(-1, 8640000) is -1, not 0,
// so tick -1 falls on the day before the epoch, at tick 8639999 of that day.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so January and February belong to the previous year and February's
  // varying length falls at the year's end. Trace for 1970-01-01: y 1969, era 4, yoe 369, doy 306,
  // doe 135080, and 4*146097+135080-719468 gives 0.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: (153*m'+2)/5 is the first day of month m', e.g. January (m' 10)
  // starts at day 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: z 0 yields 1970-01-01, and each date run through DaysFromCivil comes
// back unchanged. None of the three pointers may be null.
void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yy + (*m <= 2));
}

struct Civil {
  int year, month, day, hour, minute, second, hundredth;
};

// Example: ticks 9000050 are day 1 with rest 360050, giving 1970-01-02 01:00:00.50 (360000 ticks
// an hour, 6000 a minute).
Civil CivilOf(int64_t ticks) {
  int64_t days = FloorDiv(ticks, kTicksPerDay);
  int64_t rest = ticks - days * kTicksPerDay;
  Civil c{};
  CivilFromDays(days, &c.year, &c.month, &c.day);
  c.hour = static_cast<int>(rest / 360000);
  c.minute = static_cast<int>(rest / 6000 % 60);
  c.second = static_cast<int>(rest / 100 % 60);
  c.hundredth = static_cast<int>(rest % 100);
  return c;
}

// Fields are not range-checked and simply add: hour 24 of one day gives the same ticks as hour 0
// of the next.
int64_t TicksOfCivil(const Civil& c) {
  return DaysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) * kTicksPerDay +
         (static_cast<int64_t>(c.hour) * 3600 + c.minute * 60 + c.second) * 100 + c.hundredth;
}

// Writes +hh for whole hours and +hhmm otherwise: 60 gives "+01", -330 gives "-0530".
std::string ZoneText(int minutes) {
  char buf[16];
  int a = minutes < 0 ? -minutes : minutes;
  if (a % 60 == 0) std::snprintf(buf, sizeof buf, "%c%02d", minutes < 0 ? '-' : '+', a / 60);
  else std::snprintf(buf, sizeof buf, "%c%02d%02d", minutes < 0 ? '-' : '+', a / 60, a % 60);
  return buf;
}

// Reads exactly n decimal digits from pos; a short or non-digit run returns false and leaves out
// unchanged.
bool Digits(const std::string& s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

int64_t NowTicks() {
  using namespace std::chrono;
  // Whole milliseconds divided by 10, so anything finer than a hundredth is dropped.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() / 10;
}

// Example: tick 0 becomes {0, 2440588}; tick -1 becomes {8639999, 2440587}.
TIMEDATE TicksToTimedate(int64_t ticks) {
  int64_t days = FloorDiv(ticks, kTicksPerDay);
  TIMEDATE td;
  td.Innards[0] = static_cast<uint32_t>(ticks - days * kTicksPerDay);
  td.Innards[1] = static_cast<uint32_t>(days + kJulianDayOfEpoch);
  return td;
}

int64_t TimedateToTicks(const TIMEDATE& td) {
  return (static_cast<int64_t>(td.Innards[1]) - kJulianDayOfEpoch) * kTicksPerDay + td.Innards[0];
}

int LocalZoneMinutes(int64_t ticks) {
  // localtime_r works in whole seconds, so ticks are floored to seconds first; tm_gmtoff counts
  // seconds east of UTC, so a zone one hour east gives 60.
  time_t t = static_cast<time_t>(FloorDiv(ticks, 100));
  struct tm tm;
  localtime_r(&t, &tm);
  return static_cast<int>(tm.tm_gmtoff / 60);
}

std::string TicksToDxl(int64_t ticks) {
  int zone = LocalZoneMinutes(ticks);
  // Adding the offset in force at that instant turns UTC ticks into local wall-clock fields: with
  // offset 60, tick 0 prints as 19700101T010000,00+01.
  Civil c = CivilOf(ticks + static_cast<int64_t>(zone) * 6000);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d,%02d", c.year, c.month, c.day, c.hour, c.minute,
                c.second, c.hundredth);
  return buf + ZoneText(zone);
}

bool DxlToTicks(const std::string& text, int64_t* ticks) {
  LNDatetime dt;
  // A time-only text such as T120000 parses but is refused here, since it names no day.
  if (!LNDatetime::FromText(text, &dt) || !dt.HasDate()) return false;
  *ticks = TimedateToTicks(dt.GetTimedate());
  return true;
}

}  // namespace pvl::notes

using pvl::notes::Civil;

// --- LNDatetime -------------------------------------------------------------

LNDatetime::LNDatetime(LNINT year, LNINT month, LNINT day, LNINT hour, LNINT minute, LNINT second, LNINT hundredth)
    : year_(year), month_(month), day_(day), hour_(hour), minute_(minute), second_(second), hundredth_(hundredth),
      hasDate_(true), hasTime_(true) {}

// Accepts an optional yyyymmdd date (absent only when the text starts with T), an optional Thhmmss
// with optional ,hh or .hh hundredths, and an optional Z or +hh / +hhmm zone, and the whole text
// must be consumed. Only month 1..12 and day 1..31 are checked. out is written only on success,
// and empty text fails because it has neither date nor time.
bool LNDatetime::FromText(const std::string& text, LNDatetime* out) {
  LNDatetime dt;
  size_t pos = 0;
  if (!text.empty() && text[0] != 'T') {
    if (!pvl::notes::Digits(text, 0, 4, &dt.year_) || !pvl::notes::Digits(text, 4, 2, &dt.month_) ||
        !pvl::notes::Digits(text, 6, 2, &dt.day_))
      return false;
    if (dt.month_ < 1 || dt.month_ > 12 || dt.day_ < 1 || dt.day_ > 31) return false;
    dt.hasDate_ = true;
    pos = 8;
  }
  if (pos < text.size() && text[pos] == 'T') {
    ++pos;
    if (!pvl::notes::Digits(text, pos, 2, &dt.hour_) || !pvl::notes::Digits(text, pos + 2, 2, &dt.minute_) ||
        !pvl::notes::Digits(text, pos + 4, 2, &dt.second_))
      return false;
    pos += 6;
    if (pos < text.size() && (text[pos] == ',' || text[pos] == '.')) {
      if (!pvl::notes::Digits(text, pos + 1, 2, &dt.hundredth_)) return false;
      pos += 3;
    }
    dt.hasTime_ = true;
  }
  if (pos < text.size()) {
    if (text[pos] == 'Z') {
      dt.hasZone_ = true;
      ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
      // "+0530" gives 330 minutes and "-08" gives -480; in "+053" the third digit is left unread,
      // so the end check fails.
      int h = 0, m = 0;
      if (!pvl::notes::Digits(text, pos + 1, 2, &h)) return false;
      size_t next = pos + 3;
      if (pvl::notes::Digits(text, next, 2, &m)) next += 2;
      dt.zoneMinutes_ = (h * 60 + m) * (text[pos] == '-' ? -1 : 1);
      dt.hasZone_ = true;
      pos = next;
    }
  }
  if (pos != text.size() || (!dt.hasDate_ && !dt.hasTime_)) return false;
  *out = dt;
  return true;
}

// Going through TIMEDATE yields the current local wall-clock fields with the local offset recorded
// as the zone.
LNDatetime LNDatetime::Now() { return FromTimedate(pvl::notes::TicksToTimedate(pvl::notes::NowTicks())); }

LNSTATUS LNDatetime::SetDate(LNINT year, LNINT month, LNINT day) {
  // The day limit is 31 whatever the month, and the year is not checked.
  if (month < 1 || month > 12 || day < 1 || day > 31) return ERR_BAD_PARAM;
  year_ = year;
  month_ = month;
  day_ = day;
  hasDate_ = true;
  return LNNOERROR;
}

LNSTATUS LNDatetime::SetTime(LNINT hour, LNINT minute, LNINT second, LNINT hundredth) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || hundredth < 0 ||
      hundredth > 99)
    return ERR_BAD_PARAM;
  hour_ = hour;
  minute_ = minute;
  second_ = second;
  hundredth_ = hundredth;
  hasTime_ = true;
  return LNNOERROR;
}

// Writes yyyy-mm-dd, hh:mm:ss or both, without hundredths or zone; with neither part present the
// text is empty.
LNSTATUS LNDatetime::GetText(LNString* text) const {
  char buf[48] = "";
  if (hasDate_ && hasTime_)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year_, month_, day_, hour_, minute_, second_);
  else if (hasDate_)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year_, month_, day_);
  else if (hasTime_)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour_, minute_, second_);
  *text = LNString(buf);
  return LNNOERROR;
}

std::string LNDatetime::GetDxlText() const {
  char buf[48] = "";
  std::string s;
  if (hasDate_) {
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", year_, month_, day_);
    s += buf;
  }
  if (hasTime_) {
    std::snprintf(buf, sizeof buf, "T%02d%02d%02d,%02d", hour_, minute_, second_, hundredth_);
    s += buf;
  }
  // The offset is written only after a time, so a date-only value never carries a zone.
  if (hasZone_ && hasTime_) s += pvl::notes::ZoneText(zoneMinutes_);
  return s;
}

TIMEDATE LNDatetime::GetTimedate() const {
  Civil c{year_, month_, day_, hour_, minute_, second_, hundredth_};
  // A value without a date is placed on 1970-01-01.
  if (!hasDate_) c.year = 1970, c.month = 1, c.day = 1;
  int64_t local = pvl::notes::TicksOfCivil(c);
  // Without an explicit zone the fields are local wall time. The first guess takes the offset at
  // the wall time read as UTC, then the offset is looked up again at the instant that guess gives,
  // so a wall time near a daylight-saving change uses the offset in force then. With an explicit
  // +01, 01:00 becomes 00:00 UTC.
  int zone = hasZone_ ? zoneMinutes_ : pvl::notes::LocalZoneMinutes(local);
  if (!hasZone_) zone = pvl::notes::LocalZoneMinutes(local - static_cast<int64_t>(zone) * 6000);
  return pvl::notes::TicksToTimedate(local - static_cast<int64_t>(zone) * 6000);
}

// Reverses GetTimedate: the fields are local wall time and the local offset is recorded as the
// zone, so GetDxlText writes that offset back out.
LNDatetime LNDatetime::FromTimedate(const TIMEDATE& td) {
  int64_t ticks = pvl::notes::TimedateToTicks(td);
  int zone = pvl::notes::LocalZoneMinutes(ticks);
  Civil c = pvl::notes::CivilOf(ticks + static_cast<int64_t>(zone) * 6000);
  LNDatetime dt(c.year, c.month, c.day, c.hour, c.minute, c.second, c.hundredth);
  dt.hasZone_ = true;
  dt.zoneMinutes_ = zone;
  return dt;
}

// --- C-style time calls ---------------------------------------------------------

void OSCurrentTIMEDATE(TIMEDATE* retTime) {
  if (retTime) *retTime = pvl::notes::TicksToTimedate(pvl::notes::NowTicks());
}

void TimeConstant(uint16_t type, TIMEDATE* retTime) {
  if (!retTime) return;
  if (type == TIMEDATE_MAXIMUM) {
    // 8639999 is the last tick of a day, kTicksPerDay minus one.
    retTime->Innards[0] = 8639999;
    retTime->Innards[1] = 0x00FFFFFF;
  } else {  // minimum and wildcard: the earliest time
    retTime->Innards[0] = 0;
    retTime->Innards[1] = 0;
  }
}

namespace {

// Fields hold at most six bytes and a NUL.
void CopyField(char* dst, const char* src) {
  // Copies at most six bytes, so the destination needs seven: "Yesterday" is stored as "Yester",
  // and a null source gives an empty field.
  size_t n = src ? strnlen(src, 6) : 0;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

void OSGetIntlSettings(INTLFORMAT* retIntl, uint16_t bufferSize) {
  // A buffer smaller than INTLFORMAT leaves *retIntl untouched.
  if (!retIntl || bufferSize < sizeof(INTLFORMAT)) return;
  std::memset(retIntl, 0, sizeof(INTLFORMAT));
  retIntl->Length = sizeof(INTLFORMAT);
  retIntl->CurrencyDigits = 2;
  // Date order and separator from the locale's date format, e.g. %m/%d/%y or %d.%m.%Y.
  const char* dfmt = nl_langinfo(D_FMT);
  std::string order;
  char sep = '/';
  bool sepFound = false;
  bool fourDigits = false;
  // The first character outside a % conversion becomes the separator: "%d.%m.%Y" gives order
  // "dmy", separator '.' and a four-digit year, while "%D" adds "mdy" and keeps '/'.
  for (const char* p = dfmt; p && *p; ++p) {
    if (*p == '%' && p[1]) {
      ++p;
      if (*p == 'd' || *p == 'e') order += 'd';
      else if (*p == 'm') order += 'm';
      else if (*p == 'y') order += 'y';
      else if (*p == 'Y') { order += 'y'; fourDigits = true; }
      else if (*p == 'F') { order += "ymd"; sep = '-'; sepFound = true; fourDigits = true; }
      else if (*p == 'D') { order += "mdy"; }
    } else if (!sepFound) {
      sep = *p;
      sepFound = true;
    }
  }
  uint16_t flags = NUMBER_LEADING_ZERO;
  // Only the start of the order decides; an order beginning with neither ymd nor dmy counts as
  // month-day-year.
  if (order.rfind("ymd", 0) == 0) flags |= DATE_YMD;
  else if (order.rfind("dmy", 0) == 0) flags |= DATE_DMY;
  else flags |= DATE_MDY;
  if (fourDigits) flags |= DATE_4DIGIT_YEAR;
  const char* tfmt = nl_langinfo(T_FMT);
  // A time format without an AM/PM conversion, or none at all, means a 24-hour clock.
  if (!tfmt || !std::strstr(tfmt, "%p")) flags |= CLOCK_24_HOUR;
  retIntl->Flags = flags;
  char dateSep[2] = {sep, 0};
  CopyField(retIntl->DateString, dateSep);
  CopyField(retIntl->TimeString, ":");
  const char* am = nl_langinfo(AM_STR);
  const char* pm = nl_langinfo(PM_STR);
  CopyField(retIntl->AMString, am && *am ? am : "AM");
  CopyField(retIntl->PMString, pm && *pm ? pm : "PM");
  const struct lconv* lc = std::localeconv();
  CopyField(retIntl->DecimalString, lc && lc->decimal_point && *lc->decimal_point ? lc->decimal_point : ".");
  CopyField(retIntl->ThousandString, lc && lc->thousands_sep && *lc->thousands_sep ? lc->thousands_sep : ",");
  // Unlike the decimal and thousands strings, an empty currency symbol stays empty instead of
  // being replaced.
  CopyField(retIntl->CurrencyString, lc && lc->currency_symbol ? lc->currency_symbol : "$");
  CopyField(retIntl->YesterdayString, "Yesterday");
  CopyField(retIntl->TodayString, "Today");
  CopyField(retIntl->TomorrowString, "Tomorrow");
  // Stored as hours west of UTC: a zone one hour east gives -1, and because the division
  // truncates, 330 minutes east gives -5.
  retIntl->TimeZone = static_cast<int16_t>(-pvl::notes::LocalZoneMinutes(pvl::notes::NowTicks()) / 60);
}

STATUS ConvertTIMEDATEToText(const INTLFORMAT* intlFormat, const TFMT* textFormat, const TIMEDATE* inputTime,
                             char* retText, uint16_t textBufferLength, uint16_t* retTextLength) {
  if (!inputTime || !retText || textBufferLength == 0) return ERR_BAD_PARAM;
  INTLFORMAT intl;
  // Without intlFormat the system settings are read; without textFormat, full date and full time
  // with no zone are used.
  if (intlFormat) intl = *intlFormat;
  else OSGetIntlSettings(&intl, sizeof intl);
  TFMT fmt = textFormat ? *textFormat : TFMT{TDFMT_FULL, TTFMT_FULL, TZFMT_NEVER, TSFMT_DATETIME};

  int64_t ticks = pvl::notes::TimedateToTicks(*inputTime);
  int zone = pvl::notes::LocalZoneMinutes(ticks);
  // The text shows local wall-clock time at that instant.
  Civil c = pvl::notes::CivilOf(ticks + static_cast<int64_t>(zone) * 6000);

  std::string date, time;
  const char* ds = intl.DateString[0] ? intl.DateString : "/";
  bool four = fmt.Date == TDFMT_FULL4 || (intl.Flags & DATE_4DIGIT_YEAR);
  char y[8], m[4], d[4];
  // A two-digit year is the year modulo 100.
  std::snprintf(y, sizeof y, four ? "%04d" : "%02d", four ? c.year : c.year % 100);
  std::snprintf(m, sizeof m, "%02d", c.month);
  std::snprintf(d, sizeof d, "%02d", c.day);
  std::string sep = ds;
  // TDFMT_PARTIAL drops the year (DATE_DMY puts the day first) and TDFMT_DPARTIAL drops the day
  // (DATE_YMD puts the year first). Full dates follow the order flags, with month-day-year when
  // neither YMD nor DMY is set.
  if (fmt.Date == TDFMT_PARTIAL) {
    date = (intl.Flags & DATE_DMY) ? std::string(d) + sep + m : std::string(m) + sep + d;
  } else if (fmt.Date == TDFMT_DPARTIAL) {
    date = (intl.Flags & DATE_YMD) ? std::string(y) + sep + m : std::string(m) + sep + y;
  } else if (intl.Flags & DATE_YMD) {
    date = std::string(y) + sep + m + sep + d;
  } else if (intl.Flags & DATE_DMY) {
    date = std::string(d) + sep + m + sep + y;
  } else {
    date = std::string(m) + sep + d + sep + y;
  }
  const char* ts = intl.TimeString[0] ? intl.TimeString : ":";
  int hour = c.hour;
  const char* ampm = nullptr;
  if (!(intl.Flags & CLOCK_24_HOUR)) {
    ampm = hour < 12 ? intl.AMString : intl.PMString;
    // On a twelve-hour clock, hour 0 shows as 12 with the AM string and hour 13 as 1 with the PM
    // string.
    hour = hour % 12 == 0 ? 12 : hour % 12;
  }
  char buf[64];
  if (fmt.Time == TTFMT_HOUR) std::snprintf(buf, sizeof buf, "%02d", hour);
  else if (fmt.Time == TTFMT_PARTIAL) std::snprintf(buf, sizeof buf, "%02d%s%02d", hour, ts, c.minute);
  else std::snprintf(buf, sizeof buf, "%02d%s%02d%s%02d", hour, ts, c.minute, ts, c.second);
  time = buf;
  if (ampm) time = (intl.Flags & TIME_AMPM_PREFIX) ? std::string(ampm) + " " + time : time + " " + ampm;
  if (fmt.Zone == TZFMT_ALWAYS) time += " " + pvl::notes::ZoneText(zone);

  std::string text;
  switch (fmt.Structure) {
    case TSFMT_DATE: text = date; break;
    case TSFMT_TIME: text = time; break;
    // TSFMT_DATETIME and any other structure value give the date, a space, then the time.
    default: text = date + " " + time; break;
  }
  // Text longer than the buffer is cut to textBufferLength - 1 bytes and still returns NOERROR;
  // retTextLength reports the bytes copied.
  size_t n = text.size() < static_cast<size_t>(textBufferLength - 1) ? text.size() : textBufferLength - 1u;
  std::memcpy(retText, text.data(), n);
  retText[n] = '\0';
  if (retTextLength) *retTextLength = static_cast<uint16_t>(n);
  return NOERROR;
}
