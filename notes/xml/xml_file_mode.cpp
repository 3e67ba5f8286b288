// File mode: reading a file front to back through a window of its text, or
// writing it front to back, the text before the element being written going
// to the file as it grows.
#include "notes/xml/xml_file_mode.h"

#include "notes/xml/xml_document_internal.h"
#include "notes/xml/xml_path.h"

using pvl::xml::Node;
using pvl::xml::Path;
using pvl::xml::PathStep;
using pvl::xml::Scanner;

// Leaves `keep` (the current element, or none) as the only indexed element.
void CXmlDocument::ResetIndexToEntry(int32_t keep) {
  // The kept entry is copied out before slot 1 is overwritten, because `keep` may be any slot,
  // including one that is about to be reused.
  CXmlElemEntry kept = keep != 0 ? Entry(keep) : CXmlElemEntry{};
  // Other entries are abandoned rather than freed one by one: the free list is emptied and slot 1
  // is the next to hand out.
  m_freeHead = 0;
  m_nextUnused = 1;
  CXmlElemEntry& doc = Entry(0);
  // The document entry is rebuilt from defaults, keeping only the ill-formed-document mark, so an
  // error already seen in the stream survives the reset.
  doc = CXmlElemEntry{.flags = doc.flags & CXmlElemEntry::kIllDocument};
  doc.length = static_cast<int32_t>(m_text.size());
  if (keep == 0) return;
  kept.parent = 0;
  kept.firstChild = 0;
  kept.next = 0;
  // As the only child it is also the last sibling, and the first child's prev names the last one,
  // so it names itself.
  kept.prev = 1;
  kept.flags = (kept.flags & ~CXmlElemEntry::kIllFormed) | CXmlElemEntry::kFirstChild;
  Entry(1) = kept;
  doc.firstChild = 1;
  // Slots 0 and 1 are taken, so slot 2 is the next unused one.
  m_nextUnused = 2;
}

bool CXmlDocument::OpenFile(const std::string& path, int32_t mode, std::string* encoding) {
  // An open file is closed first, which writes out pending text when it was being written.
  if (m_file) CloseFile();
  m_text.clear();
  m_results.clear();
  ClearPositionMaps();
  SetPosition(0, 0, 0);
  // Slots 0 and 1 must exist before ResetIndexToEntry writes them; 8 entries lie within segment 0,
  // so one Grow call reaches them.
  if (m_index->GetSize() < 8) m_index->Grow(8);
  m_flags &= ~kFileModeBits;
  ResetIndexToEntry(0);
  // This also drops the ill-formed-document mark that ResetIndexToEntry keeps, since a new file
  // starts clean.
  Entry(0).flags = 0;
  // Only the read, write and append bits are taken from mode. Encoding bits are added only for
  // writing, from mode or the document flags, and append is dropped when reading.
  int32_t fileFlags = mode & (kReadFile | kWriteFile | kAppendFile);
  if ((fileFlags & kWriteFile) != 0) {
    fileFlags |= (mode | m_flags) & (kUtf16BEFile | kUtf8PreambleFile | kUtf16LEFile);
  } else {
    fileFlags &= ~kAppendFile;
  }
  // Neither read nor write was asked for: this fails with the document already emptied.
  if ((fileFlags & (kReadFile | kWriteFile)) == 0) return false;
  auto fileMode = std::make_unique<FileMode>();
  fileMode->file = std::make_unique<CXmlTextFile>(fileFlags);
  fileMode->ignoreCase = (m_flags & kIgnoreCase) != 0;
  CXmlTextFile& file = *fileMode->file;
  // On failure the file's results are reported and m_file stays unset, so the document is not in
  // file mode.
  if (!file.Open(path)) {
    m_results = file.m_results;
    return false;
  }
  m_results = file.m_results;
  m_flags |= fileFlags & kFileModeBits;
  // Chunks read from the file go straight into the document text through this pointer.
  file.m_documentText = &m_text;
  file.MatchEncoding(encoding);
  m_file = std::move(fileMode);
  if (InReadMode()) {
    // Nothing has to be kept from an earlier window on the first read.
    file.m_keptFrom = 0;
    file.ReadNextChunk();
    m_results += file.m_results;
  }
  // The document entry spans the whole window that was read, or the empty text when writing.
  Entry(0).length = static_cast<int32_t>(m_text.size());
  return true;
}

