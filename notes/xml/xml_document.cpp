// The document object, its element index and the parser.
#include <algorithm>
#include <climits>

#include "notes/xml/xml_document_internal.h"
#include "notes/xml/xml_file_mode.h"

using pvl::xml::Node;
using pvl::xml::Scanner;

// The index and maps exist before SetDocumentText runs, so Parse always finds entry 0; a null text
// gives an empty document.
CXmlDocument::CXmlDocument()
    : m_maps(std::make_unique<PositionMaps>()), m_index(std::make_unique<CXmlElemArray>()) {
  SetDocumentText(nullptr);
}

CXmlDocument::CXmlDocument(const char* text) : CXmlDocument() { SetDocumentText(text); }

CXmlDocument::CXmlDocument(const std::string& text) : CXmlDocument() { SetDocumentText(text); }

CXmlDocument::CXmlDocument(const CXmlDocument& other) : CXmlDocument() { *this = other; }

CXmlDocument::~CXmlDocument() {
  if (m_file) CloseFile();
}

CXmlDocument& CXmlDocument::operator=(const CXmlDocument& other) {
  // Assignment silently does nothing when either document is in file mode.
  if (this == &other || InFileMode() || other.InFileMode()) return *this;
  m_parent = other.m_parent;
  m_current = other.m_current;
  m_child = other.m_child;
  m_nextUnused = other.m_nextUnused;
  m_freeHead = other.m_freeHead;
  m_nodeType = other.m_nodeType;
  m_nodeOffset = other.m_nodeOffset;
  m_nodeLength = other.m_nodeLength;
  m_text = other.m_text;
  m_results = other.m_results;
  m_flags = other.m_flags;
  // Copies at least 8 entries and every entry below m_nextUnused, so the free-list links copied
  // through m_freeHead still name valid entries.
  m_index->CopyFrom(*other.m_index, std::max(8, other.m_nextUnused));
  m_maps->maps.clear();
  // Each position map is deep-copied, so the two documents share none.
  for (const auto& map : other.m_maps->maps) m_maps->maps.push_back(map ? std::make_unique<PositionMap>(*map) : nullptr);
  return *this;
}

// A null text empties both the text and the index before reparsing; the result is IsWellFormed
// after the parse.
bool CXmlDocument::SetDocumentText(const char* text) {
  if (InFileMode()) return false;
  if (text == nullptr) {
    m_text.clear();
    m_index->Clear();
  } else {
    m_text = text;
  }
  m_results.clear();
  Parse();
  return IsWellFormed();
}

bool CXmlDocument::SetDocumentText(const std::string& text) {
  if (InFileMode()) return false;
  m_text = text;
  m_results.clear();
  Parse();
  return IsWellFormed();
}

Scanner CXmlDocument::MakeScanner(int32_t offset) const {
  Scanner sc;
  sc.text = m_text;
  sc.offset = offset;
  sc.flags = m_flags;
  sc.file = m_file ? m_file->TextFile() : nullptr;
  return sc;
}

// A count of 0 grows by half the entries in use; any request is raised to at least one past
// m_nextUnused, and the index never shrinks. Example: with 10 in use, 0 asks for 15.
void CXmlDocument::ReserveElements(int32_t count) {
  if (count == 0) count = m_nextUnused + m_nextUnused / 2;
  count = std::max(count, m_nextUnused + 1);
  if (m_index->GetSize() < count) m_index->Grow(count);
}

// Reuses the head of the free list, which is linked through the entries' next fields, before
// taking a fresh slot. Entry 0 is the document, so a head of 0 means the list is empty.
int32_t CXmlDocument::AllocateElement() {
  if (m_freeHead != 0) {
    const int32_t index = m_freeHead;
    m_freeHead = Entry(index).next;
    Entry(index) = CXmlElemEntry{};
    return index;
  }
  if (m_nextUnused >= m_index->GetSize()) ReserveElements(0);
  Entry(m_nextUnused) = CXmlElemEntry{};
  return m_nextUnused++;
}

