/*
 * Encodes an element tree as a flat sequence of length-prefixed, little-endian records and reads
 * it back. RecordWriter appends begin, end, slot, text and binary records to a string.
 * RecordReader walks any byte string one record at a time, and ParseBegin unpacks the name and
 * attributes of a begin record. RenderRecords turns such a sequence into XML text, checking and
 * escaping names and text as it goes. It also recognizes one fixed five-record picture group,
 * which BuildImageResourcePicture writes and ParseImageResourcePicture reads. RecordsPlainText and
 * ElementTexts pull text out of the same sequence without producing XML.
 */
#include "platform/notes/records.h"

#include <cstdio>
#include <cstring>

#include "platform/notes/id_text.h"
#include "platform/notes/ods_records.h"

namespace pvl::notes {
namespace {

// Little-endian: the low byte goes first, as in the stored records.
void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}
void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint16_t Get16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}
// Builds the value from the highest byte down, so p[0] ends up lowest; e.g. bytes 01 02 00 00 give
// 0x201.
uint32_t Get32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
// Overwrites four bytes in place, so out must already reach at + 4.
void Patch32(std::string* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes a 6-byte LSIG header with a zero length and returns where it starts, so FinishLsig can
// fill in the length once the payload has been appended.
size_t StartLsig(std::string* out, uint16_t sig) {
  size_t start = out->size();
  Put16(out, sig);
  Put32(out, 0);
  return start;
}
// The length counts the header too: a text record holding "ab" gets 6 + 2 = 8.
void FinishLsig(std::string* out, size_t start) {
  Patch32(out, start + 2, static_cast<uint32_t>(out->size() - start));
}

// Local: platform/ cannot call common/'s ToLowerAscii.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters fold; every other byte must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// The payload is a 16-bit name length and the name, then a 16-bit attribute count, then for each
// attribute a 16-bit name length, the name, a 32-bit value length and the value. ParseBegin reads
// this same layout back. Each length is cast to the width of its field.
void RecordWriter::Begin(std::string_view name, const Attributes& attributes) {
  size_t start = StartLsig(out_, SIG_TREE_BEGIN);
  Put16(out_, static_cast<uint16_t>(name.size()));
  out_->append(name);
  Put16(out_, static_cast<uint16_t>(attributes.size()));
  for (const auto& [n, v] : attributes) {
    Put16(out_, static_cast<uint16_t>(n.size()));
    out_->append(n);
    Put32(out_, static_cast<uint32_t>(v.size()));
    out_->append(v);
  }
  FinishLsig(out_, start);
}

// End and slot records are bare 6-byte headers with no payload.
void RecordWriter::End() { FinishLsig(out_, StartLsig(out_, SIG_TREE_END)); }
void RecordWriter::Slot() { FinishLsig(out_, StartLsig(out_, SIG_TREE_SLOT)); }

void RecordWriter::Text(std::string_view text) {
  size_t start = StartLsig(out_, SIG_TREE_TEXT);
  out_->append(text);
  FinishLsig(out_, start);
}

// Between StartBinary and FinishBinary, bytes appended to the same output become the payload; the
// start offset must be handed back unchanged.
size_t RecordWriter::StartBinary() { return StartLsig(out_, SIG_TREE_BINARY); }
void RecordWriter::FinishBinary(size_t start) { FinishLsig(out_, start); }
void RecordWriter::Binary(std::string_view bytes) {
  size_t start = StartBinary();
  out_->append(bytes);
  FinishBinary(start);
}

// Returns false both at the end of the bytes and on malformed input. Only malformed input sets
// failed_, which stays set, stops every later call and is what Failed() reports.
bool RecordReader::Next(Record* record) {
  if (failed_ || pos_ >= bytes_.size()) return false;
  size_t left = bytes_.size() - pos_;
  const char* p = bytes_.data() + pos_;
  if (left < 2) {
    failed_ = true;
    return false;
  }
  uint16_t word = Get16(p);
  size_t header = 0, length = 0;
  // The high byte of the first word picks the header form. Take bytes DD 0A: the word is 0x0ADD,
  // its high byte 0x0A is neither 0xFF nor 0, so this is a BSIG with signature 0xDD and a 10-byte
  // record.
  if ((word & 0xFF00) == 0xFF00) {  // WSIG
    if (left < 4) { failed_ = true; return false; }
    header = 4;
    length = Get16(p + 2);
    record->signature = word;
  } else if ((word & 0xFF00) == 0) {  // LSIG
    if (left < 6) { failed_ = true; return false; }
    header = 6;
    length = Get32(p + 2);
    record->signature = word;
  } else {  // BSIG
    header = 2;
    length = word >> 8;
    record->signature = word & 0xFF;
  }
  // A length shorter than its own header fails, which also guarantees that pos_ moves forward by
  // at least 2; a length past the end of the bytes fails too.
  if (length < header || length > left) {
    failed_ = true;
    return false;
  }
  record->offset = pos_;
  record->length = length;
  // The payload excludes the header, while offset and length cover the whole record, so callers
  // can read the record again from the original bytes.
  record->payload = bytes_.substr(pos_ + header, length - header);
  pos_ += length;
  return true;
}

// Every length is checked against what is left before it is used, and bytes left over after the
// last attribute make the parse fail. The attributes are cleared first, so one BeginPayload can be
// reused across records.
bool ParseBegin(std::string_view payload, BeginPayload* out) {
  size_t pos = 0;
  // need(n) compares against the bytes that remain, so pos + n is never computed and pos never
  // passes payload.size().
  auto need = [&](size_t n) { return payload.size() - pos >= n; };
  if (!need(2)) return false;
  size_t n = Get16(payload.data() + pos);
  pos += 2;
  if (!need(n)) return false;
  out->name = payload.substr(pos, n);
  pos += n;
  if (!need(2)) return false;
  size_t count = Get16(payload.data() + pos);
  pos += 2;
  out->attributes.clear();
  for (size_t i = 0; i < count; ++i) {
    if (!need(2)) return false;
    size_t nl = Get16(payload.data() + pos);
    pos += 2;
    if (!need(nl)) return false;
    std::string_view name = payload.substr(pos, nl);
    pos += nl;
    if (!need(4)) return false;
    size_t vl = Get32(payload.data() + pos);
    pos += 4;
    if (!need(vl)) return false;
    out->attributes.emplace_back(name, payload.substr(pos, vl));
    pos += vl;
  }
  return pos == payload.size();
}

// Escapes a single-quoted attribute value. Tab, line feed and carriage return become character
// references because an XML parser turns them into spaces inside attribute values; '>' needs no
// escape there.
void AppendEscapedAttribute(std::string_view value, std::string* out) {
  for (char c : value) {
    switch (c) {
      case '&': out->append("&amp;"); break;
      case '<': out->append("&lt;"); break;
      case '\'': out->append("&apos;"); break;
      case '"': out->append("&quot;"); break;
      case '\t': out->append("&#9;"); break;
      case '\n': out->append("&#10;"); break;
      case '\r': out->append("&#13;"); break;
      default: out->push_back(c);
    }
  }
}

// Copies each run of plain bytes in one append. '>' is escaped so that "]]>" cannot appear, and
// '\r' becomes &#13; so it survives XML line-end normalization. For "a<b" it appends "a", then
// "&lt;", and the final append adds "b".
void AppendEscapedText(std::string_view text, std::string* out) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* rep = nullptr;
    switch (text[i]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '\r': rep = "&#13;"; break;
      default: continue;
    }
    out->append(text.substr(start, i - start));
    out->append(rep);
    start = i + 1;
  }
  out->append(text.substr(start));
}