bool CXmlDocument::CloseFile() {
  if (!m_file) return false;
  // The position is released before the text is cleared, so no node is left pointing into it.
  SetPosition(0, 0, 0);
  CXmlTextFile& file = *m_file->file;
  bool ok = true;
  // A failed final write or a failed close makes the result false, but the document leaves file
  // mode either way.
  if (InWriteMode()) ok = file.WriteChunk(m_text, -1, false);
  if (!file.Close()) ok = false;
  m_results = file.m_results;
  m_text.clear();
  m_flags &= ~kFileModeBits;
  m_file.reset();
  ResetIndexToEntry(0);
  return ok;
}

bool CXmlDocument::FlushFile() {
  if (!InWriteMode() || !m_file) return false;
  int32_t cut;
  // The cut ends after the current non-element node, else after the current element, else at the
  // end of the text.
  if (m_nodeType != 0 && m_nodeType != kNodeElement) {
    cut = m_nodeOffset + m_nodeLength;
  } else if (m_current != 0) {
    cut = Entry(m_current).start + Entry(m_current).length;
  } else {
    cut = static_cast<int32_t>(m_text.size());
  }
  if (m_parent != 0) cut = std::min(cut, Entry(m_parent).start);  // an entered element may still open
  const bool ok = m_file->file->WriteChunk(m_text, cut, true);
  if (m_parent != 0) {
    // The written text is gone from the window, so the entered element's start moves back by cut.
    // Since cut is at most that start, it stays at 0 or above: a start of 120 with a cut of 120
    // becomes 0.
    Entry(m_parent).start -= cut;
    Entry(0).length = static_cast<int32_t>(m_text.size());
    return ok;
  }
  // The current element is released: the position is an empty node where
  // the written text ended, so that the next addition follows it.
  ResetIndexToEntry(0);
  SetPosition(0, 0, 0);
  m_nodeType = kNodeWhitespace;
  m_nodeOffset = 0;
  m_nodeLength = 0;
  return ok;
}

// Both file queries report 0 when no file is open.
int32_t CXmlDocument::GetFileLength() const { return m_file ? m_file->file->m_fileLength : 0; }

int32_t CXmlDocument::GetFileOffset() const { return m_file ? m_file->file->m_fileOffset : 0; }

// ---- Reading ---------------------------------------------------------------------

// Reads the next token at the reading position; at the end of the window the
// next chunk of the file is read (the text before the earliest offset still
// needed is dropped and every offset held moves back) and the token is read
// again.
int32_t CXmlDocument::ReadStreamToken(Node& node) {
  FileMode& fm = *m_file;
  for (;;) {
    // Scanning starts at the reading position held in the file mode, not at the document position.
    Scanner sc = MakeScanner(fm.pos);
    const int32_t type = ScanToken(sc, node);
    // A token that reaches the end of the window may be cut short, so it is treated like the end
    // of input.
    const bool atEnd = type == -2 || node.start + node.length >= static_cast<int32_t>(m_text.size());
    CXmlTextFile& file = *fm.file;
    // A new chunk is read only while the file still holds unread bytes.
    if (atEnd && file.m_fileOffset < file.m_fileLength) {
      // keep is the earliest offset still needed: the reading position, the current element's
      // start, or the current non-element node's offset.
      int32_t keep = fm.pos;
      if (m_current != 0) keep = std::min(keep, Entry(m_current).start);
      if (m_nodeType != 0 && m_nodeType != kNodeElement) keep = std::min(keep, m_nodeOffset);
      file.m_keptFrom = keep;
      const int32_t before = file.m_fileOffset;
      const bool read = file.ReadNextChunk();
      if (read || file.m_fileOffset != before) {
        // Every held offset moves back by keep. With keep 4000, a reading position of 4100 becomes
        // 100.
        fm.pos -= keep;
        if (m_current != 0) Entry(m_current).start -= keep;
        if (m_nodeType != 0 && m_nodeType != kNodeElement) m_nodeOffset -= keep;
        Entry(0).length = static_cast<int32_t>(m_text.size());
        // The token is scanned again over the new window only when the file offset moved on.
        if (file.m_fileOffset != before) continue;
      }
    }
    // The reading position moves past the token that is returned.
    fm.pos = sc.offset;
    return type;
  }
}