// Rebuilds the whole index from m_text. Entry 0 stands for the document, spans the full text and
// has the top-level elements as children. Results are appended to m_results, which the setters
// clear before calling this.
bool CXmlDocument::Parse() {
  SetPosition(0, 0, 0);
  ClearPositionMaps();
  m_nextUnused = 1;
  m_freeHead = 0;
  // Offsets are 32-bit; a larger text cannot be indexed safely.
  if (m_text.size() >= static_cast<size_t>(INT32_MAX)) {
    m_index->Clear();
    AddResult(m_results, "document_too_large", nullptr, kResultLength, INT32_MAX);
    return false;
  }
  const int32_t length = static_cast<int32_t>(m_text.size());
  // Starts with one entry per 64 bytes of text plus 8; AllocateElement grows the index when that
  // runs out.
  ReserveElements(length / 64 + 8);
  Entry(0) = CXmlElemEntry{};
  if (!m_text.empty()) {
    Scanner sc = MakeScanner(0);
    ParseElements(0, sc);
    Entry(0).length = length;
    const int32_t root = Entry(0).firstChild;
    // A non-empty text needs exactly one top-level element. IsWellFormed tests these same two
    // conditions on entry 0 directly.
    if (root == 0) {
      AddResult(m_results, "no_root_element", nullptr, 0, -1);
    } else if (Entry(root).next != 0) {
      AddResult(m_results, "root_has_sibling", nullptr, 0, -1);
    }
  }
  SetPosition(0, 0, 0);
  return IsWellFormed();
}

namespace {

// Appends an entry as the last child of a parent; the first child's
// previous link names the last child.
void AppendChild(CXmlElemArray& index, int32_t parent, int32_t element) {
  CXmlElemEntry& p = index.GetEntry(parent);
  CXmlElemEntry& e = index.GetEntry(element);
  e.parent = parent;
  e.next = 0;
  // The first child's prev names the last child, so appending needs no walk. Example: appending 5,
  // 7, 9 gives firstChild 5, 5.prev = 9, 9.prev = 7, 7.prev = 5, and the next chain 5, 7, 9, 0.
  if (p.firstChild == 0) {
    p.firstChild = element;
    e.flags |= CXmlElemEntry::kFirstChild;
    e.prev = element;
    return;
  }
  CXmlElemEntry& first = index.GetEntry(p.firstChild);
  const int32_t last = first.prev;
  index.GetEntry(last).next = element;
  e.prev = last;
  first.prev = element;
}

void AppendResults(std::string& list, const std::string& entries) {
  // Uses the same 1000-character cap as AddResult: once the list reaches it, further results are
  // dropped.
  if (!entries.empty() && list.size() < 1000) list += entries;
}

}  // namespace

// Called while element is still open, when an end tag closes an outer element or the text ends. It
// shrinks element to its start tag and marks it as having no end tag. Its parent is marked
// ill-formed, and the parse root gets kIllDocument.
void CXmlDocument::CloseUnended(int32_t parent, int32_t element, int32_t endOffset, std::string_view name) {
  Entry(parent).flags |= CXmlElemEntry::kIllDocument;
  CXmlElemEntry& e = Entry(element);
  e.endTagLength = 0;
  e.length = e.startTagLength;
  e.flags = (e.flags | CXmlElemEntry::kNoEndTag) & ~CXmlElemEntry::kIllFormed;
  const int32_t up = e.parent;
  Entry(up).flags |= CXmlElemEntry::kIllFormed;
  // The element's former children follow it as siblings under its parent.
  const int32_t firstMoved = e.firstChild;
  if (firstMoved != 0) {
    e.firstChild = 0;
    CXmlElemEntry& f = Entry(firstMoved);
    const int32_t lastMoved = f.prev;
    f.flags &= ~CXmlElemEntry::kFirstChild;
    f.prev = element;
    e.next = firstMoved;
    for (int32_t c = firstMoved; c != 0; c = Entry(c).next) Entry(c).parent = up;
    Entry(Entry(up).firstChild).prev = lastMoved;
  }
  AddResult(m_results, "unended_start_tag", std::string(name).c_str(), 0, e.start, endOffset);
}