// Accepts only well-formed UTF-8 made of characters XML 1.0 allows. These fail: control bytes
// below 0x20 other than tab, LF and CR, overlong encodings, surrogates, values above 0x10FFFF,
// U+FFFE and U+FFFF. Empty text passes.
bool IsXmlSafeText(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++i;
      continue;
    }
    int extra;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
    else return false;
    for (int k = 1; k <= extra; ++k) {
      // A sequence cut off by the end of the text fails here, because i + k >= n is checked before
      // p[i + k] is read.
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // kMin holds the smallest code point each sequence length may encode. For example, C0 80
    // decodes to 0, which is below 0x80, so this overlong NUL is refused.
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
      return false;
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

// Letters, '_' and ':' may start a name, and digits, '-' and '.' may follow. Any byte from 0x80 up
// passes here and is then only checked for valid UTF-8 by IsXmlSafeText, not against XML's name
// character classes.
bool IsXmlName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80 ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return IsXmlSafeText(name);
}

// An exact, case-sensitive match against nine element names.
bool IsBinaryElement(std::string_view name) {
  static const char* const kNames[] = {"jpeg", "gif", "png", "bmp", "notesbitmap", "cgm", "filedata", "tiff", "wmf"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

// GIF for any name ending in ".gif" in any case, e.g. "Logo.GIF"; JPEG for every other name,
// ".png" included. RenderRecords writes imagetype only when the stored type differs from this
// result.
uint16_t ImageTypeForName(std::string_view name) {
  return name.size() >= 4 && EqualsNoCase(name.substr(name.size() - 4), ".gif") ? CDIMAGETYPE_GIF : CDIMAGETYPE_JPEG;
}

// Writes five records in order: a begin bracket naming SIG_CD_GRAPHIC, a graphic with every size
// zero and version 1, and an image header with only type, width and height set. Next comes a
// named-element image resource: its fixed part, 8 zero reserved bytes, the 8-byte replica ID and
// the name with no terminator. A matching end bracket closes the group. Record lengths come from
// ODSLength; the resource adds 8 plus the name size, stored in 16 bits.
std::string BuildImageResourcePicture(const ImageResourcePicture& pic) {
  std::string out;
  // Begin record (BSIG)
  out.push_back(static_cast<char>(SIG_CD_BEGIN));
  out.push_back(static_cast<char>(ODSLength(ODS_CDBEGINRECORD)));
  Put16(&out, 0);
  Put16(&out, SIG_CD_GRAPHIC);
  // Graphic (LSIG): sizes and offsets 0, version 1
  Put16(&out, SIG_CD_GRAPHIC);
  Put32(&out, ODSLength(ODS_CDGRAPHIC));
  for (int i = 0; i < 7; ++i) Put16(&out, 0);  // three sizes, fResize
  out.push_back(1);                             // Version
  out.push_back(0);                             // bFlags
  Put16(&out, 0);
  // Image header (LSIG)
  Put16(&out, SIG_CD_IMAGEHEADER);
  Put32(&out, ODSLength(ODS_CDIMAGEHEADER));
  Put16(&out, pic.imageType);
  Put16(&out, pic.width);
  Put16(&out, pic.height);
  Put32(&out, 0);
  Put32(&out, 0);
  Put32(&out, 0);
  Put32(&out, 0);
  // Resource (WSIG) with replica ID and name
  Put16(&out, SIG_CD_HREF);
  Put16(&out, static_cast<uint16_t>(ODSLength(ODS_CDRESOURCE) + 8 + pic.name.size()));
  Put32(&out, 0);
  Put16(&out, CDRESOURCE_TYPE_NAMEDELEMENT);
  Put16(&out, CDRESOURCE_CLASS_IMAGE);
  Put16(&out, static_cast<uint16_t>(pic.name.size()));
  Put16(&out, 0);
  Put16(&out, 0);
  out.append(8, '\0');
  out.append(reinterpret_cast<const char*>(pic.replicaID), 8);
  out.append(pic.name);
  // End record (BSIG)
  out.push_back(static_cast<char>(SIG_CD_END));
  out.push_back(static_cast<char>(ODSLength(ODS_CDENDRECORD)));
  Put16(&out, 0);
  Put16(&out, SIG_CD_GRAPHIC);
  return out;
}

// Reads exactly five records from offset and checks their signatures in order. In the image-header
// payload, bytes 0, 2 and 4 hold type, width and height. In the resource payload, byte 8 holds the
// name length, and the replica ID and name start at byte 22. An 8-byte name therefore needs a
// resource payload of 22 + 8 + 8 = 38 bytes. *length is set only on success.
std::optional<ImageResourcePicture> ParseImageResourcePicture(std::string_view records, size_t offset,
                                                              size_t* length) {
  RecordReader reader(records);
  reader.Seek(offset);
  Record r[5];
  for (auto& rec : r)
    if (!reader.Next(&rec)) return std::nullopt;
  if (r[0].signature != SIG_CD_BEGIN || r[1].signature != SIG_CD_GRAPHIC || r[2].signature != SIG_CD_IMAGEHEADER ||
      r[3].signature != SIG_CD_HREF || r[4].signature != SIG_CD_END)
    return std::nullopt;
  if (r[2].payload.size() < 22 || r[3].payload.size() < 22 + 8) return std::nullopt;
  ImageResourcePicture pic;
  const char* h = r[2].payload.data();
  pic.imageType = Get16(h);
  pic.width = Get16(h + 2);
  pic.height = Get16(h + 4);
  const char* res = r[3].payload.data();
  size_t nameLength = Get16(res + 8);
  if (r[3].payload.size() != 22 + 8 + nameLength) return std::nullopt;
  std::memcpy(pic.replicaID, res + 22, 8);
  pic.name.assign(res + 30, nameLength);
  // Only pictures that rebuild to the very same bytes are taken as such.
  std::string rebuilt = BuildImageResourcePicture(pic);
  size_t total = r[4].offset + r[4].length - offset;
  // A group that differs from the builder's output in any byte yields nullopt, e.g. one with a
  // nonzero ImageDataSize or a graphic version other than 1.
  if (rebuilt != records.substr(offset, total)) return std::nullopt;
  *length = total;
  return pic;
}

namespace {

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// The replica ID's text from its record bytes: two little-endian words, the
// low one first.
std::string HexReplica(const uint8_t* id) {
  TIMEDATE replica{};
  // Bytes 0–3 form Innards[0] and bytes 4–7 form Innards[1], each low byte first; e.g. 01 00 00 00
  // 02 00 00 00 gives Innards[0] = 1 and Innards[1] = 2.
  for (int i = 3; i >= 0; --i) replica.Innards[0] = (replica.Innards[0] << 8) | id[i];
  for (int i = 7; i >= 4; --i) replica.Innards[1] = (replica.Innards[1] << 8) | id[i];
  return ReplicaText(replica);
}

}  // namespace

// Appends XML to out and returns false on a bad name or text, an unmatched end, a record kind not
// handled below, a group that is not a recognized picture, a reader failure, or elements still
// open at the end. On failure out may already hold part of the XML. With lineBreaksAtTop, a
// newline follows each top-level element or picture.
bool RenderRecords(std::string_view records, std::string* out, bool lineBreaksAtTop) {
  RecordReader reader(records);
  Record rec;
  // Names of the open elements, innermost last, used to write closing tags.
  std::vector<std::string_view> stack;
  BeginPayload begin;
  while (reader.Next(&rec)) {
    switch (rec.signature) {
      case SIG_TREE_BEGIN: {
        if (!ParseBegin(rec.payload, &begin) || !IsXmlName(begin.name)) return false;
        out->push_back('<');
        out->append(begin.name);
        for (const auto& [n, v] : begin.attributes) {
          if (!IsXmlName(n) || !IsXmlSafeText(v)) return false;
          out->push_back(' ');
          out->append(n);
          out->append("='");
          AppendEscapedAttribute(v, out);
          out->push_back('\'');
        }
        // An element with no content is written as an empty-element tag.
        size_t save = reader.position();
        Record next;
        if (reader.Next(&next) && next.signature == SIG_TREE_END) {
          out->append("/>");
          if (lineBreaksAtTop && stack.empty()) out->push_back('\n');
        } else {
          reader.Seek(save);
          out->push_back('>');
          stack.push_back(begin.name);
        }
        break;
      }
      case SIG_TREE_END:
        if (stack.empty()) return false;
        out->append("</");
        out->append(stack.back());
        out->push_back('>');
        stack.pop_back();
        if (lineBreaksAtTop && stack.empty()) out->push_back('\n');
        break;
      case SIG_TREE_TEXT:
        if (!IsXmlSafeText(rec.payload)) return false;
        AppendEscapedText(rec.payload, out);
        break;
      case SIG_TREE_BINARY:
        // Binary payloads are written inline as base64 using kDxlBase64Layout.
        pvl::win::AppendBase64(rec.payload, kDxlBase64Layout, out);
        break;
      case SIG_CD_BEGIN: {
        size_t length = 0;
        auto pic = ParseImageResourcePicture(records, rec.offset, &length);
        if (!pic || !IsXmlSafeText(pic->name)) return false;
        // 64 bytes hold the 48 fixed characters plus two sizes read as 16-bit values, five digits
        // at most each.
        char size[64];
        std::snprintf(size, sizeof size, "<picture width='%upx' height='%upx'><imageref name='",
                      static_cast<unsigned>(pic->width), static_cast<unsigned>(pic->height));
        out->append(size);
        AppendEscapedAttribute(pic->name, out);
        out->push_back('\'');
        // An all-zero replica ID refers to the resource's own database, so the attribute is left
        // out.
        if (!AllZero(pic->replicaID, 8)) {
          out->append(" replicaid='");
          out->append(HexReplica(pic->replicaID));
          out->push_back('\'');
        }
        if (pic->imageType != ImageTypeForName(pic->name)) {
          std::snprintf(size, sizeof size, " imagetype='%u'", static_cast<unsigned>(pic->imageType));
          out->append(size);
        }
        out->append("/></picture>");
        if (lineBreaksAtTop && stack.empty()) out->push_back('\n');
        // Skips the rest of the five-record group; otherwise the graphic record would reach the
        // default case and fail.
        reader.Seek(rec.offset + length);
        break;
      }
      default:
        return false;
    }
  }
  return !reader.Failed() && stack.empty();
}

// Concatenates text records, adding a newline at each "break" element and after the end of each
// "par" element; binary and picture records are ignored. A malformed begin or an unmatched end
// stops reading, as a reader failure does, and the text gathered so far is returned. Trailing
// newlines are trimmed: a par holding "a" followed by an empty par gives "a\n\n", which becomes
// "a".
std::string RecordsPlainText(std::string_view records) {
  std::string text;
  RecordReader reader(records);
  Record rec;
  BeginPayload begin;
  std::vector<std::string> stack;
  while (reader.Next(&rec)) {
    if (rec.signature == SIG_TREE_BEGIN) {
      if (!ParseBegin(rec.payload, &begin)) break;
      stack.emplace_back(begin.name);
      if (begin.name == "break") text.push_back('\n');
    } else if (rec.signature == SIG_TREE_END) {
      if (stack.empty()) break;
      if (stack.back() == "par") text.push_back('\n');
      stack.pop_back();
    } else if (rec.signature == SIG_TREE_TEXT) {
      text.append(rec.payload);
    }
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Returns one string per outermost element named name, holding all the text inside it, text of
// nested elements included. A same-named element inside one that is already open is not counted
// separately, and an empty element yields an empty string. For example,
// <a><x>1<b>2</b></x><x/></a> gives "12" and "". Reading stops at a malformed begin.
std::vector<std::string> ElementTexts(std::string_view records, std::string_view name) {
  std::vector<std::string> values;
  RecordReader reader(records);
  Record rec;
  BeginPayload begin;
  int depth = 0, inside = -1;
  while (reader.Next(&rec)) {
    if (rec.signature == SIG_TREE_BEGIN) {
      if (!ParseBegin(rec.payload, &begin)) break;
      ++depth;
      if (inside < 0 && begin.name == name) {
        inside = depth;
        values.emplace_back();
      }
    } else if (rec.signature == SIG_TREE_END) {
      // inside holds the depth of the matched element, so only that element's own end stops the
      // capture.
      if (depth == inside) inside = -1;
      --depth;
    } else if (rec.signature == SIG_TREE_TEXT && inside >= 0) {
      values.back().append(rec.payload);
    }
  }
  return values;
}

}  // namespace pvl::notes
