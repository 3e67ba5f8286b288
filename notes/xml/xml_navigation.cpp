// Positions, paths and navigation.
#include "notes/xml/xml_document_internal.h"
#include "notes/xml/xml_path.h"

using pvl::xml::Node;
using pvl::xml::Path;
using pvl::xml::PathStep;
using pvl::xml::Scanner;

void CXmlDocument::SetPosition(int32_t parent, int32_t current, int32_t child) {
  m_parent = parent;
  m_current = current;
  m_child = child;
  m_nodeOffset = 0;
  m_nodeLength = 0;
  // A node type of 0 with no current element means the position is before the first element of the
  // parent.
  m_nodeType = current != 0 ? kNodeElement : 0;
}

bool CXmlDocument::ResetPosition() {
  // Index 0 is the top level, so the next element search starts at the document's first element.
  SetPosition(0, 0, 0);
  return true;
}

bool CXmlDocument::ResetCurrentLevel() {
  // The parent is kept, so the next search at this level starts again from its first child.
  SetPosition(m_parent, 0, 0);
  return true;
}

int32_t CXmlDocument::GetParentIndex(int32_t index) const { return Entry(index).parent; }

int32_t CXmlDocument::LastChild(int32_t parent) const {
  const int32_t first = Entry(parent).firstChild;
  // The first child's prev link holds the last child, which is why backward walks stop at
  // kFirstChild instead of at 0.
  return first == 0 ? 0 : Entry(first).prev;
}

// The element after `index` in document order: its first child (when asked),
// else its next sibling or that of the nearest ancestor that has one.
int32_t CXmlDocument::NextInDocumentOrder(int32_t index, bool intoChildren) const {
  if (intoChildren && Entry(index).firstChild != 0) return Entry(index).firstChild;
  // Climbing reaches index 0, the top level, which has no next sibling. That ends the walk with 0.
  while (index != 0) {
    if (Entry(index).next != 0) return Entry(index).next;
    index = Entry(index).parent;
  }
  return 0;
}

bool CXmlDocument::MatchAttributePredicate(int32_t index, std::string_view attribute, const std::string_view* value) const {
  // Start + 1 begins the attribute scan just past "<".
  Scanner sc = MakeScanner(Entry(index).start + 1);
  if (!FindAttribute(sc, attribute, -1, nullptr)) return false;
  if (value == nullptr) return true;
  // Both sides are decoded before comparing, the document's value under the document's flags. So
  // "&amp;" in the text equals "&" in the path.
  return DecodeEntities(sc.Token(), -1, m_flags) == DecodeEntities(*value, -1, 0);
}

bool CXmlDocument::MatchesStep(int32_t index, const PathStep& step) const {
  if (step.name == "*") return true;
  return pvl::xml::CompareNames(EntryName(index), step.name, (m_flags & kIgnoreCase) != 0);
}

// Applies a step's predicate to a candidate whose name matched; returns the
// element selected (the candidate itself, or for [n] the n-th match among it
// and its following siblings), 0 when the predicate fails.
int32_t CXmlDocument::ApplyPredicate(int32_t index, const PathStep& step) const {
  switch (step.kind) {
    case PathStep::kPlain:
      return index;
    case PathStep::kNumber: {
      int32_t count = 1;
      // For [3] the candidate is the first match, and the walk passes on over two more same-name
      // siblings. Fewer than three gives 0.
      while (count < step.number) {
        index = Entry(index).next;
        while (index != 0 && !MatchesStep(index, step)) index = Entry(index).next;
        if (index == 0) return 0;
        ++count;
      }
      return index;
    }
    case PathStep::kHasAttribute:
      return MatchAttributePredicate(index, step.attribute, nullptr) ? index : 0;
    case PathStep::kAttributeValue:
      return MatchAttributePredicate(index, step.attribute, &step.value) ? index : 0;
    case PathStep::kHasChild:
      for (int32_t c = Entry(index).firstChild; c != 0; c = Entry(c).next) {
        if (pvl::xml::CompareNames(EntryName(c), step.attribute, (m_flags & kIgnoreCase) != 0)) return index;
      }
      return 0;
  }
  return 0;
}