// Sets the levels below `from` after elements were moved up a level: the
// top of the range keeps the level of `from`, as the parser gives it.
void CXmlDocument::FixLevels(int32_t from) {
  // Walks the subtree with an explicit stack instead of recursion, giving each element its
  // parent's level plus one.
  const int32_t base = Entry(from).level;
  std::vector<int32_t> stack;
  for (int32_t c = Entry(from).firstChild; c != 0; c = Entry(c).next) {
    Entry(c).level = base;
    stack.push_back(c);
  }
  while (!stack.empty()) {
    const int32_t e = stack.back();
    stack.pop_back();
    const int32_t level = Entry(e).level + 1;
    for (int32_t c = Entry(e).firstChild; c != 0; c = Entry(c).next) {
      Entry(c).level = level;
      stack.push_back(c);
    }
  }
}

// Builds entries under parent from sc's tokens and returns the first element added directly under
// parent, or 0. A stack holds the open elements with their name ranges. ScanToken's types are
// element start, 0 for an end tag, -1 for a syntax error and -2 for the end of the text; any other
// type is passed over.
int32_t CXmlDocument::ParseElements(int32_t parent, Scanner& sc) {
  struct Open {
    int32_t index;
    int32_t nameStart;
    int32_t nameEnd;
  };
  std::vector<Open> stack;
  // The name of an open element, read from the text being parsed (which is
  // not the document's text when a sub-document is parsed).
  auto nameOf = [&sc](const Open& o) {
    return sc.text.substr(static_cast<size_t>(o.nameStart), static_cast<size_t>(o.nameEnd - o.nameStart));
  };
  const bool ignoreCase = (sc.flags & kIgnoreCase) != 0;
  const int32_t baseLevel = Entry(parent).level;
  int32_t innermost = parent;
  int32_t first = 0;
  bool levelsMoved = false;
  Node node;
  for (;;) {
    const int32_t type = ScanToken(sc, node);
    if (type == kNodeElement) {
      const int32_t index = AllocateElement();
      CXmlElemEntry& e = Entry(index);
      e.start = node.start;
      e.startTagLength = node.length;
      e.length = node.length;
      // A top-level element gets parent's own level, and each open ancestor adds one. Example:
      // with parent at level 0 and two elements open, the new element gets level 2.
      e.level = baseLevel + static_cast<int32_t>(stack.size());
      AppendChild(*m_index, innermost, index);
      if (first == 0 && innermost == parent) first = index;
      // An empty-element tag is complete at once, so it is never pushed and never becomes
      // innermost.
      if ((node.flags & Node::kEmptyTag) == 0) {
        stack.push_back({index, sc.tokenStart, sc.tokenEnd});
        innermost = index;
      }
    } else if (type == 0) {
      const std::string_view name = sc.Token();
      size_t k = stack.size();
      // Searches from the innermost element outward for a matching name, so one end tag can close
      // several elements; case is ignored when kIgnoreCase is set.
      while (k > 0) {
        if (pvl::xml::CompareNames(nameOf(stack[k - 1]), name, ignoreCase)) break;
        --k;
      }
      // No open element has that name, so the tag is reported and otherwise dropped.
      if (k == 0) {
        Entry(parent).flags |= CXmlElemEntry::kIllDocument;
        Entry(innermost).flags |= CXmlElemEntry::kIllFormed;
        AddResult(m_results, "lone_end_tag", std::string(name).c_str(), 0, node.start);
        continue;
      }
      // Elements opened inside the matched one and still open are closed as unended, which moves
      // their children up a level, so levels are fixed at the end.
      while (stack.size() > k) {
        CloseUnended(parent, stack.back().index, node.start + 1, nameOf(stack.back()));
        stack.pop_back();
        levelsMoved = true;
      }
      CXmlElemEntry& e = Entry(stack.back().index);
      // The length spans from the start tag's '<' to the end of the end tag. Example: start 10 and
      // an end tag of length 6 at 30 give 26.
      e.length = node.start + node.length - e.start;
      e.endTagLength = node.length;
      stack.pop_back();
      innermost = stack.empty() ? parent : stack.back().index;
    } else if (type == -1) {
      Entry(parent).flags |= CXmlElemEntry::kIllDocument;
      Entry(innermost).flags |= CXmlElemEntry::kIllFormed;
      AppendResults(m_results, node.results);
    } else if (type == -2) {
      break;
    }
  }
  while (!stack.empty()) {
    // Elements still open at the end of the text are closed as unended, with the text's length as
    // the expected end offset.
    CloseUnended(parent, stack.back().index, sc.Length(), nameOf(stack.back()));
    stack.pop_back();
    levelsMoved = true;
  }
  if (levelsMoved) FixLevels(parent);
  return first;
}