// Reads on until the level at `depth` (an open element) is closed; with
// `data`, collects its text and CDATA sections.
bool CXmlDocument::ReadToLevelEnd(int32_t depth, std::string* data, bool* sawChild, bool* sawMarkup) {
  FileMode& fm = *m_file;
  Node node;
  std::string raw;      // every text token
  std::string textOnly; // without whitespace-only tokens
  // Depth counts the open levels. Reading stops once the level at `depth` has been closed by its
  // end tag.
  while (fm.Depth() >= depth) {
    const int32_t type = ReadStreamToken(node);
    // The input ended before the level closed.
    if (type == -2) return false;
    const std::string_view token(m_text.data() + node.start, static_cast<size_t>(node.length));
    if (type == kNodeElement) {
      // Only elements directly inside the level count as children.
      if (sawChild != nullptr && fm.Depth() == depth) *sawChild = true;
      Scanner sc = MakeScanner(node.start + 1);
      sc.ReadName();
      // The count returned for the name is its position among same-named siblings, which FilePath
      // writes as [n]. An empty tag opens no level.
      const int32_t count = fm.Pass(sc.Token());
      if ((node.flags & Node::kEmptyTag) == 0) fm.Open(sc.Token(), count);
    } else if (type == 0) {
      // Type 0 is an end tag, so its name is read after "</".
      Scanner sc = MakeScanner(node.start + 2);
      sc.ReadName();
      bool unended = false;
      const int32_t before = fm.Depth();
      // An end tag that closes nothing, or that leaves inner elements unended, marks the document
      // ill-formed.
      if (!fm.Close(sc.Token(), unended) || unended) Entry(0).flags |= CXmlElemEntry::kIllDocument;
      // Only the end tag that closes the level being read, while the current element is still
      // open, completes that element's entry.
      if (before == depth && fm.Depth() < depth && m_current != 0 && fm.currentOpen) {
        // The current element's own end tag completes its entry.
        CXmlElemEntry& e = Entry(m_current);
        e.length = node.start + node.length - e.start;
        e.endTagLength = node.length;
        fm.currentOpen = false;
      }
    } else if (type == -1) {
      // A token that could not be scanned marks the document ill-formed.
      Entry(0).flags |= CXmlElemEntry::kIllDocument;
    } else if (data != nullptr && fm.Depth() == depth) {
      if (type == kNodeText || type == kNodeWhitespace) {
        raw += token;
        if (type == kNodeText) textOnly += token;
      } else if (type == kNodeCDATA) {
        if (sawMarkup != nullptr) *sawMarkup = true;
        // The 9 bytes of "<![CDATA[" and the 3 bytes of "]]>" are cut off. "<![CDATA[a<b]]>" (15
        // bytes) gives "a<b", which is encoded so that the later decoding gives it back.
        const std::string inner = EncodeEntities(token.substr(9, token.size() - 12));
        raw += inner;
        textOnly += inner;
      } else if (sawMarkup != nullptr) {
        *sawMarkup = true;
      }
    }
  }
  // Once a CDATA section or other markup has been seen, whitespace-only tokens are dropped;
  // otherwise all text is kept as it stands.
  if (data != nullptr) *data = (sawMarkup != nullptr && *sawMarkup) ? std::move(textOnly) : std::move(raw);
  return true;
}

bool CXmlDocument::FileElementOpen() const { return m_file && m_current != 0 && m_file->currentOpen; }

