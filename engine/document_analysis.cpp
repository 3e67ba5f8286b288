// The current document recorded before anything in it changes: two DXL
// exports (readable rich text for REPLACEWITHVARIABLE, exact items for the
// backup) and the backup DXL that rebuilds the document when imported again.
#include <cstdio>
#include <cstdlib>

#include "common/file_helpers.h"
#include "common/text_helpers.h"
#include "common/text_utilities.h"
#include "engine/dxl_templates.h"
#include "engine/import_engine.h"
#include "engine/option_language.h"
#include "engine/rich_text_search.h"
#include "notes/dxl/dxl_processor.h"

namespace {

// Item elements run from this opening text to the close tag; the log item is the one name left out
// of exports.
constexpr std::string_view kItemStart = "<item name=";
constexpr std::string_view kItemEnd = "</item>";
constexpr const char* kLogItem = "QLPVL_Log";

// A processor that exports the run's database into memory, without the log
// item of an earlier run: this run writes its own.
void PrepareExport(DXLProcessor& processor, const std::string& database, const std::string& server) {
  processor.SetNotesInitialised(1);
  processor.SetDatabase(database, server);
  processor.SetOutput(1, std::string());
  processor.ExportOptions().AddOmitItemNames(kLogItem);
}

}  // namespace

namespace pvl::engine {

std::string ItemElementsOf(const std::string& dxl) {
  const size_t first = dxl.find(kItemStart);
  if (first == std::string::npos) return {};
  // The end is the close of the last item after the first one, so text between items is kept too:
  // "<a/><item name='x'>1</item><b/><item name='y'>2</item>" gives everything from the first
  // "<item" on.
  size_t end = std::string::npos;
  for (size_t at = dxl.find(kItemEnd, first); at != std::string::npos; at = dxl.find(kItemEnd, at + kItemEnd.size()))
    end = at + kItemEnd.size();
  // Without any close tag the result is empty, just as it is without any item.
  return end == std::string::npos ? std::string() : dxl.substr(first, end - first);
}

std::string_view FindItemElement(std::string_view items, const std::string& name) {
  constexpr std::string_view kNamed = "<item name='";
  // Only names written in single quotes are matched.
  for (size_t at = items.find(kNamed); at != std::string_view::npos; at = items.find(kNamed, at + 1)) {
    const size_t begin = at + kNamed.size();
    const size_t quote = items.find('\'', begin);
    const size_t end = items.find(kItemEnd, begin);
    // A missing quote or close tag ends the search, since no later element can then be complete.
    if (quote == std::string_view::npos || end == std::string_view::npos) break;
    // The written name is XML-unescaped before comparing, so "a&amp;b" matches "a&b"; the
    // comparison ignores ASCII case.
    const std::string written = UnescapeXmlText(std::string(items.substr(begin, quote - begin)));
    if (written.size() == name.size() && ToUpperAscii(written) == ToUpperAscii(name))
      return items.substr(at, end + kItemEnd.size() - at);
  }
  return {};
}

}  // namespace pvl::engine

int CImportEngine::AnalyseCurrentDocument(int32_t noteId, const std::string& noteIdText,
                                          const std::string& unidText, const std::string& replicaIdText,
                                          const std::string& formName) {
  m_firstExport.clear();
  Log(this, kLogDetail, "Current document analyse: Start");
  int result = 0;
  {
    DXLProcessor processor;
    PrepareExport(processor, m_database, m_server);

    const int32_t status = processor.ExportNote(static_cast<NOTEID>(noteId));
    // Kept even when the export fails, so later steps see whatever DXL was produced.
    m_firstExport = processor.GetDXL();
    if (status != 0)
      Error(this, kErrorDocumentExport, processor.GetLastErrorText().c_str());

    if (IsOptionGiven("REPLACEWITHVARIABLE")) {
      const std::string value = GetOption("REPLACEWITHVARIABLE");
      // The first export keeps the default rich-text option, and its readable text is where the
      // option's value is searched.
      if (!pvl::engine::ContainsReadableText(m_firstExport, value))
        Error(this, kErrorReplaceVariableNotFound, value.c_str());
    }

    // Rich-text option 0 gives the exact items that the backup needs.
    processor.ExportOptions().SetRichtextOption(0);
    processor.ExportNote(static_cast<NOTEID>(noteId));
    m_secondExport = processor.GetDXL();

    const std::string documentTemplate = LoadHtmlResource(pvl::engine::kDocumentTemplate);
    std::string items;
    // Mode 0 takes the item elements unchanged, without paragraph trimming.
    ExtractItemElements(m_secondExport, items, 0);
    m_backupDxl = pvl::engine::BuildDocumentDxl(documentTemplate, items, replicaIdText, unidText, formName);
    m_backupItems = items;

    m_backupDxlPath =
        m_run.Add(CRunWorkFiles::Kind::kBackupDxl, m_run.PathOf(CRunWorkFiles::Kind::kBackupDxl, noteIdText));
    Log(this, kLogDetail, "DXL Work File is %s. Len of DXL Template=%d Length of mod. DXL=%d", m_backupDxlPath.c_str(),
        static_cast<int>(documentTemplate.size()), static_cast<int>(m_backupDxl.size()));

    std::string message;
    // The write's status becomes the method's result; 0 means the backup file was written.
    result = WriteTextFile(m_backupDxlPath, m_backupDxl, message, 0, false, false);
    if (result != 0) Error(this, kErrorDxlWorkFile, message.c_str());
    Log(this, kLogDetail, "Current document analyse: Finish. Backup DXL stored as '%s'.", m_backupDxlPath.c_str());
  }
  return result;
}

