// The token scanner: reads one node of the document text at a time.
#include <cstring>

#include "common/text_helpers.h"
#include "notes/xml/xml_document.h"
#include "notes/xml/xml_text_util.h"

using pvl::xml::IsXmlSpace;
using pvl::xml::Node;
using pvl::xml::Scanner;

namespace pvl::xml {

void Scanner::SkipWhitespace() {
  const char* s = text.data();
  const int32_t n = Length();
  while (offset < n && IsXmlSpace(s[offset])) ++offset;
  tokenStart = offset;
}

bool Scanner::ReadName() {
  SkipWhitespace();
  const char* s = text.data();
  const int32_t n = Length();
  if (offset >= n) {
    tokenEnd = offset;
    return false;
  }
  while (offset < n && !IsNameStop(s[offset])) ++offset;
  tokenEnd = offset;
  return true;
}

bool Scanner::MatchToken(std::string_view name) const {
  const std::string_view token = Token();
  if (name.size() < token.size()) return false;
  if (!CompareNames(token, name.substr(0, token.size()), (flags & CXmlDocument::kIgnoreCase) != 0)) return false;
  if (name.size() == token.size()) return true;
  const char next = name[token.size()];
  return next == ' ' || next == '/' || next == '=' || next == '[' || next == ']';
}

bool CompareNames(std::string_view a, std::string_view b, bool ignoreCase) {
  if (a.size() != b.size()) return false;
  bool fold = ignoreCase;
  for (size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x == y) {
      if (x >= 0x80) fold = false;
      continue;
    }
    if (!fold || pvl::ToLowerAscii(static_cast<char>(x)) != pvl::ToLowerAscii(static_cast<char>(y))) return false;
  }
  return true;
}

}  // namespace pvl::xml

