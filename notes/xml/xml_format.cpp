// Re-writing a document with one element per line, and finding the encoding
// that a document declares for itself.
#include "notes/xml/xml_document_internal.h"

using pvl::xml::Node;
using pvl::xml::Scanner;

namespace {

// Whether a level holds text, a CDATA section or a lone end tag, or no
// element at all: such a level is copied as it stands.
bool KeepsLevelAsWritten(CXmlDocument& doc, Scanner sc, int32_t end, int32_t firstChild) {
  // With no child element in the index, the level has nothing to lay out, so it is copied as it
  // stands.
  if (firstChild == 0) return true;
  Node node;
  int32_t child = firstChild;
  // `child` is the next indexed child expected. Each element token met is matched to it in order,
  // so the scan never enters a child's content.
  while (sc.offset < end) {
    const int32_t type = doc.ScanToken(sc, node);
    // A type of -2 ends the scan here and in the loops below.
    if (type == -2) break;
    if (type == CXmlDocument::kNodeText || type == CXmlDocument::kNodeCDATA) return true;
    if (type == 0) return node.start != end;  // the level's own end tag ends it
    if (type == CXmlDocument::kNodeElement && child != 0) {
      // Jumping to start + length skips the whole child, end tag included. Text inside a child
      // therefore never counts for this level.
      sc.offset = doc.Entry(child).start + doc.Entry(child).length;
      child = doc.Entry(child).next;
    }
  }
  // The range ran out with only elements, comments and the like, so the level can be laid out one
  // node per line.
  return false;
}

}  // namespace

// The low four bits of `flags` give the indent width and bit 0x10 picks tabs. For example, 0x12
// puts two tab characters per depth and 0x03 puts three spaces. Line breaks are always "\r\n".
std::string CXmlDocument::GetFormattedDocument(int32_t flags) {
  if (InFileMode()) return {};
  // The position is reset here and again before returning, so the caller's current element is not
  // kept across this call.
  ResetPosition();
  const int32_t width = flags & 0xF;
  const char indentChar = (flags & 0x10) ? '\t' : ' ';
  const int32_t length = static_cast<int32_t>(m_text.size());
  // With no index, or with text or a lone end tag at the top level, the text comes back unchanged.
  if (m_index->GetSize() == 0 || KeepsLevelAsWritten(*this, MakeScanner(0), length, Entry(0).firstChild)) {
    return m_text;
  }
  std::string out;
  // Room is reserved for growth from indenting. By default that is a tenth more. A width w of 1 to
  // 5 adds 1/(6-w), so width 2 adds a quarter. A width over 5 doubles the size.
  size_t reserve = m_text.size() + m_text.size() / 10;
  if (width >= 1 && width <= 5) reserve = m_text.size() + m_text.size() / static_cast<size_t>(6 - width);
  if (width > 5) reserve = 2 * m_text.size();
  out.reserve(reserve);

  // One level: the content of `parent` between `from` and `end`.
  struct Level {
    int32_t parent;
    int32_t child;  // next child element expected
    int32_t end;
    Scanner sc;
  };
  std::vector<Level> levels;
  // An explicit stack replaces recursion. The bottom level is the whole text under entry 0, and it
  // has no end tag of its own.
  levels.push_back({0, Entry(0).firstChild, length, MakeScanner(0)});
  Node node;
  auto indent = [&](size_t depth) { out.append(depth * static_cast<size_t>(width), indentChar); };
  while (!levels.empty()) {
    Level& level = levels.back();
    const size_t depth = levels.size() - 1;
    // Reaching the level's end offset is handled like the end of the text.
    const int32_t type = level.sc.offset < level.end ? ScanToken(level.sc, node) : -2;
    // Only a nested level ends at an end tag, and only at one that starts exactly at its content
    // end. At the top level every end tag is printed as a token of its own.
    if (type == -2 || (type == 0 && node.start == level.end && level.parent != 0)) {
      // End of the level: the parent's end tag on a line of its own.
      const int32_t parent = level.parent;
      levels.pop_back();
      if (parent != 0) {
        const CXmlElemEntry& p = Entry(parent);
        indent(depth - 1);
        // The end tag is the last endTagLength bytes of the parent's extent.
        out.append(m_text, static_cast<size_t>(p.start + p.length - p.endTagLength), static_cast<size_t>(p.endTagLength));
        out += "\r\n";
      }
      continue;
    }
    // Whitespace between nodes is dropped, because the formatter writes its own breaks and
    // indentation.
    if (type == kNodeWhitespace) continue;
    indent(depth);
    // Every non-element node, and any element met after the indexed children run out, is copied
    // verbatim on its own line.
    if (type != kNodeElement || level.child == 0) {
      out.append(m_text, static_cast<size_t>(node.start), static_cast<size_t>(node.length));
      out += "\r\n";
      continue;
    }
    const int32_t element = level.child;
    level.child = Entry(element).next;
    const CXmlElemEntry& e = Entry(element);
    // The scanner skips the element's whole extent. Its content is written below, either in one
    // piece or through a pushed level.
    level.sc.offset = e.start + e.length;

    // The start tag rebuilt: name, attributes as written, "/" when empty.
    out += '<';
    out += EntryName(element);
    Scanner attributes = MakeScanner(e.start + 1);
    std::string name;
    // The loop relies on each call moving `attributes` on to the next attribute and putting its
    // name into `name`. It stops when no attribute is left.
    for (bool first = true; FindAttribute(attributes, {}, 0, &name, !first); first = false) {
      out += ' ';
      out += name;
      if (attributes.hasValue) {
        out += '=';
        // For a quoted value the token excludes the quotes, so one byte is taken back on each
        // side. For "ab" with tokenStart 10 and tokenEnd 12, this copies 4 bytes from offset 9.
        const int32_t quote = attributes.quoted ? 1 : 0;
        out.append(m_text, static_cast<size_t>(attributes.tokenStart - quote),
                   static_cast<size_t>(attributes.tokenEnd - attributes.tokenStart + 2 * quote));
      }
    }
    // An element flagged kNoEndTag stays without a "/", so it is not turned into an XML
    // empty-element tag.
    if (e.IsEmpty() && (e.flags & CXmlElemEntry::kNoEndTag) == 0) out += '/';
    out += '>';
    if (e.IsEmpty()) {
      out += "\r\n";
      continue;
    }
    const int32_t contentStart = e.ContentStart();
    const int32_t contentEnd = contentStart + e.ContentLength();
    // Mixed content is kept whole. The length e.length - startTagLength covers the content and the
    // end tag, which is why no level is pushed for it.
    if (KeepsLevelAsWritten(*this, MakeScanner(contentStart), contentEnd, e.firstChild)) {
      out.append(m_text, static_cast<size_t>(contentStart), static_cast<size_t>(e.length - e.startTagLength));
      out += "\r\n";
      continue;
    }
    out += "\r\n";
    // The pushed level writes this element's end tag when it pops.
    levels.push_back({element, e.firstChild, contentEnd, MakeScanner(contentStart)});
  }
  ResetPosition();
  return out;
}

