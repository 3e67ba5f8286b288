// The post-processing tasks run on the parsed DXL: stable ordering of
// design elements and items, stripping of run-time data and named elements,
// decoding of embedded Base64 file data, CRC-32 reports, and the list of
// item names.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/log_file.h"
#include "common/text_helpers.h"
#include "notes/dxl/dxl_post_processing_support.h"
#include "notes/dxl/dxl_processor.h"
#include "platform/win/code_page.h"

using pvl::dxl::AddTaskEntry;
using pvl::dxl::PauseForWindow;
using pvl::dxl::PostLog;
using pvl::dxl::PostNotice;

namespace {

// The key is what SortByKey orders by; index is the element's position among its siblings in the
// source document, used after sorting to fetch that element again with GetSubDocument(index).
struct SortEntry {
  std::string key;
  int32_t index = 0;
};

// Numbers right-aligned in ten characters sort before names.
std::string CounterKey(long& counter) {
  // For example, counter 7 gives nine blanks and then "7". The fixed width makes 10 sort after 9,
  // so unnamed entries keep their export order. The post-increment gives each call a new number
  // from the caller's counter.
  char text[32];
  std::snprintf(text, sizeof text, "%10ld", counter++);
  return text;
}

// Keys compare byte by byte, case-sensitive. Entries with equal keys keep
// the order they were exported in.
void SortByKey(std::vector<SortEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SortEntry& a, const SortEntry& b) { return a.key < b.key; });
}

// IsTopLevelElement takes the tag in angle brackets, so a bare name such as "form" is passed as
// "<form>".
bool IsDesignElementTag(const std::string& tag) { return DXLProcessor::IsTopLevelElement("<" + tag + ">"); }

// Copies the element at the document's position (name and attributes, no
// content) into an empty document; the new document stands on it.
void CopyStartTag(CXmlDocument& from, CXmlDocument& to) {
  to.AddElement(from.GetNodeName());
  std::string name, value;
  // Attributes are copied in index order until GetAttributeAt reports that there are no more.
  for (int32_t n = 0; from.GetAttributeAt(n, &name, &value); ++n) to.SetAttribute(name, value);
}

// Decoded bytes as text of the system code page (UTF-8). Bytes that are
// not UTF-8 are read as Windows-1252 so that the DXL stays well-formed.
std::string AsSystemText(const std::string& bytes) {
  if (pvl::win::IsValidUtf8(bytes)) return bytes;
  // When the conversion yields no value, the raw bytes are kept unchanged.
  return pvl::win::ConvertCodePage(bytes, pvl::win::kCodePageWindows1252, pvl::win::kCodePageAnsi).value_or(bytes);
}

// Adds a decoded-data element where the encoded one stands (or stood).
void AddDecodedElement(CXmlDocument& doc, const std::string& text, bool keep) {
  // The decoded text goes in as CDATA, so markup characters in it stay text.
  int32_t flags = CXmlDocument::kWithCDATA;
  if (!keep) {
    doc.RemoveElement();
    // Without keep, the encoded element is removed first. An index of 0 left after the removal
    // adds kInsertBefore, the same test SortDXLDocumentItems makes with wasFirst.
    if (doc.GetElementIndex() == 0) flags |= CXmlDocument::kInsertBefore;
  }
  doc.AddElement("base64decodeddata", text, flags);
}

// Both CRC tasks send this sequence before they scan: one count notice, then progress notices with
// a pause so the window can paint in between.
void PostCrcNotices() {
  PostNotice(true, 3, 1);
  PostNotice(false, 10, 160);
  PauseForWindow();
  PostNotice(false, 11, 999);
  PostNotice(false, 13, 999);
}

}  // namespace

