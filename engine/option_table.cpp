/*
 * Builds one static table of option rows, kept in the byte order of their names, and three lookups
 * over it. FindOption relies on that order to binary-search for an exact name. FindPassOption
 * scans the rows of one pass and matches numbered commands by prefix. FindOptionOrNumbered tries
 * the exact name first, then accepts a numbered command's name followed by digits. Each handler is
 * a captureless lambda converted to a function pointer that reaches into the engine's members,
 * which is why OptionRows is a friend.
 */
#include "engine/option_table.h"

#include <algorithm>
#include <cstdlib>

#include "engine/import_engine.h"

namespace pvl {

namespace {

using Engine = CImportEngine;
using Value = const std::string&;
using Entry = const OptionEntry&;
using enum OptionRepeat;
using enum OptionSecret;

// Requires strict ascending order. A repeated name fails the less-than test, so the check proves
// both sorting and uniqueness; for example, "BLUR" followed by "BLUR" returns false.
constexpr bool IsSortedByName(std::span<const OptionRow> rows) {
  // Starting at index 1 lets an empty table or a one-row table pass without any comparison.
  for (size_t i = 1; i < rows.size(); ++i)
    if (!(rows[i - 1].name < rows[i].name)) return false;
  return true;
}

}  // namespace

// A friend of CImportEngine: the handlers set the engine's settings.
std::span<const OptionRow> OptionRows() {
  // The array is built once and lives for the whole program, so the span returned below never
  // dangles. A row that sets only its name keeps kNoPass, kOnce and null handlers; a later step
  // reads such an option by its name.
  static constexpr OptionRow kOptionRows[] = {
      {.name = "ADDVARIABLE", .pass = kImagePass, .repeat = kNumbered,
       .run = [](Engine& e, Value v) { return e.AddVariable(v); }},
      {.name = "APPENDIPTC", .pass = kMetadataPass, .repeat = kNumbered,
       .run = [](Engine& e, Value v) { return e.SetIptc(v, 2); }},
      {.name = "ATTACHIMAGE"},
      {.name = "ATTACHIMPORTFILE", .itemName = OptionItemName::kWholeValue},
      {.name = "ATTACHIMPORTFILEASRESOURCE", .itemName = OptionItemName::kWholeValue},
      {.name = "ATTACHORIGINALFILE", .documentOnly = "AttachOriginalFile", .itemName = OptionItemName::kWholeValue},
      {.name = "ATTACHPREVIEWFILE", .documentOnly = "AttachPreviewFile", .itemName = OptionItemName::kSecondPiece},
      {.name = "ATTACHWEBGRABHTMLFILE", .documentOnly = "AttachWebGrabHTMLFile",
       .itemName = OptionItemName::kWholeValue},
      {.name = "AUTOORIENTATION", .pass = kImagePass,
       .apply = [](Engine& e, Entry) { e.m_autoOrientation = 1; },
       .run = [](Engine& e, Value v) { return e.AutoOrientation(v); }},
      {.name = "BLUR", .pass = kImagePass, .repeat = kNumbered,
       .run = [](Engine& e, Value v) { return e.Blur(v); }},
      {.name = "CANVASFORMATWITHCOLOR", .pass = kImagePass, .repeat = kNumbered,
       .run = [](Engine& e, Value v) { return e.CanvasFormatWithColor(v); }},
      {.name = "CLEAREXISTINGMETADATA", .pass = kMetadataPass,
       .run = [](Engine& e, Value) {
         // Removes the image's metadata and always reports the command as done.
         cRemoveMetadata(e.m_metadata.Get());
         return 0;
       }},
      {.name = "DELETESOURCEFILE"},
      {.name = "DISABLEERRORDIALOG"},
      {.name = "DISABLELOG"},
      {.name = "DXLIMPORTUSEREPLACE"},
      {.name = "EXTRACTEXIFTOFIELD", .pass = kMetadataPass, .documentOnly = "ExtractEXIFToField",
       .itemName = OptionItemName::kFirstPiece,
       .run = [](Engine& e, Value v) {
         // When there is no EXIF block, or AUTOORIENTATION set m_autoOrientation at parse time, no
         // extraction happens but 0 is still returned, so the pass counts the command as done and
         // reports nothing.
         return e.m_metadata.Exif() != nullptr && !e.m_autoOrientation ? e.ExtractExifToField(v) : 0;
       }},
      {.name = "EXTRACTIMAGEVARIABLESTOFIELD", .documentOnly = "ExtractImageVariablesToField",
       .itemName = OptionItemName::kFirstPiece},
      {.name = "EXTRACTIPTCTOFIELD", .pass = kMetadataPass, .documentOnly = "ExtractIPTCToField",
       .itemName = OptionItemName::kFirstPiece,
       .run = [](Engine& e, Value v) { return e.m_metadata.Iptc() != nullptr ? e.ExtractIptcToField(v) : 0; }},
      {.name = "FAVORPHOTOSHOP", .apply = [](Engine& e, Entry) { e.m_favorPhotoshop = 1; }},
      {.name = "FLIP", .pass = kImagePass, .repeat = kNumbered,
       .run = [](Engine& e, Value v) { return e.Flip(v); }},
      {.name = "FORCEIMPORTFILENAME"},
      {.name = "IMAGERESOURCEFILENAME"},
      {.name = "IMAGERESOURCEX"},
      {.name = "IMAGERESOURCEY"},
      {.name = "IMPERSONATEAS"},
      {.name = "INSERTIPTC", .pass = kMetadataPass, .repeat = kNumbered,
       .run = [](Engine& e, Value v) { return e.SetIptc(v, 1); }},
      {.name = "LEAVEDXLBACKUP"},
      {.name = "LEAVEDXLIMPORT"},
      {.name = "LEAVEHTMLTEMPLATEHTMLFILE"},
      {.name = "LEAVEIMPORTFILE"},
      {.name = "LOADTIFFFRAME"},
      {.name = "LOADTIFFPAGE"},
      {.name = "NOCLIPRECTONHTMLTEMPLATE"},
      {.name = "OUTPUTSIZE", .apply = [](Engine& e, Entry) { e.m_outputSizeGiven = 1; }},
      {.name = "OVERLAYIMAGE", .pass = kImagePass, .repeat = kNumbered,
       .run = [](Engine& e, Value v) { return e.OverlayImage(v); }},
      {.name = "OVERLAYTEXT", .pass = kImagePass, .repeat = kNumbered,
       .run = [](Engine& e, Value v) { return e.OverlayText(v); }},
      {.name = "PHOTOFRAME", .pass = kImagePass, .repeat = kNumbered,
       .run = [](Engine& e, Value v) { return e.ProcessPhotoFrame(v); }},
      {.name = "PROCESSIMAGE"},
      {.name = "PROCESSTIMEFIELD", .documentOnly = "ProcessTimeField", .itemName = OptionItemName::kWholeValue},
      {.name = "REFLECTION", .pass = kImagePass, .repeat = kNumbered,
       .run = [](Engine& e, Value v) { return e.Reflection(v); }},
      {.name = "REPLACEEXIF", .pass = kMetadataPass, .repeat = kNumbered,
       .run = [](Engine& e, Value v) { return e.ReplaceExif(v, 0); }},
      {.name = "REPLACEIPTC", .pass = kMetadataPass, .repeat = kNumbered,
       .run = [](Engine& e, Value v) { return e.SetIptc(v, 0); }},
      {.name = "REPLACEWITHVARIABLE", .documentOnly = "ReplaceWithVariable",
       .apply = [](Engine& e, Entry) { e.m_replaceWithVariableGiven = 1; }},
      {.name = "RESIZE", .pass = kImagePass, .yieldsToResizeMetric = true,
       .run = [](Engine& e, Value v) { return e.Resize(v); }},
      {.name = "RESIZEMETRIC", .pass = kImagePass,
       .apply = [](Engine& e, Entry) { e.TakeSizeFromResizeMetric(); },
       .run = [](Engine& e, Value v) { return e.ResizeMetric(v); }},
      {.name = "ROTATE", .pass = kRotationPass, .repeat = kSummed,
       .run = [](Engine& e, Value v) { return e.Rotate(v); }},
      {.name = "SETDPI", .yieldsToResizeMetric = true,
       .apply = [](Engine& e, Entry x) { e.m_dpi = std::atoi(x.pieces[1].c_str()); }},
      {.name = "SETGHOSTSCRIPTPARAMETERS", .apply = [](Engine& e, Entry x) { e.m_ghostscriptParameters = x.value; }},
      {.name = "SETGHOSTSCRIPTPROCESSOR", .apply = [](Engine& e, Entry x) { e.m_ghostscriptProgram = x.value; }},
      {.name = "SETLOGFILENAME", .apply = [](Engine& e, Entry x) { e.OpenLogFileOption(x.value); }},
      {.name = "SETLOGLEVEL", .apply = [](Engine& e, Entry x) { e.m_logLevel = std::atoi(x.pieces[1].c_str()); }},
      {.name = "SETRESIZEMETHOD"},
      {.name = "SETRESIZENOENLARGEMENT"},
      {.name = "SETWEBGRABBROWSERSIZE"},
      {.name = "SETWEBGRABCLIPRECT"},
      {.name = "SETWEBGRABCOOKIE", .secret = kAfterFirstPiece},
      {.name = "SETWEBGRABDELAY"},
      {.name = "SETWEBGRABENABLEACTIVEX"},
      {.name = "SETWEBGRABENABLEJAVA"},
      {.name = "SETWEBGRABENABLESCRIPT"},
      {.name = "SETWEBGRABLOGONUSER", .secret = kSecondPiece},
      {.name = "SETWEBGRABPOSTDATA"},
      {.name = "SETWEBGRABTIMEOUT"},
      {.name = "SETWEBGRABZOOM"},
      {.name = "SHARPEN", .pass = kImagePass, .repeat = kNumbered,
       .run = [](Engine& e, Value v) { return e.Sharpen(v); }},
      {.name = "SKIPLEADINGNUMBERSINFILENAME"},
      {.name = "STRICTIMAGEVERIFICATION"},
      {.name = "USEHTMLTEMPLATE", .apply = [](Engine& e, Entry x) { e.m_htmlTemplateName = x.value; }},
      {.name = "USEIMAGERESOURCEDATABASE", .documentOnly = "UseImageResourceDatabase"},
      {.name = "WORKINGPATH", .apply = [](Engine& e, Entry x) { e.m_run.SetWorkFolder(x.value); }},
      {.name = "WRITETEXT", .pass = kImagePass, .repeat = kNumbered,
       .run = [](Engine& e, Value v) { return e.OverlayText(v); }},
  };
  // An unsorted or duplicated name stops the build here instead of silently breaking FindOption's
  // binary search.
  static_assert(IsSortedByName(kOptionRows), "the rows stand in the byte order of their names, each once");
  return kOptionRows;
}

const OptionRow* FindOption(std::string_view upperName) {
  const std::span<const OptionRow> rows = OptionRows();
  // The heterogeneous comparator compares a row's name with the string_view in the same byte order
  // IsSortedByName checks. It yields the first row whose name is not less than the one sought.
  auto it = std::lower_bound(rows.begin(), rows.end(), upperName,
                             [](const OptionRow& row, std::string_view name) { return row.name < name; });
  // Only an exact match counts. "FLIP000" sorts just after "FLIP", so lower_bound lands on the
  // next row, "FORCEIMPORTFILENAME", which differs, and the result is null.
  return it != rows.end() && it->name == upperName ? &*it : nullptr;
}

const OptionRow* FindPassOption(int pass, std::string_view name) {
  // A numbered command carries a number after its name, so those match by
  // the beginning; no command's name begins another's in the same pass.
  for (const OptionRow& row : OptionRows()) {
    // The scan is linear over the whole table. Rows of other passes, including every kNoPass row,
    // are skipped.
    if (row.pass != pass) continue;
    // A numbered row matches its bare name and any name that begins with it, whatever follows;
    // every other row needs an exact, case-sensitive match. In pass 1, for example, "SHARPEN003"
    // returns the SHARPEN row. The first match in byte order wins.
    if (row.repeat == OptionRepeat::kNumbered ? name.starts_with(row.name) : name == row.name) return &row;
  }
  // Null when the name runs nothing in this pass.
  return nullptr;
}

const OptionRow* FindOptionOrNumbered(std::string_view upperName) {
  // The exact lookup comes first, so a plain name such as "BLUR" resolves through the binary
  // search without the scan below.
  if (const OptionRow* row = FindOption(upperName)) return row;
  for (const OptionRow& row : OptionRows()) {
    // Only numbered rows can own a suffixed name. A non-numbered row that happens to be a prefix,
    // such as RESIZE for "RESIZEMETRIC7", is skipped.
    if (row.repeat != OptionRepeat::kNumbered || !upperName.starts_with(row.name)) continue;
    // The suffix after the command's name. For "BLUR12" it is "12"; for "BLUR" alone the exact
    // lookup has already answered.
    const std::string_view number = upperName.substr(row.name.size());
    // The suffix must be non-empty and all ASCII digits, so "BLUR12" returns BLUR, while "BLURX"
    // and "BLUR-1" fall through and end as null.
    if (!number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return &row;
  }
  // Null for a name that is neither a known option nor a digit-suffixed numbered command.
  return nullptr;
}

}  // namespace pvl