namespace {

// How a tag ended, for the start-tag and skipping scans.
struct TagEnd {
  int32_t close = -1;  // offset of the ">" that ends the tag, -1 when none
  int32_t stop = -1;   // offset of a "<" that ends a skipped tag
  bool empty = false;  // the ">" directly follows a "/" that is no value's
};

// Scans the rest of a start tag (attributes with quoted and unquoted values)
// or of a tag skipped after a syntax error, which also stops before a "<".
TagEnd ScanTagRest(const char* s, int32_t i, int32_t n, bool skipping) {
  TagEnd end;
  bool afterEquals = false;
  bool unquoted = false;
  while (i < n) {
    const char c = s[i];
    if (unquoted) {
      if (IsXmlSpace(c)) {
        unquoted = false;
      } else if (c == '>') {
        end.close = i;  // a "/" before it belongs to the value
        return end;
      } else if (skipping && c == '<') {
        end.stop = i;
        return end;
      }
      ++i;
      continue;
    }
    if (c == '>') {
      end.close = i;
      end.empty = s[i - 1] == '/';
      return end;
    }
    if (skipping && c == '<') {
      end.stop = i;
      return end;
    }
    if (afterEquals) {
      if (c == '"' || c == '\'') {
        const void* q = std::memchr(s + i + 1, c, static_cast<size_t>(n - i - 1));
        if (q == nullptr) return end;
        i = static_cast<int32_t>(static_cast<const char*>(q) - s) + 1;
        afterEquals = false;
        continue;
      }
      if (!IsXmlSpace(c) && c != '=') {
        unquoted = true;
        afterEquals = false;
      }
      ++i;
      continue;
    }
    if (c == '=') afterEquals = true;
    ++i;
  }
  return end;
}

// Finds the ">" that closes a delimiter such as "-->" from offset i on: the
// bytes just before it must equal the rest of the delimiter.
int32_t FindDelimited(const char* s, int32_t i, int32_t n, std::string_view before) {
  const int32_t k = static_cast<int32_t>(before.size());
  while (i < n) {
    const void* gt = std::memchr(s + i, '>', static_cast<size_t>(n - i));
    if (gt == nullptr) return -1;
    const int32_t j = static_cast<int32_t>(static_cast<const char*>(gt) - s);
    if (j >= k && std::memcmp(s + j - k, before.data(), static_cast<size_t>(k)) == 0) return j;
    i = j + 1;
  }
  return -1;
}

// A markup declaration inside a document type: runs to its ">", with single
// and double quotes respected.
int32_t FindDeclarationEnd(const char* s, int32_t i, int32_t n) {
  char quote = 0;
  for (; i < n; ++i) {
    const char c = s[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return -1;
}

}  // namespace

int32_t CXmlDocument::ScanToken(Scanner& sc, Node& node) {
  node.flags = 0;
  node.results.clear();
  const char* s = sc.text.data();
  const int32_t n = sc.Length();
  const int32_t pos = sc.offset;
  node.start = pos;
  auto finish = [&](int32_t type, int32_t end) {
    node.type = type;
    node.length = end - pos;
    sc.offset = end;
    return type;
  };
  auto unterminated = [&](const char* what) {
    AddResult(node.results, "unterminated_tag_syntax", what, kResultType, pos);
    return finish(-1, n);
  };
  // A syntax error: the tag is skipped up to and including the next ">"
  // outside quotes, or up to the next "<".
  auto syntaxError = [&](const char* name, int32_t from) {
    AddResult(node.results, name, nullptr, 0, pos);
    const TagEnd end = ScanTagRest(s, from, n, true);
    if (end.close >= 0) return finish(-1, end.close + 1);
    if (end.stop >= 0) return finish(-1, end.stop);
    AddResult(node.results, "unterminated_tag_syntax", "tag", kResultType, pos);
    return finish(-1, n);
  };

  if (pos >= n) {
    node.length = 0;
    node.type = -2;
    return -2;
  }

  if (s[pos] != '<') {
    // Text: whitespace only up to the next "<" is a whitespace node; other
    // text ends before a "<" or just after a ">" that is not its first
    // non-whitespace character.
    int32_t i = pos;
    while (i < n && IsXmlSpace(s[i])) ++i;
    if (i >= n || s[i] == '<') return finish(kNodeWhitespace, i);
    ++i;
    const void* lt = std::memchr(s + i, '<', static_cast<size_t>(n - i));
    const int32_t stop = lt ? static_cast<int32_t>(static_cast<const char*>(lt) - s) : n;
    const void* gt = std::memchr(s + i, '>', static_cast<size_t>(stop - i));
    if (gt != nullptr) return finish(kNodeText, static_cast<int32_t>(static_cast<const char*>(gt) - s) + 1);
    return finish(kNodeText, stop);
  }

  if (pos + 1 >= n) return unterminated("tag");
  const unsigned char c1 = static_cast<unsigned char>(s[pos + 1]);

  if (c1 > 0x60 || (c1 >= 'A' && c1 <= 'Z') || c1 == '_' || c1 == ':') {
    int32_t i = pos + 1;
    while (i < n && !IsXmlSpace(s[i]) && s[i] != '/' && s[i] != '>') ++i;
    sc.tokenStart = pos + 1;
    sc.tokenEnd = i;
    const bool slashAfterName = i < n && s[i] == '/';
    const TagEnd end = ScanTagRest(s, i, n, false);
    if (end.close < 0) return unterminated("start_tag");
    if (end.empty || slashAfterName) node.flags |= Node::kEmptyTag;
    return finish(kNodeElement, end.close + 1);
  }
  if (c1 == '/') {
    int32_t i = pos + 2;
    while (i < n && !IsXmlSpace(s[i]) && s[i] != '/' && s[i] != '>') ++i;
    sc.tokenStart = pos + 2;
    sc.tokenEnd = i;
    const void* gt = std::memchr(s + i, '>', static_cast<size_t>(n - i));
    if (gt == nullptr) return unterminated("end_tag");
    return finish(0, static_cast<int32_t>(static_cast<const char*>(gt) - s) + 1);
  }
  if (c1 == '?') {
    int32_t i = pos + 2;
    while (i < n && !IsXmlSpace(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '?') ++i;
    sc.tokenStart = pos + 2;
    sc.tokenEnd = i;
    const int32_t j = FindDelimited(s, pos + 2, n, "?");
    if (j < 0) return unterminated("processing_instruction");
    return finish(kNodeProcessingInstruction, j + 1);
  }
  if (c1 != '!') return syntaxError("first_tag_syntax", pos + 1);

  if (pos + 2 >= n) return unterminated("tag");
  const char c2 = s[pos + 2];
  if (c2 == '-') {
    if (pos + 3 >= n) return unterminated("comment");
    if (s[pos + 3] != '-') return syntaxError("comment_tag_syntax", pos + 3);
    const int32_t j = FindDelimited(s, pos + 4, n, "--");
    if (j < 0) return unterminated("comment");
    return finish(kNodeComment, j + 1);
  }
  if (c2 == '[') {
    if (pos + 3 >= n) return unterminated("cdata_section");
    if (s[pos + 3] != 'C') return syntaxError("cdata_section_syntax", pos + 3);
    const int32_t j = FindDelimited(s, pos + 4, n, "]]");
    if (j < 0) return unterminated("cdata_section");
    return finish(kNodeCDATA, j + 1);
  }
  if (c2 != 'D') return syntaxError("exclamation_tag_syntax", pos + 2);

  // Document type declaration, with its markup declarations, comments and
  // processing instructions nested inside.
  for (int32_t i = pos + 3; i < n; ++i) {
    const char c = s[i];
    if (c == '>') return finish(kNodeDocType, i + 1);
    if (c != '<' || i + 1 >= n) continue;
    if (s[i + 1] == '?') {
      const int32_t j = FindDelimited(s, i + 2, n, "?");
      if (j < 0) break;
      i = j;
      continue;
    }
    if (s[i + 1] != '!') continue;
    if (i + 2 >= n) break;
    const char d = s[i + 2];
    int32_t j = -1;
    if (d == 'A' || d == 'E' || d == 'N') {
      j = FindDeclarationEnd(s, i + 2, n);
    } else if (d == '-') {
      j = FindDelimited(s, i + 3, n, "--");
    } else {
      return syntaxError("doctype_tag_syntax", i + 2);
    }
    if (j < 0) break;
    i = j;
  }
  return unterminated("document_type");
}