// Gives each child of the root element a key, sorts the keys, then rebuilds the document in key
// order. A named design element gets tag plus name, e.g. "form" named "Main" gives "formMain". An
// unnamed one gets "form_" plus a counter key. Any other child gets only a counter key, and its
// leading blanks put it before all tag-based keys. One counter numbers both unnamed and non-design
// children.
void DXLProcessor::SortDXLElements() {
  PostLog(kLogDetail, "SortDXLElements: Analyzing");
  PostNotice(false, 10, 122);
  std::vector<SortEntry> entries;
  dxlDocument.ResetPosition();
  if (dxlDocument.FindElement()) {
    dxlDocument.EnterElement();
    long counter = 0;
    while (dxlDocument.FindElement()) {
      const std::string tag = dxlDocument.GetNodeName();
      SortEntry entry;
      if (IsDesignElementTag(tag)) {
        const std::string name = dxlDocument.GetAttribute("name");
        entry.key = name.empty() ? tag + "_" + CounterKey(counter) : tag + name;
      } else {
        entry.key = CounterKey(counter);
      }
      entry.index = dxlDocument.GetElementIndex();
      entries.push_back(std::move(entry));
    }
  }

  PostLog(kLogDetail, "SortDXLElements: Sorting");
  SortByKey(entries);

  PostLog(kLogDetail, "SortDXLElements: Saving");
  CXmlDocument sorted;
  dxlDocument.ResetPosition();
  // At most one node of each of the three types is carried into the new document, and only when
  // FindNextNode reports that type.
  for (int32_t type : {CXmlDocument::kNodeProcessingInstruction, CXmlDocument::kNodeComment,
                       CXmlDocument::kNodeDocType}) {
    if (dxlDocument.FindNextNode(type) == type) sorted.AddNode(type, dxlDocument.GetData());
  }
  dxlDocument.ResetPosition();
  // Without a root element the DXL text is left as it was; otherwise the whole text is replaced by
  // the rebuilt copy.
  if (dxlDocument.FindElement()) {
    CopyStartTag(dxlDocument, sorted);
    for (const SortEntry& entry : entries) sorted.AddChildSubDocument(dxlDocument.GetSubDocument(entry.index));
    dxlDocument.SetDocumentText(sorted.GetDocumentText());
  }
  AddTaskEntry(processingLog, "sort");
  PostLog(kLogDetail, "SortDXLElements: Finished");
}

// Works only on the first "//document" element. It is cut out of dxlDocument, its children are
// sorted in a copy, and the sorted copy is added back where it stood. Items with the same name get
// increasing suffixes: two "Body" items become "Body_0" and then "Body_1", because "Body_0" is
// already in keys. Other children get counter keys, which sort before item names that begin with a
// character above a blank.
void DXLProcessor::SortDXLDocumentItems() {
  PostLog(kLogDetail, "SortDXLDocumentItems: Analyzing");
  PostNotice(false, 10, 122);
  dxlDocument.ResetPosition();
  if (!dxlDocument.FindElement("//document")) return;
  CXmlDocument source(dxlDocument.GetSubDocument());
  dxlDocument.RemoveElement();
  // Read right after the removal; it decides at the end whether the sorted copy is inserted before
  // the position.
  const bool wasFirst = dxlDocument.GetElementIndex() == 0;

  std::vector<SortEntry> entries;
  std::vector<std::string> keys;
  source.ResetPosition();
  if (!source.FindElement()) return;
  CXmlDocument sorted;
  CopyStartTag(source, sorted);
  source.EnterElement();
  long counter = 0;
  while (source.FindElement()) {
    SortEntry entry;
    if (source.GetNodeName() == "item") {
      const std::string name = source.GetAttribute("name");
      entry.key = name + "_0";
      // n rises until the candidate key is not yet among the keys taken so far.
      for (int n = 1; FindInStringArray(keys, entry.key, -1); ++n) entry.key = name + "_" + std::to_string(n);
    } else {
      entry.key = CounterKey(counter);
    }
    entry.index = source.GetElementIndex();
    keys.push_back(entry.key);
    entries.push_back(std::move(entry));
  }

  PostLog(kLogDetail, "SortDXLDocumentItems: Sorting");
  SortByKey(entries);

  for (const SortEntry& entry : entries) sorted.AddChildSubDocument(source.GetSubDocument(entry.index));
  dxlDocument.AddSubDocument(sorted.GetDocumentText(), wasFirst ? CXmlDocument::kInsertBefore : 0);
  AddTaskEntry(processingLog, "sortitems");
  PostLog(kLogDetail, "SortDXLDocumentItems: Finished");
}

