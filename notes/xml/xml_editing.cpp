// Editing in place: every edit is one replacement of a range of the text,
// followed by an update of the index that keeps every entry true for the
// new text, so the document is never parsed again after an edit.
#include <algorithm>

#include "notes/xml/xml_document_internal.h"
#include "notes/xml/xml_path.h"

using pvl::xml::IsXmlSpace;
using pvl::xml::Node;
using pvl::xml::Scanner;

// Where an edit goes and what it writes.
struct CXmlDocument::EditRecord {
  int32_t nodeType = 0;
  int32_t offset = 0;  // in: the current node's offset; out: where the new markup starts
  int32_t length = 0;  // in: the current node's length (0: relative to an element); out: the markup's length
  // Editing flags; PlaceText reads kInsertBefore, kReplaceContent and kNoLineBreak from them.
  int32_t flags = 0;
  std::string text;
  int32_t linkAfter = 0;  // out: the element after which new elements are linked (0: first child)
  bool atNode = false;    // the edit is relative to the current node (which may be empty)
};

namespace {

// Flags only the editor itself sets; a caller's copy of them is dropped.
constexpr int32_t kInternalEditFlags = CXmlDocument::kReplaceContent;

// Any byte at or above 0x80 counts as a name byte, so every byte of a multi-byte UTF-8 character
// passes without being checked.
bool IsNameStartByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameByte(unsigned char c) {
  return IsNameStartByte(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The length of the XML name at the start of text (0 when there is none).
size_t NameLength(std::string_view text) {
  // For example, "a-b c" gives 3 and "2a" gives 0.
  if (text.empty() || !IsNameStartByte(static_cast<unsigned char>(text[0]))) return 0;
  size_t n = 1;
  while (n < text.size() && IsNameByte(static_cast<unsigned char>(text[n]))) ++n;
  return n;
}

// True only when the whole text is one name: "item2" passes, while "2item" and "a b" fail.
bool IsXmlName(std::string_view text) { return !text.empty() && NameLength(text) == text.size(); }

// A name followed by attributes written as name="value" or name='value'
// (values without "<"), as the inside of an empty start tag.
bool IsStartTagInside(std::string_view text) {
  // For example, x a="1" b='2' passes. x a="1"b='2' fails for lack of whitespace, and x a='<'
  // fails because of the "<". Trailing whitespace is accepted.
  size_t at = NameLength(text);
  if (at == 0) return false;
  while (at < text.size()) {
    const size_t spaceStart = at;
    while (at < text.size() && IsXmlSpace(text[at])) ++at;
    if (at == text.size()) return true;
    if (at == spaceStart) return false;  // attributes are set apart by whitespace
    const size_t name = NameLength(text.substr(at));
    if (name == 0) return false;
    at += name;
    while (at < text.size() && IsXmlSpace(text[at])) ++at;
    if (at == text.size() || text[at] != '=') return false;
    ++at;
    while (at < text.size() && IsXmlSpace(text[at])) ++at;
    if (at == text.size() || (text[at] != '"' && text[at] != '\'')) return false;
    // A value ends at the next quote of its own kind, so the other kind of quote may appear inside
    // it.
    const size_t close = text.find(text[at], at + 1);
    if (close == std::string_view::npos) return false;
    if (text.substr(at + 1, close - at - 1).find('<') != std::string_view::npos) return false;
    at = close + 1;
  }
  return true;
}

}  // namespace

// Where a new node goes: under the current element at the child level, else
// beside the current position; a current node that is not an element is the
// point the edit is relative to. False when the child level has no element
// to go under.
bool CXmlDocument::PrepareInsert(int32_t flags, EditRecord& edit, int32_t& parent,
                                 int32_t& sibling) const {
  const bool childLevel = (flags & kChildLevel) != 0;
  // Insertion at the child level needs a current element and is refused in write mode.
  if (childLevel && (m_current == 0 || m_nodeType != kNodeElement || InWriteMode())) return false;
  edit.flags = flags;
  // At the child level, the current element is the parent and the current child is the sibling.
  // Otherwise the current element is the sibling within the current parent.
  parent = childLevel ? m_current : m_parent;
  sibling = childLevel ? m_child : m_current;
  // When a non-element node is current, the edit is placed relative to that node's text range
  // rather than to an element.
  if (!childLevel && m_nodeType != 0 && m_nodeType != kNodeElement) {
    edit.offset = m_nodeOffset;
    edit.length = m_nodeLength;
    edit.atNode = true;
  }
  return true;
}

void CXmlDocument::ReplaceText(int32_t offset, int32_t length, std::string_view text) {
  const size_t newLength = m_text.size() - static_cast<size_t>(length) + text.size();
  // Spare capacity of half the new size plus 128 keeps a run of small insertions from reallocating
  // each time.
  if (newLength > m_text.capacity()) m_text.reserve(newLength + newLength / 2 + 128);
  m_text.replace(static_cast<size_t>(offset), static_cast<size_t>(length), text);
  m_flags |= kModified;
}

// Moves the start of each element that NextInDocumentOrder yields after index. It enters index's
// own children only when afterChildren is false. It then grows the length of every ancestor up to
// and including entry 0, whose length marks the end of the document. The start and length of index
// itself are left to the caller.
void CXmlDocument::ShiftOffsets(int32_t index, int32_t delta, bool afterChildren) {
  if (delta == 0) return;
  for (int32_t e = NextInDocumentOrder(index, !afterChildren); e != 0; e = NextInDocumentOrder(e, true)) {
    Entry(e).start += delta;
  }
  for (int32_t p = Entry(index).parent;; p = Entry(p).parent) {
    Entry(p).length += delta;
    if (p == 0) break;
  }
}

// Shifts the index after an edit to a non-element node. current is the element before the node, or
// 0 when the node lies before the parent's first child. With no children, only the parent's length
// and what follows the parent change.
void CXmlDocument::ShiftNodeOffsets(int32_t parent, int32_t current, int32_t delta) {
  if (delta == 0) return;
  if (current != 0) {
    ShiftOffsets(current, delta, true);
    return;
  }
  const int32_t first = Entry(parent).firstChild;
  if (first != 0) {
    // ShiftOffsets moves only what comes after first, so first's own start is moved here.
    Entry(first).start += delta;
    ShiftOffsets(first, delta, false);
    return;
  }
  Entry(parent).length += delta;
  if (parent != 0) ShiftOffsets(parent, delta, true);
}

// Writes edit.text into the document and returns how many existing bytes were replaced. On return,
// edit.offset holds where the markup starts, edit.length holds its length without the added line
// break, and edit.linkAfter holds the element that new elements are linked after.
int32_t CXmlDocument::PlaceText(int32_t parent, int32_t sibling, EditRecord& edit) {
  const CXmlElemEntry& p = Entry(parent);
  const bool nodeCurrent = edit.atNode;
  const bool insert = (edit.flags & kInsertBefore) != 0;
  const bool replace = (edit.flags & kReplaceContent) != 0;
  const bool lineBreak = (edit.flags & kNoLineBreak) == 0;
  // The byte before the start tag's ">" tells whether the parent was written as "<x/>".
  const bool slashEmpty = parent != 0 && m_text[static_cast<size_t>(p.start + p.startTagLength - 2)] == '/';
  // A parent written as "<x/>", or one without an end tag, must first be opened before it can take
  // content.
  const bool empty = parent != 0 && (slashEmpty || p.endTagLength == 0);
  const int32_t contentStart = parent != 0 ? p.ContentStart() : 0;
  // For the document itself (parent 0), the content runs from 0 to entry 0's length.
  const int32_t contentEnd = parent != 0 ? p.ContentStart() + p.ContentLength() : p.length;
  // An element without content gets a line break after its start tag; the
  // document itself does not, so that a declaration stays at offset 0.
  const bool noContent = parent != 0 && !empty && contentEnd == contentStart;

  int32_t offset;
  // Beside a sibling element, the markup goes before it or after its end.
  if (sibling != 0 && !nodeCurrent) {
    offset = insert ? Entry(sibling).start : Entry(sibling).start + Entry(sibling).length;
  } else if (empty) {
    offset = 0;  // set once the parent is opened
  } else if (nodeCurrent) {
    offset = insert ? edit.offset : edit.offset + edit.length;
  } else if ((insert || replace) && sibling == 0) {
    offset = contentStart;
  } else {
    offset = contentEnd;
  }
  if (!lineBreak || replace || empty) {
    // stays where it is
  } else {
    // With line breaks on, the offset moves past the whitespace that WhitespaceRunToTag counts
    // from there up to a tag.
    offset += WhitespaceRunToTag(offset);
  }

  // The element after which new elements are linked.
  if (nodeCurrent) {
    edit.linkAfter = sibling;
  } else if (sibling != 0) {
    // Inserting before the first child links at the head. The prev of a first child points to the
    // last child, not to an earlier sibling.
    edit.linkAfter = insert ? ((Entry(sibling).flags & CXmlElemEntry::kFirstChild) ? 0 : Entry(sibling).prev) : sibling;
  } else {
    edit.linkAfter = (insert || replace) ? 0 : LastChild(parent);
  }

  edit.length = static_cast<int32_t>(edit.text.size());
  std::string text = std::move(edit.text);
  // The line break goes after the markup; edit.length, taken just above, excludes it.
  if (lineBreak) text += "\r\n";
  int32_t replaced = 0;
  // For example, "<a/>" at 0 with startTagLength 4: the "/" at offset 2 is replaced by ">" + text
  // + "</a". The old ">" then closes the end tag, giving "<a>text</a>", with startTagLength 3 and
  // endTagLength 4.
  if (empty) {
    const std::string_view name = EntryName(parent);
    std::string opened = lineBreak ? ">\r\n" : ">";
    opened += text;
    opened += "</";
    opened += name;
    CXmlElemEntry& pe = Entry(parent);
    int32_t at;
    if (slashEmpty) {
      at = pe.start + pe.startTagLength - 2;
      replaced = 1;
      pe.startTagLength -= 1;
    } else {
      at = pe.start + pe.startTagLength - 1;
      // An element without an end tag keeps its ">". The new ">" + text + "</name" goes in front
      // of it, so the old ">" closes the new end tag.
      pe.flags &= ~CXmlElemEntry::kNoEndTag;
    }
    pe.endTagLength = static_cast<int32_t>(name.size()) + 3;
    // The markup starts after the opened start tag and its line break, if there is one.
    offset = pe.start + pe.startTagLength + (lineBreak ? 2 : 0);
    ReplaceText(at, replaced, opened);
    edit.offset = offset;
    return replaced;
  }
  if (replace) {
    // The whole content is replaced, and its former length is returned.
    replaced = contentEnd - contentStart;
    ReplaceText(contentStart, replaced, text);
    edit.offset = contentStart;
    return replaced;
  }
  // An element written as "<a></a>" also gets a line break before the markup, so "<b/>" added to
  // it gives "<a>\r\n<b/>\r\n</a>". The offset is moved past that first break.
  if (noContent && lineBreak) {
    text.insert(0, "\r\n");
    offset += 2;
    ReplaceText(offset - 2, 0, text);
  } else {
    ReplaceText(offset, 0, text);
  }
  edit.offset = offset;
  return 0;
}

// Siblings form a list: next ends at 0, the first child's prev points to the last child, and
// kFirstChild marks the head.
void CXmlDocument::LinkElement(int32_t parent, int32_t previous, int32_t index) {
  CXmlElemEntry& e = Entry(index);
  e.parent = parent;
  if (previous != 0) {
    e.flags &= ~CXmlElemEntry::kFirstChild;
    CXmlElemEntry& before = Entry(previous);
    e.next = before.next;
    before.next = index;
    e.prev = previous;
    if (e.next != 0) {
      Entry(e.next).prev = index;
    } else {
      // The new element became the last child, so the head's prev must now point to it.
      Entry(Entry(parent).firstChild).prev = index;
    }
  } else {
    const int32_t first = Entry(parent).firstChild;
    e.flags |= CXmlElemEntry::kFirstChild;
    e.next = first;
    if (first != 0) {
      Entry(first).flags &= ~CXmlElemEntry::kFirstChild;
      e.prev = Entry(first).prev;
      Entry(first).prev = index;
    } else {
      // A sole child's prev points to itself.
      e.prev = index;
    }
    Entry(parent).firstChild = index;
  }
  e.level = parent == 0 ? 0 : Entry(parent).level + 1;
}

void CXmlDocument::UnlinkElement(int32_t index) {
  CXmlElemEntry& e = Entry(index);
  CXmlElemEntry& p = Entry(e.parent);
  // When the head is removed, its next sibling becomes the head and inherits the pointer to the
  // last child. Removing a sole child leaves the parent with firstChild 0.
  if ((e.flags & CXmlElemEntry::kFirstChild) != 0) {
    p.firstChild = e.next;
    if (e.next != 0) {
      Entry(e.next).flags |= CXmlElemEntry::kFirstChild;
      Entry(e.next).prev = e.prev;
    }
  } else {
    Entry(e.prev).next = e.next;
    if (e.next != 0) {
      Entry(e.next).prev = e.prev;
    } else {
      // When the last child is removed, the head's prev moves to the new last child.
      Entry(p.firstChild).prev = e.prev;
    }
  }
  e.next = 0;
  e.prev = 0;
}

// Freed entries form a list threaded through next, starting at m_freeHead. All other flags are
// replaced by kFree.
void CXmlDocument::FreeElement(int32_t index) {
  CXmlElemEntry& e = Entry(index);
  e.flags = CXmlElemEntry::kFree;
  e.firstChild = 0;
  e.next = m_freeHead;
  m_freeHead = index;
}

void CXmlDocument::FreeElementTree(int32_t index) {
  std::vector<int32_t> stack{index};
  while (!stack.empty()) {
    const int32_t e = stack.back();
    stack.pop_back();
    // All children are pushed before the parent is freed, and each child's next is read before
    // that child is freed, because freeing rewrites next.
    for (int32_t c = Entry(e).firstChild; c != 0; c = Entry(c).next) stack.push_back(c);
    FreeElement(e);
  }
}

int32_t CXmlDocument::RemoveElementAt(int32_t index) {
  const CXmlElemEntry& e = Entry(index);
  const int32_t end = e.start + e.length;
  // Along with the element, the whitespace after it, up to the next tag, is removed. The previous
  // sibling is returned, or 0 when the element was the first child.
  const int32_t removed = e.length + WhitespaceRunToTag(end);
  const int32_t previous = (e.flags & CXmlElemEntry::kFirstChild) ? 0 : e.prev;
  ReplaceText(e.start, removed, {});
  // The index is shifted before the entry is unlinked, since ShiftOffsets walks the parent chain
  // from this entry.
  ShiftOffsets(index, -removed, true);
  UnlinkElement(index);
  FreeElementTree(index);
  CompactPositionMaps();
  return previous;
}

bool CXmlDocument::CreateNodeText(int32_t type, std::string_view text, std::string& out) const {
  switch (type) {
    case kNodeElement:
      // An element is written as an empty tag from its inside: x a='1' gives <x a='1'/>.
      if (!IsStartTagInside(text)) return false;
      out = "<" + std::string(text) + "/>";
      return true;
    case kNodeText:
    case kNodeWhitespace:
      out = EncodeEntities(text, 0);
      return true;
    case kNodeCDATA:
      // A CDATA text containing "]]>" is refused rather than split.
      if (text.find("]]>") != std::string_view::npos) return false;
      out = "<![CDATA[" + std::string(text) + "]]>";
      return true;
    case kNodeProcessingInstruction:
      out = "<?" + std::string(text) + "?>";
      return true;
    case kNodeComment:
      out = "<!--" + std::string(text) + "-->";
      return true;
    case kNodeDocType:
      // A doc type is inserted exactly as given.
      out = text;
      return true;
    case kNodeLoneEndTag:
      if (!IsXmlName(text)) return false;
      out = "</" + std::string(text) + ">";
      return true;
    default:
      out.clear();
      return false;
  }
}

// Each "]]>" is split across two sections, so that none appears inside one. For example, "a]]>b"
// gives <![CDATA[a]]]]><![CDATA[>b]]>.
std::string CXmlDocument::EncodeCDATA(std::string_view text) {
  std::string out = "<![CDATA[";
  size_t from = 0;
  for (size_t at = text.find("]]>"); at != std::string_view::npos; at = text.find("]]>", from)) {
    out.append(text.substr(from, at - from));
    out += "]]]]><![CDATA[>";
    from = at + 3;
  }
  out.append(text.substr(from));
  out += "]]>";
  return out;
}

bool CXmlDocument::AddElement(std::string_view name, std::string_view value, int32_t flags) {
  if (InReadMode() || !IsXmlName(name)) return false;
  flags &= ~kInternalEditFlags;
  // An element without an end tag cannot carry a value.
  if ((flags & kWithNoEnd) != 0 && !value.empty()) return false;
  EditRecord edit;
  int32_t parent = 0, sibling = 0;
  if (!PrepareInsert(flags, edit, parent, sibling)) return false;
  const bool childLevel = (flags & kChildLevel) != 0;
  const int32_t nameLength = static_cast<int32_t>(name.size());
  std::string& text = edit.text;
  text = "<";
  text += name;
  int32_t startTag;
  int32_t endTag;
  if (!value.empty()) {
    text += '>';
    text += (flags & kWithCDATA) ? EncodeCDATA(value) : EncodeEntities(value, flags);
    text += "</";
    text += name;
    text += '>';
    // For the name "ab" with a value, the text is "<ab>value</ab>", with a start tag of 4 bytes
    // ("<ab>") and an end tag of 5 ("</ab>").
    startTag = nameLength + 2;
    endTag = nameLength + 3;
  } else if ((flags & kWithNoEnd) != 0) {
    text += '>';
    startTag = nameLength + 2;
    endTag = 0;
  } else {
    text += (flags & kSpaceBeforeSlash) ? " />" : "/>";
    // In the empty form the whole text is the start tag, for example 5 bytes for "<ab/>" or 6 for
    // "<ab />".
    startTag = static_cast<int32_t>(text.size());
    endTag = 0;
  }
  const int32_t length = static_cast<int32_t>(text.size());
  const int32_t index = AllocateElement();
  const size_t before = m_text.size();
  PlaceText(parent, sibling, edit);
  // The growth of the text includes any line breaks, as well as the opening of an empty parent, on
  // top of the markup.
  const int32_t delta = static_cast<int32_t>(m_text.size() - before);
  CXmlElemEntry& e = Entry(index);
  e.start = edit.offset;
  e.length = length;
  e.startTagLength = startTag;
  e.endTagLength = endTag;
  e.flags = (flags & kWithNoEnd) ? uint32_t{CXmlElemEntry::kNoEndTag} : 0u;
  LinkElement(parent, edit.linkAfter, index);
  // The new element has no children, so this moves only the elements after it and grows its
  // ancestors; its own start is already final.
  ShiftOffsets(index, delta, false);
  // At the child level the new element becomes the current child; otherwise it becomes the current
  // element.
  if (childLevel) {
    SetPosition(m_parent, m_current, index);
  } else {
    SetPosition(parent, index, 0);
  }
  if (InWriteMode()) AfterFileWrite();
  return true;
}

bool CXmlDocument::AddElementNumber(std::string_view name, int32_t number, int32_t flags) {
  return AddElement(name, IntToText(number), flags);
}

// Moves the entries parsed from a markup string (below a placeholder) to
// their offsets in the document.
static void MoveParsedEntries(CXmlDocument& doc, int32_t placeholder, int32_t delta) {
  // Lengths stay as parsed; only starts move by delta.
  std::vector<int32_t> stack;
  for (int32_t c = doc.Entry(placeholder).firstChild; c != 0; c = doc.Entry(c).next) stack.push_back(c);
  while (!stack.empty()) {
    const int32_t e = stack.back();
    stack.pop_back();
    doc.Entry(e).start += delta;
    for (int32_t c = doc.Entry(e).firstChild; c != 0; c = doc.Entry(c).next) stack.push_back(c);
  }
}

bool CXmlDocument::AddSubDocument(std::string_view markup, int32_t flags) {
  if (InReadMode()) return false;
  flags &= ~kInternalEditFlags;
  EditRecord edit;
  int32_t parent = 0, sibling = 0;
  if (!PrepareInsert(flags, edit, parent, sibling)) return false;
  const bool childLevel = (flags & kChildLevel) != 0;
  // The results are cleared, so afterwards they hold only what this parse found.
  m_results.clear();

  // The markup is parsed on its own below a placeholder entry. The placeholder's level makes the
  // parsed levels match their place in the document.
  const int32_t placeholder = AllocateElement();
  Entry(placeholder).level = parent == 0 ? 0 : Entry(parent).level + 1;
  const std::string text(markup);
  Scanner sc;
  sc.text = text;
  sc.flags = m_flags;
  ParseElements(placeholder, sc);
  const uint32_t parsedFlags = Entry(placeholder).flags;
  if (parsedFlags & CXmlElemEntry::kIllFormed) Entry(parent).flags |= CXmlElemEntry::kIllFormed;
  const int32_t first = Entry(placeholder).firstChild;
  // The last top-level element is the first one's prev.
  const int32_t last = first != 0 ? Entry(first).prev : 0;
  const bool illFormed = (parsedFlags & CXmlElemEntry::kIllDocument) != 0 || first == 0;
  int32_t pieceStart = 0;
  int32_t pieceEnd = static_cast<int32_t>(text.size());
  // Ill-formed markup, or markup with no element, is inserted whole and without a line break.
  // Otherwise only the span from the first element's start to the last element's end is kept, so "
  // <a/><b/>x" inserts "<a/><b/>".
  if (illFormed) {
    edit.flags |= kNoLineBreak;
  } else {
    pieceStart = Entry(first).start;
    pieceEnd = Entry(last).start + Entry(last).length;
  }
  edit.text = text.substr(static_cast<size_t>(pieceStart), static_cast<size_t>(pieceEnd - pieceStart));

  const size_t before = m_text.size();
  PlaceText(parent, sibling, edit);
  const int32_t delta = static_cast<int32_t>(m_text.size() - before);
  // Parsed entries hold offsets within the markup, and these become document offsets.
  MoveParsedEntries(*this, placeholder, edit.offset - pieceStart);
  int32_t previous = edit.linkAfter;
  // Top-level elements are linked in order after linkAfter. Each next is read first, because
  // LinkElement rewrites it.
  for (int32_t c = first; c != 0;) {
    const int32_t next = Entry(c).next;
    LinkElement(parent, previous, c);
    previous = c;
    c = next;
  }
  // The placeholder is freed alone, since its children now belong to the parent.
  Entry(placeholder).firstChild = 0;
  FreeElement(placeholder);
  if (last != 0) {
    // The shift starts after the last inserted element's subtree; with no element inserted, it
    // starts after the node position.
    ShiftOffsets(last, delta, true);
  } else {
    ShiftNodeOffsets(parent, edit.linkAfter, delta);
  }
  if (first != 0) {
    if (childLevel) {
      SetPosition(m_parent, m_current, first);
    } else {
      SetPosition(parent, first, 0);
    }
  }
  if (InWriteMode()) AfterFileWrite();
  // True only for well-formed markup with exactly one top-level element.
  return !illFormed && first == last;
}

bool CXmlDocument::AddChildSubDocument(std::string_view markup, int32_t flags) {
  return AddSubDocument(markup, flags | kChildLevel);
}

bool CXmlDocument::AddNode(int32_t type, std::string_view text, int32_t flags) {
  if (InReadMode()) return false;
  flags &= ~kInternalEditFlags;
  std::string markup;
  if (!CreateNodeText(type, text, markup)) return false;
  // Processing instructions, comments and doc types go on a line of their own; every other node
  // type is inserted without a line break.
  if (type != kNodeProcessingInstruction && type != kNodeComment && type != kNodeDocType) flags |= kNoLineBreak;
  EditRecord edit;
  int32_t parent = 0, sibling = 0;
  if (!PrepareInsert(flags, edit, parent, sibling)) return false;
  const bool childLevel = (flags & kChildLevel) != 0;
  const int32_t length = static_cast<int32_t>(markup.size());
  edit.text = std::move(markup);
  const int32_t index = type == kNodeElement ? AllocateElement() : 0;
  const size_t before = m_text.size();
  PlaceText(parent, sibling, edit);
  const int32_t delta = static_cast<int32_t>(m_text.size() - before);
  if (type == kNodeElement) {
    CXmlElemEntry& e = Entry(index);
    e.start = edit.offset;
    e.length = length;
    e.startTagLength = length;
    LinkElement(parent, edit.linkAfter, index);
    ShiftOffsets(index, delta, false);
    if (childLevel) {
      SetPosition(m_parent, m_current, index);
    } else {
      SetPosition(parent, index, 0);
    }
    if (InWriteMode()) AfterFileWrite();
    return true;
  }
  // For a non-element node, the element before it becomes current and the node's own range becomes
  // the current node. That range excludes the line break.
  ShiftNodeOffsets(parent, edit.linkAfter, delta);
  SetPosition(parent, edit.linkAfter, 0);
  m_nodeType = type;
  m_nodeOffset = edit.offset;
  m_nodeLength = length;
  if (InWriteMode()) AfterFileWrite();
  return true;
}

bool CXmlDocument::SetData(int32_t index, std::string_view text, int32_t flags) {
  if (InReadMode() || m_index->GetSize() == 0) return false;
  // A current non-element node is rewritten whole from the new text by CreateNodeText, so the text
  // must suit the node's type.
  if (index == m_current && m_nodeType != 0 && m_nodeType != kNodeElement) {
    std::string markup;
    if (!CreateNodeText(m_nodeType, text, markup)) return false;
    const size_t before = m_text.size();
    ReplaceText(m_nodeOffset, m_nodeLength, markup);
    ShiftNodeOffsets(m_parent, m_current, static_cast<int32_t>(m_text.size() - before));
    m_nodeLength = static_cast<int32_t>(markup.size());
    return true;
  }
  // Neither the document nor an element with child elements takes data.
  if (index == 0 || Entry(index).firstChild != 0) return false;
  // In write mode, only the current element, and only while it is empty, takes data.
  if (InWriteMode() && (index != m_current || !Entry(index).IsEmpty())) return false;
  EditRecord edit;
  // Data always replaces the whole content without a line break, whatever position flags the
  // caller gave.
  edit.flags = (flags & ~(kInsertBefore | kChildLevel)) | kReplaceContent | kNoLineBreak;
  edit.text = (flags & kWithCDATA) ? EncodeCDATA(text) : EncodeEntities(text, flags);
  const size_t before = m_text.size();
  PlaceText(index, 0, edit);
  const int32_t delta = static_cast<int32_t>(m_text.size() - before);
  // ShiftOffsets changes only ancestors and what follows, so the element's own length is grown
  // here.
  Entry(index).length += delta;
  ShiftOffsets(index, delta, true);
  // The content is now encoded text, so any ill-formed mark no longer applies.
  Entry(index).flags &= ~CXmlElemEntry::kIllFormed;
  return true;
}

bool CXmlDocument::SetDataNumber(int32_t index, int32_t number) { return SetData(index, IntToText(number), 0); }

bool CXmlDocument::SetElementContent(std::string_view markup) {
  if (InFileMode() || m_current == 0 || m_nodeType != kNodeElement) return false;
  m_results.clear();
  const int32_t element = m_current;
  // Each next is read before its subtree is freed, because freeing rewrites next.
  for (int32_t c = Entry(element).firstChild; c != 0;) {
    const int32_t next = Entry(c).next;
    FreeElementTree(c);
    c = next;
  }
  Entry(element).firstChild = 0;
  CompactPositionMaps();

  const int32_t placeholder = AllocateElement();
  Entry(placeholder).level = Entry(element).level + 1;
  const std::string text(markup);
  Scanner sc;
  sc.text = text;
  sc.flags = m_flags;
  ParseElements(placeholder, sc);
  const uint32_t parsedFlags = Entry(placeholder).flags;
  // The element's ill-formed mark is replaced by what the parse of the new markup found.
  Entry(element).flags = (Entry(element).flags & ~CXmlElemEntry::kIllFormed) | (parsedFlags & CXmlElemEntry::kIllFormed);

  EditRecord edit;
  edit.flags = kReplaceContent | kNoLineBreak;
  // Unlike AddSubDocument, the whole markup is inserted, including any text around its elements.
  edit.text = text;
  const size_t before = m_text.size();
  PlaceText(element, 0, edit);
  const int32_t delta = static_cast<int32_t>(m_text.size() - before);
  MoveParsedEntries(*this, placeholder, edit.offset);
  int32_t previous = 0;
  for (int32_t c = Entry(placeholder).firstChild; c != 0;) {
    const int32_t next = Entry(c).next;
    LinkElement(element, previous, c);
    previous = c;
    c = next;
  }
  Entry(placeholder).firstChild = 0;
  FreeElement(placeholder);
  Entry(element).length += delta;
  ShiftOffsets(element, delta, true);
  SetPosition(m_parent, element, 0);
  return (parsedFlags & CXmlElemEntry::kIllDocument) == 0;
}

bool CXmlDocument::SetAttribute(int32_t index, std::string_view name, std::string_view value, int32_t flags) {
  if (InReadMode() || name.empty() || m_index->GetSize() == 0) return false;
  if (InWriteMode() && index != m_current) return false;
  const bool instruction = index == m_current && m_nodeType != 0 && m_nodeType != kNodeElement;
  Scanner sc;
  int32_t tagEnd;
  if (instruction) {
    if (m_nodeType != kNodeProcessingInstruction) return false;
    // For a processing instruction, attributes are scanned from after "<?"; for an element, from
    // after "<".
    sc = MakeScanner(m_nodeOffset + 2);
    tagEnd = m_nodeOffset + m_nodeLength;
  } else {
    if (index == 0) return false;
    sc = MakeScanner(Entry(index).start + 1);
    tagEnd = Entry(index).start + Entry(index).startTagLength;
  }
  const std::string encoded = EncodeEntities(value, flags | kAttributeMode);
  int32_t at;
  int32_t length = 0;
  std::string text;
  if (FindAttribute(sc, name, -1, nullptr)) {
    if (sc.quoted) {
      // The token is the value without its quotes. For a='x' the range starts at the quote and
      // covers 3 bytes, and the value is rewritten in double quotes.
      at = sc.tokenStart - 1;
      length = sc.tokenEnd - sc.tokenStart + 2;
      text = "\"" + encoded + "\"";
    } else if (sc.hasValue) {
      at = sc.tokenStart;
      length = sc.tokenEnd - sc.tokenStart;
      text = "\"" + encoded + "\"";
    } else {  // written without a value: give it one
      // An attribute written without a value gets ="value" right after its name.
      at = sc.tokenEnd;
      text = "=\"" + encoded + "\"";
    }
  } else {
    // A new attribute goes where FindAttribute stopped looking.
    at = sc.offset;
    text = " " + std::string(name) + "=\"" + encoded + "\"";
  }
  // An attribute position at or past the end of the tag is refused.
  if (at >= tagEnd) return false;
  ReplaceText(at, length, text);
  const int32_t delta = static_cast<int32_t>(text.size()) - length;
  if (instruction) {
    ShiftNodeOffsets(m_parent, m_current, delta);
    m_nodeLength += delta;
  } else {
    // The start tag and the element grow; ShiftOffsets then moves its children and everything
    // after it.
    Entry(index).startTagLength += delta;
    Entry(index).length += delta;
    ShiftOffsets(index, delta, false);
  }
  return true;
}

bool CXmlDocument::SetAttributeNumber(int32_t index, std::string_view name, int32_t number, int32_t flags) {
  return SetAttribute(index, name, IntToText(number), flags);
}

bool CXmlDocument::RemoveAttribute(int32_t index, std::string_view name) {
  if (InFileMode() || name.empty() || m_index->GetSize() == 0) return false;
  const bool instruction = index == m_current && m_nodeType != 0 && m_nodeType != kNodeElement;
  Scanner sc;
  if (!AttributeScanner(index, sc)) return false;
  if (!FindAttribute(sc, name, -1, nullptr)) return false;
  // The removed range runs from the whitespace before the attribute through its closing quote. In
  // <x a="1" b="2">, removing b takes the 6 bytes ` b="2"`.
  const int32_t end = sc.tokenEnd + (sc.quoted ? 1 : 0);
  const int32_t removed = end - sc.spaceStart;
  ReplaceText(sc.spaceStart, removed, {});
  if (instruction) {
    ShiftNodeOffsets(m_parent, m_current, -removed);
    m_nodeLength -= removed;
  } else {
    Entry(index).startTagLength -= removed;
    Entry(index).length -= removed;
    ShiftOffsets(index, -removed, false);
  }
  return true;
}

bool CXmlDocument::RemoveElement() {
  if (InFileMode() || m_current == 0 || m_nodeType != kNodeElement) return false;
  // Unlike RemoveNode, this also removes the whitespace after the element. The previous sibling,
  // or 0, becomes current.
  const int32_t previous = RemoveElementAt(m_current);
  SetPosition(m_parent, previous, 0);
  return true;
}

bool CXmlDocument::RemoveChildElement() {
  if (InFileMode() || m_child == 0) return false;
  const int32_t previous = RemoveElementAt(m_child);
  SetPosition(m_parent, m_current, previous);
  return true;
}

bool CXmlDocument::RemoveNode() { return RemoveNodeAt(); }

bool CXmlDocument::RemoveNodeAt() {
  if (InFileMode() || m_index->GetSize() == 0) return false;
  int32_t removeStart;
  int32_t previous;
  const bool loneEndTag = m_nodeType == kNodeLoneEndTag;
  if (m_nodeType == kNodeElement && m_current != 0) {
    const int32_t element = m_current;
    const CXmlElemEntry& e = Entry(element);
    removeStart = e.start;
    const int32_t removed = e.length;
    // Only the element's own text is removed here, without the whitespace after it.
    previous = (e.flags & CXmlElemEntry::kFirstChild) ? 0 : e.prev;
    ReplaceText(removeStart, removed, {});
    ShiftOffsets(element, -removed, true);
    UnlinkElement(element);
    FreeElementTree(element);
    CompactPositionMaps();
  } else if (m_nodeType != 0) {
    removeStart = m_nodeOffset;
    // The element before a non-element node stays the reference point.
    previous = m_current;
    ReplaceText(m_nodeOffset, m_nodeLength, {});
    ShiftNodeOffsets(m_parent, m_current, -m_nodeLength);
  } else {
    return false;
  }
  const int32_t parent = m_parent;

  // The node just before the removed one, if any lies after the previous
  // element.
  int32_t from = previous != 0 ? Entry(previous).start + Entry(previous).length
                               : (parent != 0 ? Entry(parent).ContentStart() : 0);
  // Rescans from the end of the previous element, or from the start of the parent's content, to
  // find the last node that starts before the removed one. That node becomes current, with its
  // length clipped at the removal point.
  Scanner sc = MakeScanner(from);
  Node node;
  int32_t lastType = 0;
  int32_t lastStart = 0;
  int32_t lastLength = 0;
  while (sc.offset < removeStart) {
    const int32_t type = ScanToken(sc, node);
    if (type == -2 || node.start >= removeStart) break;
    // ScanToken's 0 (end tag) becomes a lone end tag, and its -1 becomes an error node.
    lastType = type == 0 ? int32_t{kNodeLoneEndTag} : type == -1 ? int32_t{kNodeError} : type;
    lastStart = node.start;
    lastLength = std::min(node.length, removeStart - node.start);
  }

  // A removed lone end tag may have been why the parent was marked ill-formed, so the parent's
  // content is scanned again.
  if (loneEndTag && parent != 0 && (Entry(parent).flags & CXmlElemEntry::kIllFormed) != 0) {
    // Clear the parent's ill-formed mark when its content now scans cleanly.
    const CXmlElemEntry& p = Entry(parent);
    const int32_t contentEnd = p.ContentStart() + p.ContentLength();
    Scanner check = MakeScanner(p.ContentStart());
    int32_t child = p.firstChild;
    bool clean = true;
    while (check.offset < contentEnd) {
      const int32_t type = ScanToken(check, node);
      // An error, the end of the text, or an end tag before contentEnd makes the content unclean.
      // Reaching contentEnd, or the parent's own end tag there, leaves it clean.
      if (type == -2 || type == -1 || (type == 0 && node.start != contentEnd)) {
        clean = type == 0 && node.start == contentEnd;
        break;
      }
      if (type == kNodeElement && child != 0) {
        // A known child element is skipped whole by jumping past its entry's range.
        check.offset = Entry(child).start + Entry(child).length;
        child = Entry(child).next;
      }
    }
    if (clean) Entry(parent).flags &= ~CXmlElemEntry::kIllFormed;
  }

  SetPosition(parent, previous, 0);
  if (lastType != 0 && lastType != kNodeElement) {
    m_nodeType = lastType;
    m_nodeOffset = lastStart;
    m_nodeLength = lastLength;
  }
  return true;
}

bool CXmlDocument::SetPathValue(std::string_view path, std::string_view value, int32_t flags) {
  if (InFileMode()) return false;
  pvl::xml::Path parsed;
  if (!pvl::xml::ParsePath(path, parsed) || parsed.form == pvl::xml::Path::kNone) return false;
  int32_t found = 0;
  if (parsed.form == pvl::xml::Path::kAbsolute) {
    const bool ignoreCase = (m_flags & kIgnoreCase) != 0;
    int32_t reached = 0;  // the last element reached (0: the document)
    size_t step = 0;
    // The walk goes down from the document, at each plain step taking the first child whose name
    // matches, or any child for "*".
    for (; step < parsed.steps.size(); ++step) {
      const pvl::xml::PathStep& s = parsed.steps[step];
      // From the first step that is not plain, the rest of the path goes to FindByPath, and
      // nothing is created.
      if (s.kind != pvl::xml::PathStep::kPlain) {
        // The matcher decides the rest of the path from here.
        pvl::xml::Path rest;
        rest.form = pvl::xml::Path::kRelative;
        rest.steps.assign(parsed.steps.begin() + static_cast<std::ptrdiff_t>(step), parsed.steps.end());
        found = FindByPath(reached, 0, rest);
        if (found == 0) return false;
        break;
      }
      int32_t c = Entry(reached).firstChild;
      while (c != 0 && !(s.name == "*" || pvl::xml::CompareNames(EntryName(c), s.name, ignoreCase))) c = Entry(c).next;
      // A step with no match stops the walk; the remaining steps are created below.
      if (c == 0) break;
      reached = c;
    }
    if (found == 0 && step == parsed.steps.size()) found = reached;
    if (found == 0) {
      // Create the missing steps: plain names only.
      for (size_t k = step; k < parsed.steps.size(); ++k) {
        // Only plain, named steps can be created.
        if (parsed.steps[k].kind != pvl::xml::PathStep::kPlain || parsed.steps[k].name == "*") return false;
      }
      // With no current element, each AddElement appends the new element as the last child of the
      // reached element, and EnterElement then descends into it.
      SetPosition(reached, 0, 0);
      for (size_t k = step; k < parsed.steps.size(); ++k) {
        const bool lastStep = k + 1 == parsed.steps.size();
        if (!lastStep) {
          if (!AddElement(parsed.steps[k].name) || !EnterElement()) return false;
          continue;
        }
        if (!parsed.attribute.empty()) {
          // On the last step, an attribute path adds an empty element and sets the attribute on
          // it; otherwise the value becomes the element's content.
          return AddElement(parsed.steps[k].name) && SetAttribute(m_current, parsed.attribute, value, flags);
        }
        return AddElement(parsed.steps[k].name, value, flags);
      }
      return false;
    }
  } else {
    // A relative path is searched from the current position.
    found = FindByPath(m_parent, m_current, parsed);
    if (found == 0) return false;
  }
  SetPosition(Entry(found).parent, found, 0);
  if (!parsed.attribute.empty()) return SetAttribute(found, parsed.attribute, value, flags);
  // SetData refuses an element that has child elements.
  return SetData(found, value, flags);
}