std::string CXmlDocument::FileElementData() {
  FileMode& fm = *m_file;
  std::string raw;
  bool sawChild = false;
  bool sawMarkup = false;
  const int32_t depth = fm.Depth();
  if (!ReadToLevelEnd(depth, &raw, &sawChild, &sawMarkup)) {
    // A failed read leaves the element closed, and its data is empty.
    fm.currentOpen = false;
    return {};
  }
  // An element with child elements yields no data.
  if (sawChild) return {};
  // Text was collected raw (CDATA re-encoded) so that it decodes in one go.
  return DecodeEntities(raw, -1, m_flags);
}

std::string CXmlDocument::FileSubDocument(int32_t index) {
  // Only the current element can be returned.
  if (index != m_current || m_current == 0) return {};
  FileMode& fm = *m_file;
  // If its end tag is still unread, the rest is read first, so the entry's length covers the whole
  // element.
  if (fm.currentOpen && !ReadToLevelEnd(fm.Depth(), nullptr, nullptr, nullptr)) {
    fm.currentOpen = false;
    return {};
  }
  const CXmlElemEntry& e = Entry(m_current);
  return m_text.substr(static_cast<size_t>(e.start), static_cast<size_t>(e.length));
}

int32_t CXmlDocument::FindInStream(std::string_view pathText, int32_t typeMask) {
  if (!m_file) return 0;
  FileMode& fm = *m_file;
  Path path;
  if (!pvl::xml::ParsePath(pathText, path, false)) return 0;
  // The search level has already closed, so nothing more can be found at it.
  if (fm.levelDone) return 0;
  const int32_t target = fm.searchDepth;
  // The position is released: the current element (its content is passed
  // over at a deeper level when its end is unread) or node.
  SetPosition(0, 0, 0);
  ResetIndexToEntry(0);
  fm.currentOpen = false;
  const bool ignoreCase = (m_flags & kIgnoreCase) != 0;
  size_t step = 0;
  // Absolute path steps are matched at depth s. Other paths are matched relative to the search
  // level: with target 2, step 1 is expected at depth 3.
  auto expectedDepth = [&](size_t s) {
    if (path.form == Path::kAbsolute) return static_cast<int32_t>(s);
    return target + static_cast<int32_t>(s);
  };
  Node node;
  for (;;) {
    const int32_t type = ReadStreamToken(node);
    if (type == -2) {
      if (fm.Depth() > 0) Entry(0).flags |= CXmlElemEntry::kIllDocument;  // elements left open
      return 0;
    }
    // The depth is taken before an element's own level is opened, so it is the depth the element
    // sits at.
    const int32_t depth = fm.Depth();
    if (type == kNodeElement) {
      Scanner sc = MakeScanner(node.start + 1);
      sc.ReadName();
      const std::string_view name = sc.Token();
      const int32_t count = fm.Pass(name);
      const bool empty = (node.flags & Node::kEmptyTag) != 0;
      if (!empty) fm.Open(name, count);
      bool found = false;
      if (path.form == Path::kNone) {
        // With no path, any element at the search level is found, as long as elements are asked
        // for.
        found = depth == target && (typeMask == 0 || (typeMask & kNodeElement) != 0);
      } else if (path.form == Path::kSearch || depth == expectedDepth(step)) {
        const PathStep& s = path.steps[step];
        bool match = s.name == "*" || pvl::xml::CompareNames(name, s.name, ignoreCase);
        if (match && s.kind == PathStep::kNumber) match = count == s.number;
        if (match && (s.kind == PathStep::kHasAttribute || s.kind == PathStep::kAttributeValue)) {
          Scanner a = MakeScanner(node.start + 1);
          // The attribute value is decoded with the document flags and the path's value without
          // any, and the two are then compared.
          match = FindAttribute(a, s.attribute, -1, nullptr) &&
                  (s.kind == PathStep::kHasAttribute ||
                   DecodeEntities(a.Token(), -1, m_flags) == DecodeEntities(s.value, -1, 0));
        }
        if (match && step + 1 == path.steps.size()) {
          found = true;
        } else if (match && !empty && path.form != Path::kSearch) {
          ++step;  // the next step is expected one level deeper
        }
      }
      if (!found) continue;
      // The found element becomes the only indexed entry. Its end tag is still unread, so a
      // non-empty element gets a provisional end tag length of 1: a 5-byte start tag gives length
      // 6 until ReadToLevelEnd sets the real values.
      CXmlElemEntry& e = Entry(1);
      e = CXmlElemEntry{};
      e.start = node.start;
      e.startTagLength = node.length;
      e.endTagLength = empty ? 0 : 1;
      e.length = node.length + e.endTagLength;
      e.level = depth;
      e.flags = CXmlElemEntry::kFirstChild;
      e.prev = 1;
      Entry(0).firstChild = 1;
      m_nextUnused = 2;
      fm.currentOpen = !empty;
      fm.currentName = std::string(name);
      fm.currentCount = count;
      // The next search goes on at the level of the element just found.
      fm.searchDepth = depth;
      SetPosition(0, 1, 0);
      return kNodeElement;
    }
    int32_t nodeType = type;
    if (type == 0) {
      Scanner sc = MakeScanner(node.start + 2);
      sc.ReadName();
      bool unended = false;
      if (fm.Close(sc.Token(), unended)) {
        if (unended) Entry(0).flags |= CXmlElemEntry::kIllDocument;
        while (step > 0 && path.form != Path::kAbsolute && fm.Depth() < expectedDepth(step)) --step;
        // Closing a level above the search level ends the search level. levelDone makes later
        // calls return 0 at once.
        if (fm.Depth() < target && path.form != Path::kSearch) {
          fm.levelDone = true;
          return 0;
        }
        continue;
      }
      Entry(0).flags |= CXmlElemEntry::kIllDocument;
      // An end tag that closes nothing is reported as a lone end tag node.
      nodeType = kNodeLoneEndTag;
    } else if (type == -1) {
      Entry(0).flags |= CXmlElemEntry::kIllDocument;
      nodeType = kNodeError;
    }
    // Other nodes are reported only when there is no path and they lie at the search level itself.
    if (path.form != Path::kNone || depth != target) continue;
    if (typeMask == 0 || (typeMask & nodeType) != 0) {
      m_nodeType = nodeType;
      m_nodeOffset = node.start;
      m_nodeLength = node.length;
      return nodeType;
    }
  }
}