// Makes three passes over the whole DXL, each from the start. The first removes items named
// "$POID". The second strips "noteid" and "sequence" from every noteinfo and removes all of its
// children. The third removes every rundata element. The progress notices between the passes
// report each stage.
void DXLProcessor::StripRunData() {
  PostNotice(true, 3, 1);
  PostNotice(false, 10, 123);
  PostLog(kLogDetail, "StripRunData: Analyzing");
  PostNotice(false, 30, 0);
  PauseForWindow();
  PostNotice(false, 12, 125);
  PauseForWindow();
  PostNotice(false, 13, 126);

  // The paths of the elements removed, for the dump.
  std::vector<std::string> removed;
  dxlDocument.ResetPosition();
  while (dxlDocument.FindElement("//item")) {
    // The position stays on the skipped item, so the next search goes on past it.
    if (dxlDocument.GetAttribute("name") != "$POID") continue;
    removed.push_back(dxlDocument.GetElementPath());
    // A failed removal ends this pass instead of searching again.
    if (!dxlDocument.RemoveElement()) break;
  }
  PostNotice(false, 30, 1);
  PauseForWindow();
  PostNotice(false, 12, 125);
  PauseForWindow();
  PostNotice(false, 13, 127);

  dxlDocument.ResetPosition();
  while (dxlDocument.FindElement("//noteinfo")) {
    dxlDocument.RemoveAttribute("noteid");
    dxlDocument.RemoveAttribute("sequence");
    // All children of this noteinfo are removed inside it; LeaveElement then returns to the
    // noteinfo so the outer search can go on to the next one.
    if (!dxlDocument.EnterElement()) break;
    while (dxlDocument.FindElement()) {
      removed.push_back(dxlDocument.GetElementPath());
      if (!dxlDocument.RemoveElement()) break;
    }
    dxlDocument.LeaveElement();
  }
  PostNotice(false, 30, 2);
  PauseForWindow();
  PostNotice(false, 12, 125);
  PauseForWindow();
  PostNotice(false, 13, 128);

  dxlDocument.ResetPosition();
  while (dxlDocument.FindElement("//rundata")) {
    removed.push_back(dxlDocument.GetElementPath());
    if (!dxlDocument.RemoveElement()) break;
  }

  // SetProcessingLog sets the flag to 1. The collected paths, one per line, then go to
  // processingLogPath as UTF-8 with the preamble flag.
  if (processingLogFlag == 1) {
    PostLog(kLogDetail, "StripRunData: Dumping all DXL element paths to file \"%s\"", processingLogPath.c_str());
    int32_t flags = CXmlDocument::kUtf8PreambleFile;
    std::string encoding = "UTF-8";
    CXmlDocument::WriteDocumentFile(processingLogPath, JoinStrings("\n", removed, 0), nullptr, &flags, &encoding);
  }
  AddTaskEntry(processingLog, "striprundata");
  PostLog(kLogDetail, "StripRunData: Finished analyzing");
}

// The name is used as the search path. Slashes are dropped for the log entry only, e.g.
// "//rundata" is logged as "rundata".
void DXLProcessor::StripElement(const std::string& name) {
  PostLog(kLogDetail, "StripElement: Removing element \"%s\"", name.c_str());
  dxlDocument.ResetPosition();
  while (dxlDocument.FindElement(name)) {
    if (!dxlDocument.RemoveElement()) break;
  }
  std::string bare = name;
  bare.erase(std::remove(bare.begin(), bare.end(), '/'), bare.end());
  AddTaskEntry(processingLog, "stripelement", &bare);
  PostLog(kLogDetail, "StripElement: Finished analyzing");
}

