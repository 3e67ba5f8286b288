// Post-processing of exported DXL: parse it (repairing a DXL that was cut
// short), run the tasks the settings switch on, record them in a processing
// log kept as a comment in the DXL, and store the result back.
#include <cstdarg>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include "common/log_file.h"
#include "common/number_text.h"
#include "common/text_helpers.h"
#include "common/variant_text.h"
#include "notes/dxl/dxl_post_processing_support.h"
#include "notes/dxl/dxl_processor.h"
#include "notes/dxl/dxl_shared_state.h"
#include "platform/win/file_ops.h"

namespace pvl::dxl {

void PostLog(int32_t level, const char* format, ...) {
  // Without a log sink, the message is not formatted at all.
  CLogFile* sink = Shared().logSink;
  if (!sink) return;
  std::string line;
  va_list args;
  va_start(args, format);
  FormatStringV(line, format, args);
  va_end(args);
  sink->WriteLine(line, level);
}

void PostNotice(bool countMessage, uintptr_t wParam, intptr_t lParam) {
  SharedState& shared = Shared();
  if (!shared.progressWindow) return;
  // Picks which of the two message IDs from the shared state to post; with no progress window,
  // nothing is posted.
  PostProgressMessage(shared.progressWindow, countMessage ? shared.countMessage : shared.progressMessage, wParam,
                      lParam);
}

void PauseForWindow() {
  if (Shared().progressWindow) std::this_thread::sleep_for(std::chrono::milliseconds(32));
}

void AddTaskEntry(CXmlDocument& log, const char* task, const std::string* element) {
  log.AddElement("task", task);
  if (element) log.SetAttribute("element", *element);
}

std::string CommentSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // XML comments may not contain "--" or end with "-", so a space goes after such a dash, e.g.
    // "a--b-" becomes "a- -b- ".
    if (text[i] == '-' && (i + 1 == text.size() || text[i + 1] == '-')) out += ' ';
  }
  return out;
}

bool ReplaceCurrentElement(CXmlDocument& doc, const std::string& markup) {
  // If the removal fails, nothing is added.
  if (!doc.RemoveElement()) return false;
  // With no sibling before it the element was the first child: an addition
  // without a sibling would go to the end of the parent instead.
  const bool wasFirst = doc.GetElementIndex() == 0;
  return doc.AddSubDocument(markup, wasFirst ? CXmlDocument::kInsertBefore : 0);
}

}  // namespace pvl::dxl

namespace {

constexpr int32_t kUtf8WithBom = CXmlDocument::kUtf8PreambleFile;

// Writes DXL as UTF-8 with a byte-order mark; the write's result list.
bool WriteDxlFile(const std::string& path, const std::string& text, std::string& results) {
  int32_t flags = kUtf8WithBom;
  std::string encoding = "UTF-8";
  // Flags and encoding are passed by pointer, and results receives the text logged on failure.
  return CXmlDocument::WriteDocumentFile(path, text, &results, &flags, &encoding);
}

std::string SizeText(size_t length) {
  // The length is narrowed to 32 bits before being formatted with the shared thousands separator.
  return CNumberText(pvl::dxl::Shared().thousandsSeparator).FormatByteSize(static_cast<uint32_t>(length));
}

}  // namespace

using pvl::dxl::PostLog;

// Returns saveFailure after a parse, so 0 when both saves worked; an unparsable DXL returns the
// prior status or kPostProcessUnparsable, and an exception returns kPostProcessException.
int32_t DXLProcessor::PostProcessDXL() {
  int32_t result = m_lastStatus;
  int32_t saveFailure = 0;
  dxlDocument.SetDocumentText("");
  processingLog.AddElement("processinglog");
  // Entering the log root makes each task's entry a child of processinglog until the log is left
  // before it is serialized.
  processingLog.EnterElement();

  // In-memory output also goes to the file here, before processing, and the processed text
  // overwrites it later.
  const bool alsoToFile = m_outputToMemory != 0 && saveDxlFile == 1 && !m_outputFileName.empty();
  if (alsoToFile) {
    std::string results;
    if (WriteDxlFile(m_outputFileName, m_dxlText, results)) {
      PostLog(kLogDetail, "DXL saved to \"%s\". File size is %s",
          m_outputFileName.c_str(), SizeText(m_dxlText.size()).c_str());
    } else {
      PostLog(kLogError, "Error saving the DXL to \"%s\". The reason was %s",
          m_outputFileName.c_str(), results.c_str());
      result = saveFailure = kSaveBeforeProcessingError;
    }
  }

  try {
    // Text held in memory is checked for well-formedness after parsing, while file output is
    // loaded from the output file.
    const bool parsed = m_outputToMemory != 0 ? dxlDocument.SetDocumentText(m_dxlText) && dxlDocument.IsWellFormed()
                                              : dxlDocument.Load(m_outputFileName);
    if (!parsed && !FixIncompleteDXL()) {
      // An export that went well leaves status 0, which must not read as
      // success here: nothing was processed.
      PostLog(kLogError, "DXLProcessor PostProcessDXL couldn't parse the DXL. XML-error: \"%s\"",
              dxlDocument.GetError().c_str());
      return result != 0 ? result : kPostProcessUnparsable;
    }

    // Tasks run in this fixed order, so the checksums are computed after decoding, stripping and
    // sorting.
    if (decodeRawItemData == 1) DecodeRawItemData(keepRawItemData == 1);
    if (decodeFileData == 1) DecodeFiledata(keepFileData == 1);
    if (stripRunData == 1) StripRunData();
    if (stripElements == 1) {
      for (const std::string& name : elementsToStrip) StripElement(name);
    }
    if (sortDocumentItems == 1) SortDXLDocumentItems();
    if (sortDesignElements == 1) SortDXLElements();
    if (crc32OnItems == 1) CalcCRC32OnItems();
    if (crc32OnCode == 1) CalcCRC32OnCode();
    if (!itemNamesFile.empty()) SaveItemsToTextFile();

    // Only recorded here; the indenting itself happens when the text is rebuilt below.
    if (indentOutput == 1) pvl::dxl::AddTaskEntry(processingLog, "indent");
    processingLog.LeaveElement();
    // The log is stored in the DXL as a comment, made comment-safe first, and the position is
    // reset before the document is serialized.
    dxlDocument.AddNode(CXmlDocument::kNodeComment, pvl::dxl::CommentSafe(processingLog.GetDocumentText()));
    dxlDocument.ResetPosition();

    m_dxlText = indentOutput == 1 ? dxlDocument.GetFormattedDocument(3) : dxlDocument.GetDocumentText();
    m_dxlLength = static_cast<int32_t>(m_dxlText.size());

    // Also reached when the raw text was saved above; this write replaces that copy with the
    // processed DXL.
    if (m_outputToMemory == 0 || alsoToFile) {
      std::string results;
      if (!WriteDxlFile(m_outputFileName, m_dxlText, results)) {
        PostLog(kLogError, "DXLProcessor PostProcessDXL. Couldn't save the XML. The reason is: %s", results.c_str());
        saveFailure = kSaveProcessedError;
      }
    }
    dxlDocument.SetDocumentText("");
    return saveFailure;
  } catch (const std::exception&) {
  } catch (...) {
  }
  // Every exception type reaches this point, because both handlers above are empty.
  dxlDocument.SetDocumentText("");
  m_lastStatus = kPostProcessFailed;
  m_lastErrorText = ::GetLastErrorText();
  PostLog(kLogError, "DXLProcessor PostProcessDXL received an exception with message %s", m_lastErrorText.c_str());
  return kPostProcessException;
}