// The check is skipped in write mode. In read mode only the kIllDocument flag counts; otherwise
// entry 0 must be clean and have exactly one child. An empty index gives false.
bool CXmlDocument::IsWellFormed() const {
  if (InWriteMode()) return true;
  if (m_index->GetSize() == 0) return false;
  const CXmlElemEntry& doc = Entry(0);
  if (InReadMode()) return (doc.flags & CXmlElemEntry::kIllDocument) == 0;
  if ((doc.flags & CXmlElemEntry::kIllDocument) != 0 || doc.firstChild == 0) return false;
  return Entry(doc.firstChild).next == 0;
}

std::string_view CXmlDocument::NameAt(int32_t offset) const {
  Scanner sc = MakeScanner(offset);
  sc.ReadName();
  return sc.Token();
}

std::string_view CXmlDocument::EntryName(int32_t index) const {
  if (index == 0 || m_index->GetSize() == 0) return {};
  // Entry 0 is the document and has no name; the +1 skips the '<' of the start tag.
  return NameAt(Entry(index).start + 1);
}

namespace {

const char* ValueAttribute(int32_t flags) {
  // The first matching flag wins, in the order shown; AddResult and UpdateResult both use this
  // helper, so they name attributes alike.
  return (flags & CXmlDocument::kResultType)       ? "type"
         : (flags & CXmlDocument::kResultEncoding) ? "encoding"
         : (flags & CXmlDocument::kResultMessage)  ? "msg"
                                                   : "tagname";
}

const char* NumberAttribute(int32_t flags) {
  return (flags & CXmlDocument::kResultNumber)   ? "n"
         : (flags & CXmlDocument::kResultCount)  ? "count"
         : (flags & CXmlDocument::kResultLength) ? "length"
                                                 : "offset";
}

}  // namespace

// Sets the attributes of the first entry of that name; false when there is
// none. Entries are always written by AddResult as '<name a="v"/>'.
bool CXmlDocument::UpdateResult(std::string& list, std::string_view name, const char* value, int32_t flags,
                                int32_t number, int32_t number2) {
  // Parses the result list as a document of side-by-side '<name .../>' entries. It edits a copy of
  // the text in place and moves end as the start tag grows or shrinks.
  CXmlDocument results(list);
  int32_t e = results.Entry(0).firstChild;
  while (e != 0 && results.GetElementName(e) != name) e = results.Entry(e).next;
  if (e == 0) return false;
  std::string text = results.GetDocumentText();
  const int32_t start = results.Entry(e).start;
  int32_t end = start + results.Entry(e).startTagLength;
  auto set = [&](std::string_view attr, const std::string& v) {
    Scanner sc;
    sc.text = text;
    sc.offset = start + 1;
    std::string encoded = EncodeEntities(v, kAttributeMode);
    // An existing quoted attribute has its value replaced. Otherwise the attribute is inserted
    // before the closing "/>", hence end - 2. Example: for '<read length="5"/>', end is 18 and the
    // insertion point is 16.
    if (results.FindAttribute(sc, attr, -1, nullptr) && sc.quoted) {
      text.replace(static_cast<size_t>(sc.tokenStart), static_cast<size_t>(sc.tokenEnd - sc.tokenStart), encoded);
      end += static_cast<int32_t>(encoded.size()) - (sc.tokenEnd - sc.tokenStart);
    } else {
      const std::string insert = " " + std::string(attr) + "=\"" + encoded + "\"";
      text.insert(static_cast<size_t>(end - 2), insert);
      end += static_cast<int32_t>(insert.size());
    }
  };
  if (value != nullptr) set(ValueAttribute(flags), value);
  // Follows AddResult's rule: the number is written whenever n, count or length is flagged, and as
  // offset only when it is not -1.
  if (number != -1 || (flags & (kResultNumber | kResultCount | kResultLength)) != 0)
    set(NumberAttribute(flags), pvl::xml::ToDecimal(number));
  if (number2 != -1) set("offset2", pvl::xml::ToDecimal(number2));
  list = text;
  return true;
}