std::string CXmlDocument::FindDeclaredEncoding(std::string_view text) {
  // A scratch document is used only for its scanning methods, with names compared
  // case-insensitively.
  CXmlDocument reader;
  reader.m_flags = kIgnoreCase;
  Scanner sc;
  sc.text = text;
  sc.flags = kIgnoreCase;
  Node node;
  bool sawStartTag = false;
  auto attribute = [&](int32_t from, std::string_view name, std::string* out) {
    // The lambda scans a copy of the scanner, so the main scan keeps its place.
    Scanner a = sc;
    a.offset = from;
    if (!reader.FindAttribute(a, name, -1, nullptr)) return false;
    *out = std::string(a.Token());
    return true;
  };
  for (;;) {
    const int32_t type = reader.ScanToken(sc, node);
    // An error token (-1) ends the search as well as the end of the text does.
    if (type == -2 || type == -1) return {};
    // A processing instruction counts only at offset 0, as an XML declaration. One elsewhere is
    // skipped.
    if (type == kNodeProcessingInstruction && node.start == 0) {
      if (!sc.MatchToken("xml")) continue;
      std::string encoding;
      // Offset 2 starts the attribute search after "<?". A declaration without an encoding gives
      // "", and nothing further is searched.
      attribute(2, "encoding", &encoding);
      return encoding;
    }
    if (type == kNodeElement) {
      // Only an html root goes on to the meta search. Any other first start tag ends it.
      if (!sawStartTag) {
        sawStartTag = true;
        if (!sc.MatchToken("html")) return {};
        continue;
      }
      if (!sc.MatchToken("meta")) continue;
      std::string equiv;
      if (!attribute(node.start + 1, "http-equiv", &equiv) ||
          !pvl::xml::CompareNames(equiv, "Content-Type", true)) {
        continue;
      }
      std::string content;
      // A matching meta without content ends the search, and later metas are not looked at.
      if (!attribute(node.start + 1, "content", &content)) return {};
      Scanner words;
      words.text = content;
      // For content "text/html; charset=utf-8", names are read one by one and single bytes that
      // start no name are stepped over. At "charset" followed by "=", the name after it, "utf-8",
      // is returned.
      while (words.offset < words.Length()) {
        if (!words.ReadName()) break;
        if (words.tokenEnd == words.tokenStart) {
          ++words.offset;
          continue;
        }
        if (!pvl::xml::CompareNames(words.Token(), "charset", true)) continue;
        words.SkipWhitespace();
        if (words.offset >= words.Length() || content[static_cast<size_t>(words.offset)] != '=') continue;
        ++words.offset;
        if (!words.ReadName() || words.tokenEnd == words.tokenStart) return {};
        return std::string(words.Token());
      }
      // The first Content-Type meta decides. Without a charset, the result is empty.
      return {};
    }
    // The end tag of head stops the search for a meta.
    if (type == 0 && sc.MatchToken("head")) return {};
  }
}