int32_t CXmlDocument::FindByPath(int32_t parent, int32_t start, const Path& path) const {
  const bool search = path.form == Path::kSearch;
  int32_t candidate;
  if (search) {
    // A search scans the subtree of the current element, or of the parent when none is set. When
    // that element is childless, the scan continues with what follows it in document order.
    const int32_t from = start != 0 ? start : parent;
    candidate = Entry(from).firstChild;
    if (candidate == 0 && from != 0) candidate = NextInDocumentOrder(from, false);
  } else if (path.form == Path::kAbsolute) {
    candidate = Entry(0).firstChild;
  } else {
    // A relative path continues after the current element among its siblings, or from the parent's
    // first child.
    candidate = start != 0 ? Entry(start).next : Entry(parent).firstChild;
  }
  // Without a path, the result is simply the next element at this level.
  if (path.form == Path::kNone) return candidate;
  size_t stepNumber = 0;
  while (candidate != 0) {
    const PathStep& step = path.steps[stepNumber];
    if (MatchesStep(candidate, step)) {
      const int32_t selected = ApplyPredicate(candidate, step);
      if (selected != 0) {
        if (stepNumber + 1 == path.steps.size()) return selected;
        // Only the first element that an inner step meets is descended into.
        ++stepNumber;
        // Each further step is matched only among the selected element's children.
        candidate = Entry(selected).firstChild;
        continue;
      }
      // Counting ran out of siblings: no later sibling can do better.
      if (step.kind == PathStep::kNumber && !search) return 0;
    }
    // A search moves in document order into children, so a step can match at any depth below where
    // it started.
    candidate = search ? NextInDocumentOrder(candidate, true) : Entry(candidate).next;
  }
  return 0;
}

bool CXmlDocument::FindElement(std::string_view path) {
  if (m_index->GetSize() == 0 || InWriteMode()) return false;
  if (InReadMode()) return FindElementInFile(path, kNodeElement);
  Path parsed;
  if (!pvl::xml::ParsePath(path, parsed)) return false;
  // The search starts after the current element at the current level.
  const int32_t found = FindByPath(m_parent, m_current, parsed);
  if (found == 0) return false;
  // The found element's own parent becomes the parent. With a search path, this can be deeper than
  // the previous level.
  SetPosition(Entry(found).parent, found, 0);
  return true;
}

bool CXmlDocument::FindChildElement(std::string_view path) {
  if (InFileMode()) return false;
  // Without a current element, the next element at this level is selected first, and the call
  // fails if there is none.
  if (m_current == 0 && !FindElement()) return false;
  Path parsed;
  if (!pvl::xml::ParsePath(path, parsed)) return false;
  const int32_t found = FindByPath(m_current, m_child, parsed);
  if (found == 0) return false;
  const int32_t parent = Entry(found).parent;
  // The found element's parent becomes current and the found element becomes the child. A search
  // path can therefore move the current element down.
  SetPosition(Entry(parent).parent, parent, found);
  return true;
}

bool CXmlDocument::EnterElement() {
  if (InFileMode()) return EnterElementInFile();
  if (m_nodeType != kNodeElement || m_current == 0) return false;
  // The current element becomes the parent and its remembered child becomes current.
  SetPosition(m_current, m_child, 0);
  return true;
}

bool CXmlDocument::LeaveElement() {
  if (InFileMode()) return LeaveElementInFile();
  if (m_parent == 0) return false;
  // The former current element becomes the child again, so a later EnterElement comes back to it.
  SetPosition(Entry(m_parent).parent, m_parent, m_current);
  return true;
}

bool CXmlDocument::FindPrecedingElement(std::string_view name) {
  if (m_index->GetSize() == 0 || InFileMode()) return false;
  int32_t candidate;
  if (m_current == 0) {
    candidate = LastChild(m_parent);
  } else {
    // A first child has no earlier sibling. Its prev link would wrap to the last child.
    candidate = (Entry(m_current).flags & CXmlElemEntry::kFirstChild) ? 0 : Entry(m_current).prev;
  }
  const bool ignoreCase = (m_flags & kIgnoreCase) != 0;
  // An empty name accepts the first earlier sibling.
  while (candidate != 0 && !name.empty() && !pvl::xml::CompareNames(EntryName(candidate), name, ignoreCase)) {
    candidate = (Entry(candidate).flags & CXmlElemEntry::kFirstChild) ? 0 : Entry(candidate).prev;
  }
  if (candidate == 0) return false;
  SetPosition(Entry(candidate).parent, candidate, 0);
  return true;
}