// Appends one '<name .../>' entry, unless the list has reached 1000 characters. With
// kResultUpdate, an existing entry of that name is edited instead. Example: name lone_end_tag,
// value "b", flags 0 and number 42 append '<lone_end_tag tagname="b" offset="42"/>'.
void CXmlDocument::AddResult(std::string& list, std::string_view name, const char* value, int32_t flags,
                             int32_t number, int32_t number2) {
  if (list.size() >= 1000) return;
  std::string entry;
  if ((flags & kResultUpdate) != 0 && UpdateResult(list, name, value, flags, number, number2)) return;
  entry.reserve(64);
  entry += '<';
  entry += name;
  if (value != nullptr) {
    entry += ' ';
    entry += ValueAttribute(flags);
    entry += "=\"";
    entry += EncodeEntities(value, kAttributeMode);
    entry += '"';
  }
  if ((flags & kResultNumber) != 0) {
    entry += " n=\"" + pvl::xml::ToDecimal(number) + "\"";
  } else if ((flags & kResultCount) != 0) {
    entry += " count=\"" + pvl::xml::ToDecimal(number) + "\"";
  } else if ((flags & kResultLength) != 0) {
    entry += " length=\"" + pvl::xml::ToDecimal(number) + "\"";
  } else if (number != -1) {
    entry += " offset=\"" + pvl::xml::ToDecimal(number) + "\"";
  }
  if (number2 != -1) entry += " offset2=\"" + pvl::xml::ToDecimal(number2) + "\"";
  entry += "/>";
  list += entry;
}

std::string CXmlDocument::GetError() const {
  // Turns each result entry into a phrase, in list order, joined by single spaces. Unknown names
  // and empty phrases add nothing. Example: the lone_end_tag entry with tagname b and offset 42
  // gives "lone end tag 'b' at offset 42".
  CXmlDocument results(m_results);
  std::string out;
  auto add = [&out](const std::string& fragment) {
    if (fragment.empty()) return;
    if (!out.empty()) out += ' ';
    out += fragment;
  };
  for (int32_t e = results.Entry(0).firstChild; e != 0; e = results.Entry(e).next) {
    const std::string name = results.GetElementName(e);
    auto attr = [&](std::string_view a) { return results.GetAttribute(e, a); };
    auto sized = [&]() {
      std::string s;
      const std::string encoding = attr("encoding");
      if (!encoding.empty()) s = encoding + " ";
      return s + "length " + attr("length");
    };
    const std::string syntax = "tag syntax error at offset " + attr("offset");
    if (name == "root_has_sibling") add("root element has sibling");
    else if (name == "no_root_element") add("no root element");
    else if (name == "lone_end_tag") add("lone end tag '" + attr("tagname") + "' at offset " + attr("offset"));
    else if (name == "unended_start_tag")
      add("start tag '" + attr("tagname") + "' at offset " + attr("offset") + " expecting end tag at offset " +
          attr("offset2"));
    else if (name == "first_tag_syntax") add(syntax + " expecting tag name / ! or ?");
    else if (name == "exclamation_tag_syntax") add(syntax + " expecting 'DOCTYPE' [ or -");
    else if (name == "doctype_tag_syntax") add(syntax + " expecting markup declaration");
    else if (name == "comment_tag_syntax") add(syntax + " expecting - to begin comment");
    else if (name == "cdata_section_syntax") add(syntax + " expecting 'CDATA'");
    else if (name == "unterminated_tag_syntax") add("unterminated tag at offset " + attr("offset"));
    else if (name == "file_error") add(attr("msg"));
    else if (name == "bom") add("BOM +");
    else if (name == "read" || name == "write") add(sized());
    else if (name == "converted_to") add("to " + sized());
    else if (name == "converted_from") add(sized() + " to");
    else if (name == "nulls_removed") add("removed " + attr("count") + " nulls");
    else if (name == "conversion_loss") add("(chars lost in conversion!)");
    else if (name == "utf8_detection") add("(used UTF-8 detection)");
    else if (name == "endian_swap") add("endian swap");
    else if (name == "truncation_error") add("encoding " + attr("encoding") + " adjustment error");
    else if (name == "document_too_large") add("document too large");
  }
  return out;
}
