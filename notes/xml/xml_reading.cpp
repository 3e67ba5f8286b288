// Reading what lies at the position: names, data, attributes, markup, and
// the entity encoding and decoding that every reader and writer uses.
#include <cstring>

#include "notes/xml/xml_document_internal.h"
#include "notes/xml/xml_entities.h"

using pvl::xml::IsXmlSpace;
using pvl::xml::Node;
using pvl::xml::Scanner;

namespace {

// These are the name terminators for FindAttribute; ">" and "?" are among them so that the end of
// a tag or instruction stops a name.
bool EndsAttributeName(char c) {
  return IsXmlSpace(c) || c == '/' || c == '=' || c == '>' || c == '?';
}

}  // namespace

// Walks the tag's tokens from sc.offset, passing over the tag name first unless afterTagName is
// set. It matches by zero-based position when number is non-negative and by name otherwise. On a
// match, sc holds the value span, whether it was quoted, whether "=" was present, and the
// whitespace before the attribute. When the tag ends without a match, the offset is rewound to the
// start of the trailing whitespace.
bool CXmlDocument::FindAttribute(Scanner& sc, std::string_view name, int32_t number, std::string* outName,
                                 bool afterTagName) const {
  const char* s = sc.text.data();
  const int32_t n = sc.Length();
  const bool ignoreCase = (sc.flags & kIgnoreCase) != 0;
  bool haveTagName = afterTagName;
  int32_t attributeNumber = -1;
  for (;;) {
    const int32_t spaceStart = sc.offset;
    while (sc.offset < n && IsXmlSpace(s[sc.offset])) ++sc.offset;
    const int32_t spaceLength = sc.offset - spaceStart;
    if (sc.offset >= n) return false;
    const char c = s[sc.offset];
    if (c == '"' || c == '\'') {  // a quoted string where a name belongs
      const void* q = std::memchr(s + sc.offset + 1, c, static_cast<size_t>(n - sc.offset - 1));
      if (q == nullptr) return false;
      // The whole quoted string is skipped, so an "=" or ">" inside it is never read as markup.
      sc.offset = static_cast<int32_t>(static_cast<const char*>(q) - s) + 1;
      continue;
    }
    const int32_t nameStart = sc.offset;
    while (sc.offset < n && !EndsAttributeName(s[sc.offset])) ++sc.offset;
    const int32_t nameEnd = sc.offset;
    if (nameStart == nameEnd) {
      if (c == '>' || c == '/' || c == '?') {
        // Rewinding to spaceStart leaves the offset just after the last attribute, before the
        // whitespace that precedes the tag's close.
        sc.offset = spaceStart;
        return false;
      }
      ++sc.offset;  // a stray "=": no name to give it to
      continue;
    }
    if (!haveTagName) {
      haveTagName = true;
      continue;
    }
    // Every named attribute is counted, matched or not, so number 0 is the first attribute after
    // the tag name.
    ++attributeNumber;
    const std::string_view attribute(s + nameStart, static_cast<size_t>(nameEnd - nameStart));
    // "=" makes the next token the value.
    int32_t at = sc.offset;
    while (at < n && IsXmlSpace(s[at])) ++at;
    bool hasValue = false;
    bool quoted = false;
    // An attribute without "=" reports its own name span as the value, with hasValue false; in
    // <input checked>, the token is "checked".
    int32_t valueStart = nameStart;
    int32_t valueEnd = nameEnd;
    if (at < n && s[at] == '=') {
      hasValue = true;
      ++at;
      while (at < n && IsXmlSpace(s[at])) ++at;
      if (at < n && (s[at] == '"' || s[at] == '\'')) {
        const void* q = std::memchr(s + at + 1, s[at], static_cast<size_t>(n - at - 1));
        // An unterminated quoted value ends the search with no match.
        if (q == nullptr) return false;
        quoted = true;
        valueStart = at + 1;
        valueEnd = static_cast<int32_t>(static_cast<const char*>(q) - s);
        sc.offset = valueEnd + 1;
      } else {
        // An unquoted value stops only at whitespace or ">", so in <a b=c/> the "/" belongs to the
        // value "c/".
        valueStart = at;
        while (at < n && !IsXmlSpace(s[at]) && s[at] != '>') ++at;
        valueEnd = at;
        sc.offset = at;
      }
    }
    const bool match = number >= 0 ? attributeNumber == number
                                   : pvl::xml::CompareNames(attribute, name, ignoreCase);
    if (!match) continue;
    if (outName != nullptr) outName->assign(attribute);
    sc.tokenStart = valueStart;
    sc.tokenEnd = valueEnd;
    sc.quoted = quoted;
    sc.hasValue = hasValue;
    sc.spaceStart = spaceStart;
    sc.spaceLength = spaceLength;
    return true;
  }
}