bool CXmlDocument::FindPrecedingChildElement(std::string_view name) {
  if (m_index->GetSize() == 0 || InFileMode() || m_current == 0) return false;
  int32_t candidate;
  if (m_child == 0) {
    candidate = LastChild(m_current);
  } else {
    candidate = (Entry(m_child).flags & CXmlElemEntry::kFirstChild) ? 0 : Entry(m_child).prev;
  }
  const bool ignoreCase = (m_flags & kIgnoreCase) != 0;
  while (candidate != 0 && !name.empty() && !pvl::xml::CompareNames(EntryName(candidate), name, ignoreCase)) {
    candidate = (Entry(candidate).flags & CXmlElemEntry::kFirstChild) ? 0 : Entry(candidate).prev;
  }
  if (candidate == 0) return false;
  // Only the child changes; the parent and current element stay.
  SetPosition(m_parent, m_current, candidate);
  return true;
}

bool CXmlDocument::GoToElement(int32_t index) {
  // The index is used as given, with no mode or range check.
  SetPosition(Entry(index).parent, index, 0);
  return true;
}

int32_t CXmlDocument::FindNextNode(int32_t typeMask) {
  if (InWriteMode()) return 0;
  if (InReadMode()) return FindNextNodeInFile(typeMask);
  if (m_index->GetSize() == 0) return 0;
  int32_t offset;
  int32_t contentEnd = static_cast<int32_t>(m_text.size());
  if (m_parent != 0) {
    const CXmlElemEntry& p = Entry(m_parent);
    // A parent with no content has no nodes to visit.
    if (p.ContentLength() <= 0) return 0;
    contentEnd = p.ContentStart() + p.ContentLength();
  }
  if (m_nodeType != 0 && m_nodeType != kNodeElement) {
    // After a non-element node, scanning resumes just past it. After an element, it resumes past
    // that element's whole extent.
    offset = m_nodeOffset + m_nodeLength;
  } else if (m_current != 0) {
    offset = Entry(m_current).start + Entry(m_current).length;
  } else {
    offset = m_parent != 0 ? Entry(m_parent).ContentStart() : 0;
  }
  int32_t before = m_current;
  Scanner sc = MakeScanner(offset);
  Node node;
  for (;;) {
    const int32_t type = ScanToken(sc, node);
    if (type == -2) return 0;
    int32_t nodeType = type;
    if (type == 0) {
      // An end tag at the content end is the parent's own and ends the level. Any other end tag is
      // reported as a lone one.
      if (m_parent != 0 && node.start == contentEnd) return 0;
      nodeType = kNodeLoneEndTag;
    } else if (type == -1) {
      nodeType = kNodeError;
    } else if (type == kNodeElement) {
      // Elements are taken from the index in sibling order, following `before`, rather than read
      // from the token.
      const int32_t element = before != 0 ? Entry(before).next : Entry(m_parent).firstChild;
      if (element == 0) return 0;  // the index and the text disagree: stop
      if (typeMask == 0 || (typeMask & kNodeElement) != 0) {
        SetPosition(m_parent, element, 0);
        return kNodeElement;
      }
      before = element;
      // An element skipped by the mask still advances `before` and is jumped over whole.
      sc.offset = Entry(element).start + Entry(element).length;
      continue;
    }
    if (typeMask != 0 && (typeMask & nodeType) == 0) continue;
    // For a non-element node, the current element stays the one before it, and the node's offset
    // and length are kept for the next call.
    SetPosition(m_parent, before, 0);
    m_nodeType = nodeType;
    m_nodeOffset = node.start;
    m_nodeLength = node.length;
    return nodeType;
  }
}