bool DXLProcessor::FixIncompleteDXL() {
  // The parser results are wrapped in a root element so that they can be read as an XML list.
  const std::string errors = "<markup_errors>" + dxlDocument.GetResults() + "</markup_errors>";
  PostLog(kLogError, "DXLExporter FixIncompleteDXL has discovered one or more errors in the DXL. XML-error: \"%s\"",
          dxlDocument.GetError().c_str());
  PostLog(kLogDetail, "FixIncompleteDXL XML-parsing errors: %s", errors.c_str());

  std::string text;
  if (m_outputToMemory != 0) {
    text = m_dxlText;
  } else if (!CXmlDocument::ReadDocumentFile(m_outputFileName, &text, nullptr, nullptr, nullptr)) {
    PostLog(kLogError, "DXLExporter FixIncompleteDXL couldn't open the file \"%s\"", m_outputFileName.c_str());
    return false;
  }

  CXmlDocument list;
  if (!list.SetDocumentText(errors) || !list.IsWellFormed() || !list.FindElement("markup_errors")) return false;
  list.EnterElement();
  while (list.FindElement()) {
    // Only unended start tags are repaired; every other kind of error is passed over.
    if (list.GetNodeName() != "unended_start_tag") continue;
    const std::string endTag = "</" + list.GetAttribute("tagname") + ">";
    text += endTag;
    PostLog(kLogDetail, "FixIncompleteDXL appended ending tag \"%s\"", endTag.c_str());
  }

  if (dxlDocument.SetDocumentText(text) && dxlDocument.IsWellFormed()) {
    PostLog(kLogDetail, "FixIncompleteDXL successfully loaded modified DXL");
    // Clearing the status keeps a repaired truncation from being reported as a failure later.
    m_lastStatus = 0;
    m_lastErrorText.clear();
    return true;
  }
  PostLog(kLogError, "DXLExporter FixIncompleteDXL attempted to fix unended tags, but still couldn't read the DXL");
  return false;
}

bool DXLProcessor::SaveDXL(const std::string& target) {
  if (m_outputToMemory == 0) {
    std::string message;
    // In file mode the output file is copied, and a return of 0 from CopyFile counts as success.
    const bool copied = pvl::win::CopyFile(m_outputFileName, target, false, message) == 0;
    if (!copied) PostLog(kLogError, "Error copying DXL file \"%s\" to \"%s\".",
        m_outputFileName.c_str(), target.c_str());
    return copied;
  }
  // Empty in-memory text returns false and writes no log line.
  if (m_dxlText.empty()) return false;
  std::string results;
  const bool written = WriteDxlFile(target, m_dxlText, results);
  if (written) {
    PostLog(kLogDetail, "DXL saved to \"%s\". File size is %s", target.c_str(), SizeText(m_dxlText.size()).c_str());
  } else {
    PostLog(kLogError, "Error saving the DXL to \"%s\". The reason was %s", target.c_str(), results.c_str());
  }
  return written;
}

void DXLProcessor::SetStripElements(const std::string& list) {
  std::vector<std::string> pieces;
  SplitString(list, ",", pieces, false, true);
  for (std::string& piece : pieces) {
    // Empty pieces are skipped, e.g. "a,,b" adds a and b, and stripping is switched on only once a
    // name has been added.
    if (piece.empty()) continue;
    elementsToStrip.push_back(std::move(piece));
    stripElements = 1;
  }
}