// Places a scanner after the "<" of an element's start tag, or after the
// "<?" of the processing instruction at the position.
bool CXmlDocument::AttributeScanner(int32_t index, Scanner& sc) const {
  if (m_index->GetSize() == 0) return false;
  // Among the non-element nodes at the position, only a processing instruction has attributes. Its
  // scanner starts after "<?", so FindAttribute passes over the target name as if it were a tag
  // name.
  if (index == m_current && m_nodeType != 0 && m_nodeType != kNodeElement) {
    if (m_nodeType != kNodeProcessingInstruction) return false;
    sc = MakeScanner(m_nodeOffset + 2);
    return true;
  }
  // Index 0 is refused here, as it is by the other readers.
  if (index == 0) return false;
  // Adding 1 skips "<", so the element name is the first token, and FindAttribute passes over it.
  sc = MakeScanner(Entry(index).start + 1);
  return true;
}

std::string CXmlDocument::GetElementName(int32_t index) const {
  if (index == 0 || m_index->GetSize() == 0) return {};
  return std::string(EntryName(index));
}

std::string CXmlDocument::GetNodeName() const {
  if (m_nodeType != 0 && m_nodeType != kNodeElement) {
    // The scan starts after the two-byte opener, so ReadName reads the instruction target or the
    // end-tag name first.
    Scanner sc = MakeScanner(m_nodeOffset + 2);
    switch (m_nodeType) {
      case kNodeText:
      case kNodeWhitespace:
        return "#text";
      case kNodeCDATA:
        return "#cdata-section";
      case kNodeComment:
        return "#comment";
      case kNodeProcessingInstruction:
      case kNodeLoneEndTag:
        sc.ReadName();
        return std::string(sc.Token());
      // The first ReadName consumes the keyword after "<!"; the second reads the name that follows
      // it.
      case kNodeDocType:
        sc.ReadName();
        sc.ReadName();
        return std::string(sc.Token());
      default:
        return {};
    }
  }
  return GetElementName(m_current);
}

// Strips each kind's delimiters by fixed lengths: "<!--" and "-->" for comments, "<?" and "?>" for
// instructions, "<![CDATA[" and "]]>" for CDATA, and "</" and ">" for lone end tags. A node
// shorter than both delimiters together gives an empty string.
std::string CXmlDocument::NodeText(int32_t type, int32_t offset, int32_t length) const {
  const std::string_view node(m_text.data() + offset, static_cast<size_t>(length));
  auto inner = [&](size_t head, size_t tail) {
    if (node.size() < head + tail) return std::string();
    return std::string(node.substr(head, node.size() - head - tail));
  };
  switch (type) {
    case kNodeComment:
      return inner(4, 3);
    case kNodeProcessingInstruction:
      return inner(2, 2);
    case kNodeCDATA:
      return inner(9, 3);
    case kNodeText:
    case kNodeWhitespace:
      // Text and whitespace nodes are decoded with the document flags, so trimming and collapsing
      // apply to them.
      return DecodeEntities(node, -1, m_flags);
    case kNodeLoneEndTag:
      return inner(2, 1);
    default:
      // Document types and any other kind are returned whole, delimiters included.
      return std::string(node);
  }
}