int32_t CXmlDocument::CountElements() const {
  if (InFileMode() || m_index->GetSize() == 0) return 0;
  int32_t freed = 0;
  for (int32_t f = m_freeHead; f != 0; f = Entry(f).next) ++freed;
  // Entries 1 to m_nextUnused-1 have been handed out, and those on the free list are subtracted.
  // For example, m_nextUnused 6 with one freed entry gives 4 elements.
  return m_nextUnused - 1 - freed;
}

int32_t CXmlDocument::GetElementLevel() const {
  if (InWriteMode() || m_index->GetSize() == 0) return 0;
  // With no current element this reads entry 0, the top level.
  return Entry(m_current).level;
}

uint32_t CXmlDocument::GetElementFlags() const {
  if (InWriteMode() || m_index->GetSize() == 0) return 0;
  // Only the user bits and the two status flags kNoEndTag and kIllFormed are reported.
  return Entry(m_current).flags & (CXmlElemEntry::kUserFlags | CXmlElemEntry::kNoEndTag | CXmlElemEntry::kIllFormed);
}

void CXmlDocument::SetElementFlags(uint32_t flags) {
  if (InFileMode() || m_index->GetSize() == 0) return;
  CXmlElemEntry& e = Entry(m_current);
  // Only the user bits are replaced; the other flags keep their values.
  e.flags = (e.flags & ~CXmlElemEntry::kUserFlags) | (flags & CXmlElemEntry::kUserFlags);
}

std::string CXmlDocument::ElementPath(int32_t index) const {
  std::string path;
  const bool ignoreCase = (m_flags & kIgnoreCase) != 0;
  while (index != 0) {
    const std::string_view name = EntryName(index);
    // The element's number among the siblings of its name.
    int32_t number = 1;
    // Earlier siblings with the same name are counted. The third <b> among its siblings gets
    // "/b[3]", and a first one gets no "[1]".
    for (int32_t s = Entry(Entry(index).parent).firstChild; s != index && s != 0; s = Entry(s).next) {
      if (pvl::xml::CompareNames(EntryName(s), name, ignoreCase)) ++number;
    }
    std::string segment = "/" + std::string(name);
    if (number > 1) segment += "[" + std::to_string(number) + "]";
    // Segments are built from the innermost element outward, so each one is prepended.
    path.insert(0, segment);
    index = Entry(index).parent;
  }
  return path;
}

std::string CXmlDocument::GetElementPath() const {
  if (InFileMode()) return FilePath(false);
  if (m_index->GetSize() == 0) return {};
  return ElementPath(m_current);
}

std::string CXmlDocument::GetParentPath() const {
  if (InFileMode()) return FilePath(true);
  if (m_index->GetSize() == 0) return {};
  return ElementPath(m_parent);
}

std::string CXmlDocument::GetPathValue(std::string_view path) {
  if (InWriteMode()) return {};
  Path parsed;
  if (!pvl::xml::ParsePath(path, parsed, !InReadMode())) return {};
  if (InReadMode()) {
    if (!FindElementInFile(path, kNodeElement)) return {};
  } else {
    const int32_t found = FindByPath(m_parent, m_current, parsed);
    if (found == 0) return {};
    SetPosition(Entry(found).parent, found, 0);
  }
  // The position moves to the found element. An attribute named in the path gives its value,
  // otherwise the element's data is returned.
  if (!parsed.attribute.empty()) return GetAttribute(m_current, parsed.attribute);
  return GetData(m_current);
}

// ---- Saved positions ------------------------------------------------------

void CXmlDocument::ClearPositionMaps() {
  // Slots are removed, but every map and its bucket count remain.
  for (auto& map : m_maps->maps) {
    if (!map) continue;
    for (auto& bucket : map->buckets) bucket.clear();
  }
}

CXmlDocument::PositionMap* CXmlDocument::GetMap(int32_t mapNumber, bool create, int32_t bucketCount) {
  if (mapNumber < 0) return nullptr;
  auto& maps = m_maps->maps;
  const size_t n = static_cast<size_t>(mapNumber);
  if (n < maps.size() && maps[n]) return maps[n].get();
  if (!create) return nullptr;
  if (maps.size() <= n) maps.resize(n + 1);
  // Creating map n also creates every lower-numbered map still missing, each with the same bucket
  // count.
  for (auto& map : maps) {
    if (!map) map = std::make_unique<PositionMap>(bucketCount);
  }
  return maps[n].get();
}