// For each note holding a rawitemdata, finds the rawitemdata of its "$FileData" item and
// Base64-decodes it. It keeps the bytes from offset 42 up to the first zero byte or the end.
// Example: 100 decoded bytes with a zero at offset 60 give bytes 42 to 59, which is 18 bytes.
// Decoded data of 42 bytes or fewer still adds a decoded element, with empty text.
void DXLProcessor::DecodeRawItemData(bool keep) {
  PostLog(kLogDetail, "DecodeRawItemData: Start.");
  // The file object's record header comes before the file's bytes.
  constexpr size_t kFileHeaderSize = 42;
  bool found = false;
  dxlDocument.ResetPosition();
  // Without a root element to enter, the loop is skipped and only the warning is logged.
  const bool entered = dxlDocument.FindElement() && dxlDocument.EnterElement();
  while (entered && dxlDocument.FindElement("//note")) {
    // The copy of the note only tests whether any rawitemdata exists. found is set even when the
    // note has no "$FileData" item.
    CXmlDocument note(dxlDocument.GetSubDocument());
    note.ResetPosition();
    if (!note.FindElement("//rawitemdata")) continue;
    found = true;
    if (!dxlDocument.FindElement("//item[@name='$FileData']") || !dxlDocument.FindChildElement("rawitemdata")) continue;
    dxlDocument.EnterElement();
    pvl::dxl::ByteData data;
    data.AppendEncoded(dxlDocument.GetData(), "base64");
    if (data.GetSize() > 0) {
      std::string bytes;
      for (size_t i = kFileHeaderSize; i < data.GetSize() && data.GetByte(i) != 0; ++i) {
        bytes += static_cast<char>(data.GetByte(i));
      }
      AddDecodedElement(dxlDocument, AsSystemText(bytes), keep);
    }
    dxlDocument.LeaveElement();
  }
  if (entered) dxlDocument.LeaveElement();
  if (!found) PostLog(kLogWarning, "DecodeRawItemData: No document or note items found.");
  PostLog(kLogDetail, "DecodeRawItemData: Finished");
}

// Decodes filedata whose parent is a style sheet resource, or a file resource that has a charset
// or a text-file name. Any other filedata is left encoded.
void DXLProcessor::DecodeFiledata(bool keep) {
  PostLog(kLogDetail, "DecodeFiledata: Start.");
  bool decoded = false;
  int32_t lastIndex = -1;
  dxlDocument.ResetPosition();
  const bool entered = dxlDocument.FindElement() && dxlDocument.EnterElement();
  while (entered && dxlDocument.FindElement("//filedata")) {
    const int32_t index = dxlDocument.GetElementIndex();
    // Ends the loop at the first match whose sibling index is not above the previous match's; e.g.
    // indexes 3, 5, 2 stop at 2.
    if (lastIndex != -1 && index <= lastIndex) break;
    lastIndex = index;

    // The path is lower-cased, so the two resource names match in any case.
    const std::string parentPath = pvl::ToLowerAscii(dxlDocument.GetParentPath());
    const int32_t parent = dxlDocument.GetParentIndex(index);
    bool isText = parentPath.find("stylesheetresource") != std::string::npos;
    if (!isText && parentPath.find("fileresource") != std::string::npos) {
      isText = !dxlDocument.GetAttribute(parent, "charset").empty() ||
               IsTextFileName(dxlDocument.GetAttribute(parent, "name"));
    }
    if (!isText) continue;

    std::unique_ptr<pvl::dxl::ByteText> text = ToChilkatString(dxlDocument.GetData());
    // ISO-8859-1 maps each decoded byte to one character; data that fails to decode is left as it
    // is.
    if (!text->DecodeBase64InPlace(u"iso-8859-1")) continue;
    AddDecodedElement(dxlDocument, FromChilkatString(*text), keep);
    decoded = true;
  }
  if (entered) dxlDocument.LeaveElement();
  if (!decoded) PostLog(kLogWarning, "DecodeFiledata: No document or note items found.");
  PostLog(kLogDetail, "DecodeFiledata: Finished");
}

