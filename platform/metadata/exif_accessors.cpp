// EXIF handles: the per-tag setters generated from the tag table, the
// orientation and the text form of a whole EXIF block.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

#include "platform/metadata/metadata_state.h"
#include "platform/metadata/metadata_text.h"

namespace pvl::metadata {
namespace {

constexpr const char* kOrientationKey = "Exif.Image.Orientation";

// Finds or creates the datum of a key.
// Finds or creates the datum of a key that the caller sets.
Exiv2::Exifdatum& Datum(PVLExifData& exif, const char* key) {
  exif.keysSet.insert(key);
  return exif.data[key];
}

// Splits at blanks, dots and commas: "2.2.0.0", "2 2 0 0" and "1,2,3,0".
std::vector<std::string> NumberTokens(const std::string& text) {
  // Runs of separators yield no empty tokens, so "1,,2" gives "1" and "2", and text of separators
  // only gives none.
  std::vector<std::string> tokens;
  std::string current;
  for (char c : text) {
    if (c == ' ' || c == '.' || c == ',') {
      if (!current.empty()) tokens.push_back(current), current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}

// Only one to three decimal digits pass, so signs, blanks and strtol overflow never arise. "256"
// parses but fails the bound, and "0255" fails on length.
bool ParseByte(const std::string& token, long& out) {
  if (token.empty() || token.size() > 3) return false;
  for (char c : token)
    if (c < '0' || c > '9') return false;
  out = std::strtol(token.c_str(), nullptr, 10);
  return out <= 255;
}

// A list of byte values, or nullopt when the text is not such a list.
std::optional<std::vector<long>> ByteList(const std::string& text) {
  std::vector<long> bytes;
  for (const std::string& token : NumberTokens(text)) {
    long b;
    if (!ParseByte(token, b)) return std::nullopt;
    bytes.push_back(b);
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

// Stores text by the tag's default exiv2 type. Returns 1 on success, and 0 for an unknown handle,
// a null value or text the type refuses. Text that converts to empty UTF-8 removes the tag and
// still returns 1, even when the tag was absent.
int32_t PutText(HPVLEXIF handle, const char* key, const char16_t* value) {
  auto exif = ResolveExif(handle);
  if (!exif || value == nullptr) return 0;
  const std::string text = Utf16ToUtf8(value);
  if (text.empty()) {
    auto it = exif->data.findKey(Exiv2::ExifKey(key));
    if (it != exif->data.end()) exif->data.erase(it);
    return 1;
  }
  const Exiv2::TypeId type = Exiv2::ExifKey(key).defaultTypeId();
  Exiv2::Value::AutoPtr v;
  if (type == Exiv2::unsignedByte) {
    // Version numbers such as the GPS version: "2.2.0.0".
    auto bytes = ByteList(text);
    if (!bytes) return 0;
    v = Exiv2::Value::create(Exiv2::unsignedByte);
    std::string joined;
    for (long b : *bytes) joined += (joined.empty() ? "" : " ") + std::to_string(b);
    v->read(joined);
  } else if (type == Exiv2::undefined) {
    // "1 2 3 0" gives those bytes; anything else ("0230") is taken as is.
    auto bytes = ByteList(text);
    v = Exiv2::Value::create(Exiv2::undefined);
    // A single number such as "5" is not taken as a byte value. Like "0230", which fails ParseByte
    // on its length, it is stored as its character bytes.
    if (bytes && bytes->size() > 1) {
      std::string joined;
      for (long b : *bytes) joined += (joined.empty() ? "" : " ") + std::to_string(b);
      v->read(joined);
    } else {
      v->read(reinterpret_cast<const Exiv2::byte*>(text.data()), static_cast<long>(text.size()),
              Exiv2::invalidByteOrder);
    }
  } else {
    v = Exiv2::Value::create(Exiv2::asciiString);
    if (v->read(text) != 0) return 0;
  }
  Datum(*exif, key).setValue(v.get());
  return 1;
}

// Stores an integer by the tag's own type; values the type cannot hold fail.
int32_t PutInteger(HPVLEXIF handle, const char* key, int component, int64_t value) {
  auto exif = ResolveExif(handle);
  if (!exif) return 0;
  const Exiv2::TypeId type = Exiv2::ExifKey(key).defaultTypeId();
  int64_t lo = 0, hi = 0;
  switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::undefined:
      lo = 0, hi = 255;
      break;
    case Exiv2::unsignedShort:
      // A 16-bit value above 32767 may arrive as a negative short.
      if (value < 0 && value >= -32768) value += 65536;
      lo = 0, hi = 65535;
      break;
    case Exiv2::signedShort:
      lo = -32768, hi = 32767;
      break;
    case Exiv2::unsignedLong:
      lo = 0, hi = std::numeric_limits<uint32_t>::max();
      break;
    case Exiv2::signedLong:
      lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
      break;
    default:
      return 0;
  }
  // The range test comes after the short adjustment: -1 for an unsigned short passes as 65535,
  // while -1 for an unsigned long fails.
  if (value < lo || value > hi) return 0;
  Exiv2::Value::AutoPtr v = Exiv2::Value::create(type);
  if (component < 0) {
    if (v->read(std::to_string(value)) != 0) return 0;
  } else {
    // One value of a multi-valued tag: keep the others, fill missing ones with 0.
    std::vector<int64_t> values;
    // Existing elements are read back through toLong. A tag holding "1 2" that is set at component
    // 3 to 9 becomes "1 2 0 9".
    auto it = exif->data.findKey(Exiv2::ExifKey(key));
    if (it != exif->data.end())
      for (long i = 0; i < it->count(); ++i) values.push_back(it->toLong(i));
    if (values.size() <= static_cast<size_t>(component)) values.resize(component + 1, 0);
    values[component] = value;
    std::string joined;
    for (int64_t x : values) joined += (joined.empty() ? "" : " ") + std::to_string(x);
    if (v->read(joined) != 0) return 0;
  }
  Datum(*exif, key).setValue(v.get());
  return 1;
}

// The closest fraction whose terms fit in 32 bits (continued fractions).
bool ToFraction(double value, int64_t maxTerm, int64_t& num, int64_t& den) {
  // NaN, infinities and magnitudes above maxTerm are refused, since no fraction with a denominator
  // of at least 1 could hold them.
  if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(maxTerm)) return false;
  const bool negative = value < 0;
  double x = std::fabs(value);
  int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double rest = x;
  for (int i = 0; i < 64; ++i) {
    const double a = std::floor(rest);
    if (a > static_cast<double>(maxTerm)) break;
    const auto ai = static_cast<int64_t>(a);
    const int64_t p2 = ai * p1 + p0, q2 = ai * q1 + q0;
    if (p2 > maxTerm || q2 > maxTerm) break;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    const double frac = rest - a;
    if (frac < 1e-12 || std::fabs(static_cast<double>(p1) / static_cast<double>(q1) - x) <= 1e-12 * x) break;
    rest = 1.0 / frac;
  }
  if (q1 == 0) return false;
  num = negative ? -p1 : p1;
  den = q1;
  return true;
}

// Only rational tags are set. An unsigned rational refuses negatives and may use terms up to
// 4294967295. A signed one keeps both terms within int32 range, so the negated numerator still
// fits.
int32_t PutDouble(HPVLEXIF handle, const char* key, double value) {
  auto exif = ResolveExif(handle);
  if (!exif) return 0;
  const Exiv2::TypeId type = Exiv2::ExifKey(key).defaultTypeId();
  int64_t num, den;
  if (type == Exiv2::unsignedRational) {
    if (value < 0 || !ToFraction(value, std::numeric_limits<uint32_t>::max(), num, den)) return 0;
    Exiv2::URationalValue v;
    v.value_.push_back({static_cast<uint32_t>(num), static_cast<uint32_t>(den)});
    Datum(*exif, key).setValue(&v);
  } else if (type == Exiv2::signedRational) {
    if (!ToFraction(value, std::numeric_limits<int32_t>::max(), num, den)) return 0;
    Exiv2::RationalValue v;
    v.value_.push_back({static_cast<int32_t>(num), static_cast<int32_t>(den)});
    Datum(*exif, key).setValue(&v);
  } else {
    return 0;
  }
  return 1;
}

// A display row of the tag table. A component below zero names the whole value; otherwise the row
// names one element of it.
struct ExifRow {
  const char* display;
  int component;
};

// Display names by exiv2 key, from the tag table (first row of a key wins).
const std::map<std::string, std::vector<ExifRow>>& RowsByKey() {
  static const std::map<std::string, std::vector<ExifRow>> rows = [] {
    std::map<std::string, std::vector<ExifRow>> m;
    auto add = [&](const char* key, const char* display, int component) {
      if (key == nullptr) return;
      auto& list = m[key];
      for (const ExifRow& r : list)
        if (r.component == component) return;
      list.push_back({display, component});
    };
#define PVL_EXIF_ROW_NAME(ident, name, display, number, type, key, component) add(key, display, component);
    PVL_EXIF_TAGS(PVL_EXIF_ROW_NAME)
#undef PVL_EXIF_ROW_NAME
    return m;
  }();
  return rows;
}

bool IsReportedGroup(const std::string& group) {
  return group == "Image" || group == "Photo" || group == "GPSInfo" || group == "Iop";
}

// The maker's private block and the offsets that link the directories say
// nothing about the picture.
bool IsStructural(const std::string& tag) {
  return tag == "MakerNote" || tag == "ExifTag" || tag == "GPSTag" || tag == "InteroperabilityTag";
}

// Drops trailing NULs and blanks, then cuts at the first NUL left: "AB\0CD  " becomes "AB\0CD",
// then "AB".
std::string TrimNuls(std::string s) {
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  const size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

// A value as people read it: texts as stored, comments without their
// character-set prefix, numbers and codes as exiv2 interprets them.
std::string ValueText(const Exiv2::Exifdatum& datum, const Exiv2::ExifData& data) {
  // ASCII values are checked first, then comment values by their dynamic type. Any other value is
  // printed with the whole data set, so exiv2 can interpret it.
  if (datum.typeId() == Exiv2::asciiString) return TrimNuls(datum.toString());
  if (const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&datum.value()))
    return TrimNuls(comment->comment());
  return TrimNuls(datum.print(&data));
}

std::string ComponentText(const Exiv2::Exifdatum& datum, long n) {
  const Exiv2::TypeId type = datum.typeId();
  // Rationals are shown as decimals with the stream's default six significant digits: 1/3 gives
  // "0.333333".
  if (type == Exiv2::unsignedRational || type == Exiv2::signedRational) {
    std::ostringstream os;
    os << datum.toFloat(n);
    return os.str();
  }
  return datum.toString(n);
}

}  // namespace
}  // namespace pvl::metadata

using namespace pvl::metadata;

// Gives the first element of the orientation tag as a 16-bit value and returns 1. An unknown
// handle, a null output, an absent or empty tag, or any exception returns 0.
int32_t cEXIF_GetOrientation(HPVLEXIF handle, int16_t* orientation) {
  try {
    auto exif = ResolveExif(handle);
    if (!exif || orientation == nullptr) return 0;
    auto it = exif->data.findKey(Exiv2::ExifKey(kOrientationKey));
    if (it == exif->data.end() || it->count() < 1) return 0;
    *orientation = static_cast<int16_t>(it->toLong(0));
    return 1;
  } catch (...) {
    return 0;
  }
}

// Joins name, name separator and value for each reported datum, in the order the EXIF data holds
// them, with the entry separator between entries. Null separators count as empty, and the output
// is assigned only once the whole text is built.
int32_t cEXIF_GetAsString(HPVLEXIF handle, const char16_t* nameSeparator, const char16_t* entrySeparator,
                          std::u16string* text) {
  try {
    auto exif = ResolveExif(handle);
    if (!exif || text == nullptr) return 0;
    const std::u16string nameSep = nameSeparator ? nameSeparator : u"";
    const std::u16string entrySep = entrySeparator ? entrySeparator : u"";
    std::u16string out;
    auto addEntry = [&](const std::string& name, const std::string& value) {
      if (!out.empty()) out += entrySep;
      out += BytesToUtf16(name);
      out += nameSep;
      out += BytesToUtf16(value);
    };
    const auto& rows = RowsByKey();
    for (const Exiv2::Exifdatum& datum : exif->data) {
      if (!IsReportedGroup(datum.groupName()) || IsStructural(datum.tagName())) continue;
      const Exiv2::TypeId type = datum.typeId();
      // Texts are listed whatever their length; other values of more than 64 elements are skipped.
      const bool textual = type == Exiv2::asciiString || type == Exiv2::comment || datum.tagName() == "UserComment";
      if (!textual && datum.count() > 64) continue;  // strips, tables and blobs
      const std::string key = datum.key();
      auto found = rows.find(key);
      // When a key's first row covers the whole value, it gives one entry under that row's display
      // name. The orientation shows exiv2's printed text followed by the stored number in
      // parentheses.
      if (found != rows.end() && found->second.front().component < 0) {
        std::string value;
        if (key == kOrientationKey && datum.count() > 0) {
          value = datum.print(&exif->data) + " (" + std::to_string(datum.toLong(0)) + ")";
        } else {
          value = ValueText(datum, exif->data);
        }
        addEntry(found->second.front().display, value);
      } else if (found != rows.end()) {
        for (const ExifRow& row : found->second)
          if (row.component >= 0 && row.component < datum.count())
            addEntry(row.display, ComponentText(datum, row.component));
      } else {
        // Keys missing from the tag table fall back to exiv2's label, then to the tag name.
        std::string label = datum.tagLabel();
        if (label.empty()) label = datum.tagName();
        addEntry(label, ValueText(datum, exif->data));
      }
    }
    *text = std::move(out);
    return 1;
  } catch (...) {
    return 0;
  }
}

// Each tag table row expands, by its type column, into one exported setter that turns any
// exception into 0.
#define PVL_EXIF_DEFINE_TEXT(ident, key, component) \
  int32_t cEXIF_Put##ident(HPVLEXIF exif, const char16_t* value) { \
    try { return PutText(exif, key, value); } catch (...) { return 0; } \
  }
// The int16 argument is passed as its unsigned 16-bit value, so -1 arrives at PutInteger as 65535.
#define PVL_EXIF_DEFINE_SHORT(ident, key, component) \
  int32_t cEXIF_Put##ident(HPVLEXIF exif, int16_t value) { \
    try { return PutInteger(exif, key, component, static_cast<uint16_t>(value)); } catch (...) { return 0; } \
  }
#define PVL_EXIF_DEFINE_LONG(ident, key, component) \
  int32_t cEXIF_Put##ident(HPVLEXIF exif, int32_t value) { \
    try { return PutInteger(exif, key, component, value); } catch (...) { return 0; } \
  }
// Doubles always set the whole value; the component column goes unused.
#define PVL_EXIF_DEFINE_DOUBLE(ident, key, component) \
  int32_t cEXIF_Put##ident(HPVLEXIF exif, double value) { \
    try { return PutDouble(exif, key, value); } catch (...) { return 0; } \
  }
#define PVL_EXIF_DEFINE_NONE(ident, key, component)
#define PVL_EXIF_DEFINE_ROW(ident, name, display, number, type, key, component) \
  PVL_EXIF_DEFINE_##type(ident, key, component)
PVL_EXIF_TAGS(PVL_EXIF_DEFINE_ROW)