bool CXmlDocument::FindElementInFile(std::string_view path, int32_t) {
  // This succeeds only when an element was found, not some other node type.
  return FindInStream(path, kNodeElement) == kNodeElement;
}

int32_t CXmlDocument::FindNextNodeInFile(int32_t typeMask) { return FindInStream({}, typeMask); }

bool CXmlDocument::EnterElementInFile() {
  FileMode& fm = *m_file;
  if (InReadMode()) {
    if (m_current == 0 || !fm.currentOpen) return false;
    // The open element's level becomes the search level. The index is released, so the next find
    // reads its children.
    fm.searchDepth = fm.Depth();
    fm.currentOpen = false;
    fm.levelDone = false;
    SetPosition(0, 0, 0);
    ResetIndexToEntry(0);
    return true;
  }
  // Writing: only an element just added and still empty can be entered.
  if (m_current == 0 || m_nodeType != kNodeElement || m_parent != 0) return false;
  const CXmlElemEntry& e = Entry(m_current);
  // Only an element that is still empty, and that may take an end tag, can be entered.
  if (!e.IsEmpty() || (e.flags & CXmlElemEntry::kNoEndTag) != 0) return false;
  // The element's level is opened with its name and count, so FilePath and LeaveElementInFile see
  // it.
  fm.Open(fm.currentName, fm.currentCount);
  SetPosition(m_current, 0, 0);
  return true;
}