// For each design element under the root, it optionally normalises line ends. It then reformats
// the element with indent 3 and takes the upper-case hex CRC-32 of that text. The CRC goes onto
// the element as "CRC32" and into a report entry. The database element gets the CRC of all the
// element CRCs joined by commas, e.g. "1A2B3C4D,0F0E0D0C".
void DXLProcessor::CalcCRC32OnCode() {
  PostLog(kLogDetail, "CalcCRC32OnCode: Start");
  CXmlDocument report;
  report.AddElement("designelements");
  report.EnterElement();
  PostCrcNotices();

  std::vector<std::string> crcs;
  dxlDocument.ResetPosition();
  if (dxlDocument.FindElement() && dxlDocument.EnterElement()) {
    while (dxlDocument.FindElement()) {
      const std::string tag = dxlDocument.GetNodeName();
      if (!IsDesignElementTag(tag)) continue;
      const std::string name = dxlDocument.GetAttribute("name");
      std::string markup = dxlDocument.GetSubDocument();
      bool changed = false;
      // Only when normalising is on (1, the Init default) and the markup holds a blank, CR or LF.
      // It is split with the separator text " \r\n", each piece loses its trailing blanks, tabs,
      // CR and LF, and the pieces are joined with CR LF.
      if (normaliseCodeLines == 1 && markup.find_first_of(" \r\n") != std::string::npos) {
        std::vector<std::string> lines;
        SplitString(markup, " \r\n", lines, true, false);
        // For a piece made only of whitespace, find_last_not_of gives npos, and npos + 1 wraps to
        // 0, so the whole piece is erased.
        for (std::string& line : lines) line.erase(line.find_last_not_of(" \t\r\n") + 1);
        markup = JoinStrings("\r\n", lines, 0);
        changed = true;
      }
      CXmlDocument formatted(markup);
      markup = formatted.GetFormattedDocument(3);
      // The element in the DXL is replaced only after normalising, so the stored markup matches
      // what was hashed. The position then stands on the new element, and the CRC attribute lands
      // on it.
      if (changed) pvl::dxl::ReplaceCurrentElement(dxlDocument, markup);

      const std::string crc = m_crc32.ComputeHexUpper(markup.data(), markup.size());
      dxlDocument.SetAttribute("CRC32", crc);
      crcs.push_back(crc);
      // The report's "offset" holds the node range length from GetNodeRange, while "length" holds
      // the size of the formatted markup.
      int32_t start = 0, length = 0;
      dxlDocument.GetNodeRange(start, length);
      report.AddElement("element", name, CXmlDocument::kWithCDATA);
      report.SetAttribute("type", tag);
      report.SetAttribute("index", std::to_string(dxlDocument.GetElementIndex()));
      report.SetAttribute("start", std::to_string(start));
      report.SetAttribute("offset", std::to_string(length));
      report.SetAttribute("length", std::to_string(markup.size()));
      report.SetAttribute("crc32", crc);
    }
    dxlDocument.LeaveElement();
  }
  report.LeaveElement();
  if (codeReportAsComment == 1) {
    // The report goes into the DXL only when codeReportAsComment is 1, made comment-safe because
    // it may contain "--".
    dxlDocument.AddNode(CXmlDocument::kNodeComment, pvl::dxl::CommentSafe(report.GetDocumentText()));
  }
  if (!crcs.empty()) {
    dxlDocument.ResetPosition();
    if (dxlDocument.FindElement("/database")) {
      const std::string all = JoinStrings(",", crcs, 0);
      dxlDocument.SetAttribute("CRC32", m_crc32.ComputeHexUpper(all.data(), all.size()));
    }
  }
  AddTaskEntry(processingLog, "crc32code");
  PostLog(kLogDetail, "CalcCRC32OnCode: Finished");
}