bool CXmlDocument::SetPositionMapSize(int32_t bucketCount, int32_t mapNumber) {
  // A map's bucket count can be chosen only before the map exists. 7 buckets is the default.
  if (InFileMode() || GetMap(mapNumber, false, 0) != nullptr || mapNumber < 0) return false;
  return GetMap(mapNumber, true, bucketCount > 0 ? bucketCount : 7) != nullptr;
}

bool CXmlDocument::SavePosition(const char* name, int32_t mapNumber) {
  if (InFileMode() || name == nullptr) return false;
  PositionMap* map = GetMap(mapNumber, true, 7);
  if (map == nullptr) return false;
  PositionMap::Slot slot;
  slot.name = name;
  // The innermost position set is saved, and the flags say which one. A parent is saved with
  // kInUse alone.
  if (m_child != 0) {
    slot.index = m_child;
    slot.flags = PositionMap::kChild;
  } else if (m_current != 0) {
    slot.index = m_current;
    slot.flags = PositionMap::kCurrent;
  } else {
    slot.index = m_parent;
  }
  slot.flags |= PositionMap::kInUse;
  auto& bucket = map->BucketOf(name);
  // Used slots are kept at the front of a bucket, so the first unused slot means the name is not
  // saved yet and that slot can be reused. A saved name is overwritten.
  for (auto& s : bucket) {
    if ((s.flags & PositionMap::kInUse) == 0) {
      s = std::move(slot);
      return true;
    }
    if (s.name == name) {
      s = std::move(slot);
      return true;
    }
  }
  // Capacity grows from 0 to 2, and after that to 2n+12, so a full bucket of 2 grows to 16.
  if (bucket.capacity() == bucket.size()) bucket.reserve(bucket.empty() ? 2 : 2 * bucket.size() + 12);
  bucket.push_back(std::move(slot));
  return true;
}

bool CXmlDocument::RestorePosition(const char* name, int32_t mapNumber) {
  if (InFileMode() || name == nullptr) return false;
  PositionMap* map = GetMap(mapNumber, false, 0);
  if (map == nullptr) return false;
  for (const auto& s : map->BucketOf(name)) {
    // The first unused slot ends the search, since every used slot comes before it.
    if ((s.flags & PositionMap::kInUse) == 0) break;
    if (s.name != name) continue;
    if (s.flags & PositionMap::kChild) {
      // For a saved child, its parent element becomes current again, with the saved element as the
      // child.
      const int32_t parent = Entry(s.index).parent;
      SetPosition(Entry(parent).parent, parent, s.index);
    } else if (s.flags & PositionMap::kCurrent) {
      SetPosition(Entry(s.index).parent, s.index, 0);
    } else {
      // With neither flag set, the saved index is a parent and nothing is selected under it.
      SetPosition(s.index, 0, 0);
    }
    return true;
  }
  return false;
}

// After elements were freed: slots naming a freed entry are dropped, the
// others keep their order at the front of their bucket.
void CXmlDocument::CompactPositionMaps() {
  for (auto& map : m_maps->maps) {
    if (!map) continue;
    for (auto& bucket : map->buckets) {
      size_t keep = 0;
      for (size_t i = 0; i < bucket.size(); ++i) {
        PositionMap::Slot& s = bucket[i];
        if ((s.flags & PositionMap::kInUse) == 0) continue;
        // A slot whose element is on the free list is dropped.
        if ((Entry(s.index).flags & CXmlElemEntry::kFree) != 0) continue;
        if (keep != i) bucket[keep] = std::move(s);
        ++keep;
      }
      // The tail slots are marked unused rather than erased, so SavePosition can reuse them.
      for (size_t i = keep; i < bucket.size(); ++i) bucket[i].flags &= ~PositionMap::kInUse;
    }
  }
}