int CImportEngine::ExtractItemElements(const std::string& dxl, std::string& items, int paragraphMode) {
  Log(this, kLogDetail, "Extract item elements from DXL: Start");
  int answer = 0;
  items = pvl::engine::ItemElementsOf(dxl);

  // Paragraph mode cuts the items down around the REPLACEWITHVARIABLE value, as traced below.
  if (paragraphMode && !items.empty()) {
    const std::string value = GetOption("REPLACEWITHVARIABLE");
    const size_t valueAt = value.empty() ? std::string::npos : items.find(value);
    if (valueAt != std::string::npos) {
      // The last "<par def=" before the value gives mode 1; without one, the last "<par" start
      // gives mode 2.
      int paragraph = FindLastBefore(valueAt, items, "<par def=");
      int mode = 1;
      if (paragraph == 0) {
        paragraph = FindLastBefore(valueAt, items, "<par");
        mode = 2;
      }
      if (paragraph > 0) {
        // From the character before the paragraph start through the
        // character before the value.
        const size_t cutFrom = static_cast<size_t>(paragraph) - 1;
        // For "x<par def='1'>abc VAL tail</par>y" and the value "VAL": valueAt is 18, paragraph 1
        // and cutFrom 0, leaving "VAL tail</par>y"; the second erase removes " tail</par>",
        // leaving "VALy".
        items.erase(cutFrom, valueAt - cutFrom);
        const size_t again = items.find(value);
        if (again != std::string::npos) {
          const size_t valueEnd = again + value.size();
          const size_t close = items.find("</par>", valueEnd);
          // 6 is the length of "</par>", so the close tag is removed as well.
          if (close != std::string::npos) items.erase(valueEnd, close + 6 - valueEnd);
        }
        answer = mode;
      }
    }
  }

  // Empty items, from a DXL without items or a failed export, are reported as an error.
  if (items.empty()) Error(this, kErrorItemExtraction);
  Log(this, kLogDetail, "Extract item elements from DXL: Finish, Return code=%d", answer);
  return answer;
}

int CImportEngine::ExportCurrentItems(const std::string& noteIdText, std::string& items) {
  DXLProcessor processor;
  PrepareExport(processor, m_database, m_server);
  processor.ExportOptions().SetRichtextOption(0);
  // The note ID text is read as hexadecimal, so "1A2" gives 418.
  if (processor.ExportNote(static_cast<NOTEID>(std::strtoul(noteIdText.c_str(), nullptr, 16))) != 0) {
    Error(this, kErrorDocumentExport, processor.GetLastErrorText().c_str());
    // A failed export reports that nothing changed and leaves items as they were.
    return kResultNothingChanged;
  }
  items = pvl::engine::ItemElementsOf(processor.GetDXL());
  return 0;
}

int CImportEngine::FindLastBefore(size_t position, const std::string& text, const std::string& searched) {
  if (searched.empty()) return 0;
  int last = 0;
  // Matches are taken without overlap, and 0 is returned when none starts before position.
  for (size_t at = text.find(searched); at != std::string::npos && at < position;
       at = text.find(searched, at + searched.size()))
    last = static_cast<int>(at);
  return last;
}

void CImportEngine::RewriteParagraphDefinitions(std::string& dxl) {
  constexpr std::string_view kSectionTitle = "sectiontitle pardef='";
  // Each section title's paragraph definition names paragraphs written as empty "<par def='X'/>"
  // lines, and those lines are removed.
  for (size_t at = dxl.find(kSectionTitle); at != std::string::npos && at > 0;
       at = dxl.find(kSectionTitle, at + kSectionTitle.size() + 1)) {
    const size_t start = at + kSectionTitle.size();
    const size_t quote = dxl.find('\'', start + 1);
    if (quote == std::string::npos) break;
    const std::string definition = dxl.substr(start, quote - start);
    if (!definition.empty()) pvl::ReplaceAll(dxl, "<par def='" + definition + "'/>\n", "");
  }

  constexpr std::string_view kParagraphDefinition = "<pardef id='";
  const size_t at = dxl.find(kParagraphDefinition);
  // Only the first paragraph definition is used; its id is given to every paragraph written
  // without one.
  if (at == std::string::npos || at == 0) return;
  const size_t start = at + kParagraphDefinition.size();
  const size_t quote = dxl.find('\'', start + 1);
  if (quote == std::string::npos) return;
  const std::string id = dxl.substr(start, quote - start);
  if (id.empty()) return;
  pvl::ReplaceAll(dxl, "<par/>", "<par def='" + id + "'/>");
  // With id "1", "<par>" becomes "<par def='1'>" and "<par/>" becomes "<par def='1'/>".
  pvl::ReplaceAll(dxl, "<par>", "<par def='" + id + "'>");
}