// Covers the direct item children of the first "/database/document", hashing each item's markup as
// it stands, without reformatting. With no items, it returns before adding the comment or the task
// entry.
void DXLProcessor::CalcCRC32OnItems() {
  PostLog(kLogDetail, "CalcCRC32OnItems: Start");
  CXmlDocument report;
  report.AddElement("documentitems");
  report.EnterElement();
  PostCrcNotices();

  bool found = false;
  dxlDocument.ResetPosition();
  if (dxlDocument.FindElement("/database/document") && dxlDocument.EnterElement()) {
    while (dxlDocument.FindElement("item")) {
      found = true;
      const std::string name = dxlDocument.GetAttribute("name");
      const std::string markup = dxlDocument.GetSubDocument();
      const std::string crc = m_crc32.ComputeHexUpper(markup.data(), markup.size());
      int32_t start = 0, length = 0;
      dxlDocument.GetNodeRange(start, length);
      report.AddElement("item", name);
      report.SetAttribute("name", name);
      report.SetAttribute("index", std::to_string(dxlDocument.GetElementIndex()));
      report.SetAttribute("start", std::to_string(start));
      report.SetAttribute("offset", std::to_string(length));
      report.SetAttribute("length", std::to_string(markup.size()));
      report.SetAttribute("crc32", crc);
    }
    dxlDocument.LeaveElement();
  }
  if (!found) {
    PostLog(kLogWarning, "CalcCRC32OnItems: No document items found.");
    return;
  }
  report.LeaveElement();
  dxlDocument.ResetPosition();
  dxlDocument.AddNode(CXmlDocument::kNodeComment, pvl::dxl::CommentSafe(report.GetDocumentText()));
  AddTaskEntry(processingLog, "crc32items");
  PostLog(kLogDetail, "CalcCRC32OnItems: Finished");
}

// Writes each distinct non-empty item name once, in the order first seen, with CR LF between
// names. The file is written whenever any item exists, even when all names are empty.
void DXLProcessor::SaveItemsToTextFile() {
  PostLog(kLogDetail, "SaveItemsToTextFile: Start");
  pvl::dxl::ByteText names;
  std::vector<std::string> written;
  bool found = false;
  dxlDocument.ResetPosition();
  if (dxlDocument.FindElement("/database/document") && dxlDocument.EnterElement()) {
    while (dxlDocument.FindElement("item")) {
      found = true;
      const std::string name = dxlDocument.GetAttribute("name");
      if (name.empty() || std::find(written.begin(), written.end(), name) != written.end()) continue;
      if (!written.empty()) names.Append("\r\n");
      names.Append(name);
      written.push_back(name);
    }
    dxlDocument.LeaveElement();
  }
  names.TrimBlanksAndTabs();
  if (found) {
    names.SaveToFile(itemNamesFile, u"iso-8859-1");
  } else {
    PostLog(kLogWarning, "SaveItemsToTextFile: No document items found.");
  }
  PostLog(kLogDetail, "SaveItemsToTextFile: Finished");
}

// Looks up the part after the last dot, lower-cased, among textFileExtensions: "Readme.TXT" gives
// "txt" and true; a name without a dot gives false.
bool DXLProcessor::IsTextFileName(const std::string& name) const {
  if (name.find('.') == std::string::npos) return false;
  std::vector<std::string> pieces;
  SplitString(name, ".", pieces, false, false);
  if (pieces.empty()) return false;
  return FindInStringArray(textFileExtensions, pvl::ToLowerAscii(pieces.back()), -1);
}

// Wraps the text in a ByteText and returns it as a new owned object; FromChilkatString takes the
// text back.
std::unique_ptr<pvl::dxl::ByteText> DXLProcessor::ToChilkatString(const std::string& text) {
  return std::make_unique<pvl::dxl::ByteText>(text);
}

std::string DXLProcessor::FromChilkatString(const pvl::dxl::ByteText& text) { return text.GetText(); }