// The data of an element's content that holds no child element: decoded
// text and the inner text of CDATA sections.
std::string CXmlDocument::DataOfContent(int32_t start, int32_t length) const {
  const std::string_view content(m_text.data() + start, static_cast<size_t>(length));
  // Content without "<" is plain text and is decoded in a single pass.
  if (content.find('<') == std::string_view::npos) return DecodeEntities(content, -1, m_flags);
  std::string data;
  const std::string_view part = content;
  Scanner sc;
  sc.text = part;
  sc.flags = m_flags;
  Node node;
  for (;;) {
    // ScanToken is non-const, so it is reached through const_cast. It returns -2 once the scanner
    // reaches the end of the content view.
    const int32_t type = const_cast<CXmlDocument*>(this)->ScanToken(sc, node);
    if (type == -2) break;
    if (type == kNodeText) {
      data += DecodeEntities(part.substr(static_cast<size_t>(node.start), static_cast<size_t>(node.length)), -1, m_flags);
    } else if (type == kNodeCDATA && node.length >= 12) {
      data.append(part.substr(static_cast<size_t>(node.start + 9), static_cast<size_t>(node.length - 12)));
    }
  }
  return data;
}

std::string CXmlDocument::GetData() { return GetData(m_current); }

std::string CXmlDocument::GetData(int32_t index) {
  if (m_index->GetSize() == 0) return {};
  // A non-element node at the position answers with its own text through NodeText.
  if (index == m_current && m_nodeType != 0 && m_nodeType != kNodeElement) {
    return NodeText(m_nodeType, m_nodeOffset, m_nodeLength);
  }
  if (index == 0) return {};
  // In read mode, the current element may still be open in the file, so its data is taken from
  // there.
  if (InReadMode() && index == m_current && FileElementOpen()) return FileElementData();
  const CXmlElemEntry& e = Entry(index);
  // An empty-tag element, or one with a child element, has no data.
  if (e.IsEmpty() || e.firstChild != 0) return {};
  return DataOfContent(e.ContentStart(), e.ContentLength());
}

std::string CXmlDocument::GetElementContent(int32_t index) const {
  // File mode holds no complete text to slice, so the result is empty.
  if (InFileMode() || index == 0 || m_index->GetSize() == 0) return {};
  const CXmlElemEntry& e = Entry(index);
  if (e.IsEmpty()) return {};
  return m_text.substr(static_cast<size_t>(e.ContentStart()), static_cast<size_t>(e.ContentLength()));
}

// Returns the length of the whitespace from offset to the next "<" or the end of the text, or 0
// when other text comes first. For example, "\n  <b>" gives 3.
int32_t CXmlDocument::WhitespaceRunToTag(int32_t offset) const {
  const int32_t n = static_cast<int32_t>(m_text.size());
  int32_t i = offset;
  while (i < n && IsXmlSpace(m_text[static_cast<size_t>(i)])) ++i;
  return (i >= n || m_text[static_cast<size_t>(i)] == '<') ? i - offset : 0;
}

std::string CXmlDocument::GetSubDocument() { return GetSubDocument(m_current); }

std::string CXmlDocument::GetSubDocument(int32_t index) {
  if (InWriteMode() || index == 0 || m_index->GetSize() == 0) return {};
  if (InReadMode()) return FileSubDocument(index);
  const CXmlElemEntry& e = Entry(index);
  const int32_t end = e.start + e.length;
  // The element is returned together with the whitespace after it when a tag or the text's end
  // follows, so a copied subdocument keeps its trailing line break.
  return m_text.substr(static_cast<size_t>(e.start), static_cast<size_t>(e.length + WhitespaceRunToTag(end)));
}

bool CXmlDocument::GetNodeRange(int32_t& outStart, int32_t& outLength, int32_t* outInnerStart,
                                int32_t* outInnerLength) const {
  if (InFileMode() || m_index->GetSize() == 0) return false;
  int32_t innerStart;
  int32_t innerLength;
  if (m_nodeType != 0 && m_nodeType != kNodeElement) {
    outStart = m_nodeOffset;
    outLength = m_nodeLength;
    int32_t head = 0;
    int32_t cut = 0;
    switch (m_nodeType) {
      // cut is the head plus the closing delimiter: 4+3, 2+2, 9+3 and 2+1. Text, whitespace and
      // document types get their whole span as the inner range.
      case kNodeComment: head = 4; cut = 7; break;
      case kNodeProcessingInstruction: head = 2; cut = 4; break;
      case kNodeCDATA: head = 9; cut = 12; break;
      case kNodeLoneEndTag: head = 2; cut = 3; break;
      default: break;
    }
    innerStart = m_nodeOffset + head;
    innerLength = m_nodeLength - cut;
  } else if (m_current != 0) {
    const CXmlElemEntry& e = Entry(m_current);
    outStart = e.start;
    outLength = e.length;
    // An empty-tag element gets a zero-length inner range at its own start.
    innerStart = e.IsEmpty() ? e.start : e.ContentStart();
    innerLength = e.IsEmpty() ? 0 : e.ContentLength();
  } else {
    return false;
  }
  if (outInnerStart != nullptr) *outInnerStart = innerStart;
  if (outInnerLength != nullptr) *outInnerLength = innerLength;
  return true;
}