bool CXmlDocument::LeaveElementInFile() {
  FileMode& fm = *m_file;
  if (InReadMode()) {
    // At the top level there is no element to leave.
    if (fm.searchDepth == 0) return false;
    // Unless the level has already closed, the rest of it is read through its end tag.
    if (!fm.levelDone) {
      SetPosition(0, 0, 0);
      ResetIndexToEntry(0);
      fm.currentOpen = false;
      if (!ReadToLevelEnd(fm.searchDepth, nullptr, nullptr, nullptr)) return false;
    }
    fm.levelDone = false;
    --fm.searchDepth;
    SetPosition(0, 0, 0);
    ResetIndexToEntry(0);
    return true;
  }
  if (m_parent != 0) {
    // Entered but nothing added: the element stays empty and current.
    fm.levels.pop_back();
    // The entered element becomes the current element again.
    SetPosition(0, m_parent, 0);
    return true;
  }
  // No level is open, so nothing can be left.
  if (fm.Depth() == 0) return false;
  int32_t from = 0;
  // The scan starts after the current node or element, or at offset 0 when there is neither.
  if (m_nodeType != 0 && m_nodeType != kNodeElement) {
    from = m_nodeOffset + m_nodeLength;
  } else if (m_current != 0) {
    from = Entry(m_current).start + Entry(m_current).length;
  }
  Scanner sc = MakeScanner(from);
  Node node;
  int32_t type = ScanToken(sc, node);
  // One whitespace token is skipped; the token after it must be an end tag, or leaving fails.
  if (type == kNodeWhitespace) type = ScanToken(sc, node);
  if (type != 0) return false;
  fm.levels.pop_back();
  ResetIndexToEntry(0);
  SetPosition(0, 0, 0);
  m_nodeType = kNodeLoneEndTag;  // the position is the end tag just passed
  m_nodeOffset = node.start;
  m_nodeLength = node.length;
  return true;
}

std::string CXmlDocument::FilePath(bool parentOnly) const {
  const FileMode& fm = *m_file;
  std::string path;
  auto segment = [&path](const std::string& name, int32_t count) {
    path += "/" + name;
    if (count > 1) path += "[" + std::to_string(count) + "]";
  };
  // When reading, the path follows the search level; when writing, it follows the open levels.
  const int32_t depth = InReadMode() ? fm.searchDepth : fm.Depth();
  // Slot 0 of levels is skipped. Levels a (count 1) and b (count 2) give "/a/b[2]".
  for (int32_t k = 1; k <= depth && k < static_cast<int32_t>(fm.levels.size()); ++k) {
    segment(fm.levels[static_cast<size_t>(k)].name, fm.levels[static_cast<size_t>(k)].count);
  }
  // The current element is added unless only the parent's path is asked for.
  if (!parentOnly && m_current != 0) segment(fm.currentName, fm.currentCount);
  return path;
}

// ---- Writing ---------------------------------------------------------------------

// After an addition: the new element becomes the only indexed element and
// its name is passed at its level; text that has grown beyond the threshold
// goes to the file, up to the element or node just added.
void CXmlDocument::AfterFileWrite() {
  FileMode& fm = *m_file;
  if (m_nodeType == kNodeElement && m_current != 0) {
    // The index is saved first because ResetIndexToEntry moves the element to slot 1.
    const int32_t current = m_current;
    fm.currentName = std::string(EntryName(current));
    // The name is passed at the current level to get its count among same-named siblings.
    fm.currentCount = fm.Pass(fm.currentName);
    ResetIndexToEntry(current);
    Entry(1).level = fm.Depth();
    SetPosition(0, 1, 0);
  } else {
    // The node's type, offset and length are saved and restored around the reset, so the node
    // stays the position.
    const int32_t type = m_nodeType;
    const int32_t offset = m_nodeOffset;
    const int32_t length = m_nodeLength;
    ResetIndexToEntry(0);
    SetPosition(0, 0, 0);
    m_nodeType = type;
    m_nodeOffset = offset;
    m_nodeLength = length;
  }
  // Text is held in memory until it grows beyond the threshold.
  if (static_cast<int32_t>(m_text.size()) <= fm.threshold) return;
  // Text is written only up to the item just added, which stays in the window; with nothing before
  // it, nothing is written.
  const int32_t cut = m_current != 0 ? Entry(m_current).start : m_nodeOffset;
  if (cut <= 0) return;
  fm.file->WriteChunk(m_text, cut, false);
  m_results = fm.file->m_results;
  // The written text is gone from the window, so the held offsets move back by cut.
  if (m_current != 0) Entry(m_current).start -= cut;
  if (m_nodeType != 0 && m_nodeType != kNodeElement) m_nodeOffset -= cut;
  Entry(0).length = static_cast<int32_t>(m_text.size());
}