bool CXmlDocument::QueryAttribute(int32_t index, std::string_view name, std::string* outValue) const {
  Scanner sc;
  if (name.empty() || !AttributeScanner(index, sc)) return false;
  if (!FindAttribute(sc, name, -1, nullptr)) return false;
  // The raw value span is decoded with the document flags before it is handed back.
  if (outValue != nullptr) *outValue = DecodeEntities(sc.Token(), -1, m_flags);
  return true;
}

std::string CXmlDocument::GetAttribute(int32_t index, std::string_view name) const {
  std::string value;
  // A missing attribute and an empty value both give an empty string; only QueryAttribute tells
  // them apart.
  QueryAttribute(index, name, &value);
  return value;
}

std::string CXmlDocument::GetAttribute(std::string_view name) const { return GetAttribute(m_current, name); }

std::string CXmlDocument::GetChildAttribute(std::string_view name) const {
  if (m_child == 0) return {};
  return GetAttribute(m_child, name);
}

bool CXmlDocument::GetAttributeAt(int32_t n, std::string* outName, std::string* outValue) const {
  Scanner sc;
  if (n < 0 || !AttributeScanner(m_current, sc)) return false;
  std::string name;
  // An empty name together with n selects the n-th attribute, counted from 0.
  if (!FindAttribute(sc, {}, n, &name)) return false;
  if (outName != nullptr) *outName = std::move(name);
  if (outValue != nullptr) *outValue = DecodeEntities(sc.Token(), -1, m_flags);
  return true;
}

std::string CXmlDocument::GetAttributeName(int32_t n) const {
  std::string name;
  GetAttributeAt(n, &name, nullptr);
  return name;
}

bool CXmlDocument::GetAttributeRange(std::string_view name, int32_t& outStart, int32_t& outLength,
                                     int32_t* outValueStart, int32_t* outValueLength) const {
  Scanner sc;
  if (name.empty() || m_current == 0 || !AttributeScanner(m_current, sc)) return false;
  if (!FindAttribute(sc, name, -1, nullptr)) return false;
  // The range runs from the attribute name to past its closing quote when the value is quoted. For
  // ' a="x"' at offset 10, the name is at 11 and tokenEnd is 15, so the start is 11 and the length
  // is 5, covering a="x".
  outStart = sc.spaceStart + sc.spaceLength;
  outLength = sc.tokenEnd + (sc.quoted ? 1 : 0) - outStart;
  if (outValueStart != nullptr) *outValueStart = sc.tokenStart;
  if (outValueLength != nullptr) *outValueLength = sc.tokenEnd - sc.tokenStart;
  return true;
}

// ---- Entity encoding and decoding -----------------------------------------

namespace {

bool IsReferenceStart(unsigned char c) {
  // Bytes at or above 0x80 count as name bytes, so non-ASCII entity names pass.
  return c == '#' || c == ':' || c == '_' || c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsReferenceChar(unsigned char c) {
  return IsReferenceStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

// Length of a reference "&...;" starting at text[i] ("&"), 0 when none.
size_t ReferenceLength(std::string_view text, size_t i) {
  // For example, "&amp;" gives 5, while "&1;" and an "&" with no ";" give 0.
  size_t j = i + 1;
  if (j >= text.size() || !IsReferenceStart(static_cast<unsigned char>(text[j]))) return 0;
  ++j;
  while (j < text.size() && IsReferenceChar(static_cast<unsigned char>(text[j]))) ++j;
  if (j >= text.size() || text[j] != ';') return 0;
  return j + 1 - i;
}

// The code point that a reference body (between "&" and ";") stands for, 0
// when it stands for none.
int32_t ReferenceCodePoint(std::string_view body) {
  if (body.empty()) return 0;
  // Named references go to the entity table; only "#" forms are parsed as numbers below.
  if (body[0] != '#') return pvl::xml::LookupEntity(body);
  int64_t cp = 0;
  size_t i = 1;
  const bool hex = i < body.size() && (body[i] == 'x' || body[i] == 'X');
  if (hex) ++i;
  const size_t digitsStart = i;
  for (; i < body.size(); ++i) {
    const char c = body[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    cp = cp * (hex ? 16 : 10) + digit;
    // The check runs after each digit, so a huge number fails instead of overflowing; "#x110000"
    // gives 0.
    if (cp > 0x10FFFF) return 0;
  }
  // With no digits, as in "#" or "#x", there is no code point.
  if (i == digitsStart) return 0;
  return static_cast<int32_t>(cp);
}

}  // namespace

std::string CXmlDocument::EncodeEntities(std::string_view text, int32_t flags) {
  std::string out;
  out.reserve(text.size() + text.size() / 10 + 7);
  const bool attribute = (flags & kAttributeMode) != 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&':
        // With kWithReferences, a well-formed reference is copied unchanged, so "&lt;" stays
        // "&lt;" instead of becoming "&amp;lt;".
        if ((flags & kWithReferences) != 0) {
          const size_t length = ReferenceLength(text, i);
          if (length != 0) {
            out.append(text.substr(i, length));
            i += length - 1;
            break;
          }
        }
        out += "&amp;";
        break;
      case '"':
        // Quotes are escaped only in attribute mode.
        if (attribute) out += "&quot;"; else out += c;
        break;
      case '\'':
        if (attribute) out += "&apos;"; else out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string CXmlDocument::DecodeEntities(std::string_view text, int32_t length, int32_t flags) {
  // A negative length means the whole text.
  if (length >= 0 && static_cast<size_t>(length) < text.size()) text = text.substr(0, static_cast<size_t>(length));
  std::string out;
  out.reserve(text.size());
  const bool trim = (flags & (kTrimWhitespace | kCollapseWhitespace)) != 0;
  const bool collapse = (flags & kCollapseWhitespace) != 0;
  size_t pendingSpace = std::string_view::npos;  // start of a held whitespace run
  auto flushSpace = [&](size_t end) {
    if (pendingSpace == std::string_view::npos) return;
    // Leading whitespace is dropped because out is still empty, and a trailing run is never
    // flushed. With trim only, "  a \n b " gives "a \n b"; with collapse, it gives "a b".
    if (!out.empty()) {
      if (collapse) out += ' ';
      else out.append(text.substr(pendingSpace, end - pendingSpace));
    }
    pendingSpace = std::string_view::npos;
  };
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (trim && IsXmlSpace(c)) {
      if (pendingSpace == std::string_view::npos) pendingSpace = i;
      ++i;
      continue;
    }
    flushSpace(i);
    if (c != '&') {
      // Copy a run of plain bytes at once.
      size_t j = i + 1;
      while (j < text.size() && text[j] != '&' && !(trim && IsXmlSpace(text[j]))) ++j;
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    // The search for ";" stops after 9 bytes or at a non-ASCII byte, so only short ASCII
    // references are decoded.
    size_t j = i + 1;
    while (j < text.size() && j - i <= 9 && text[j] != ';' && static_cast<unsigned char>(text[j]) < 0x80) ++j;
    if (j < text.size() && text[j] == ';' && j - i <= 9) {
      const int32_t cp = ReferenceCodePoint(text.substr(i + 1, j - i - 1));
      // Code point 0, lone surrogates and unknown names stay as written.
      if (cp > 0 && (cp < 0xD800 || cp > 0xDFFF)) {
        char buffer[4];
        int32_t count = 0;
        EncodeUtf8Char(cp, buffer, count);
        out.append(buffer, static_cast<size_t>(count));
        i = j + 1;
        continue;
      }
    }
    // An "&" that starts no decodable reference is copied literally, and scanning resumes right
    // after it.
    out += '&';
    ++i;
  }
  return out;
}
