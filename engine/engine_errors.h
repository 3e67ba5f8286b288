// The engine's error numbers: each line of the list names one error, gives
// its number and the printf text it is logged and stored with. A caller
// reports an error by its name and the values its text asks for:
//
//   Error(this, kErrorInputFileNotFound, sourcePath.c_str());
//
// and the values are checked against the text when the call is compiled.
//
// A number can carry several texts. Callers read the number (the last error,
// a run's result), users read the text, and both are kept exactly as they
// have always been emitted; so where one number was written with different
// texts (3001, 3010, 3050, 3060, 3070, 4140), each text is an entry of its
// own under that number, named after the case it reports.
//
// The numbers of the DXL processor (9001 ...) are its own, named in
// notes/dxl/dxl_processor.h; those of the imaging kit in
// platform/imaging/kit_error.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// X(name, number, text)
#define PVL_ENGINE_ERRORS(X)                                                                                       \
  /* Image checks before the picture is loaded. */                                                                 \
  X(kErrorNotAnImage, 2002,                                                                                        \
    "Strict Image Verification is active and the specified input file '%s' is NOT a valid image file! No image "   \
    "has been imported.")                                                                                          \
  /* The current document and the work files of a run on it. */                                                    \
  X(kErrorReplaceVariableNotFound, 3000,                                                                           \
    "Couldn't find the variable '%s' (specified by the ReplaceWithVariable Import Option) in the richtext field. " \
    "No replace will be done.")                                                                                    \
  X(kErrorDxlWorkFile, 3001, "Error writing DXL Work File: %s")                                                    \
  X(kErrorBase64WorkFile, 3001, "Error writing DXL Work File: %s: %s") /* the path and the cause */                \
  X(kErrorDocumentExport, 3002, "Current document analyse: Error during DXL export. Message is '%s'")              \
  X(kErrorProcessImageOnDocument, 3003,                                                                            \
    "The option PROCESSIMAGE ('%s') is not taken by an import into a document. Nothing has been changed.")         \
  X(kErrorNoFieldName, 3004, "No field name is given for the image. Nothing has been changed.")                    \
  X(kErrorManagedFieldName, 3004,                                                                                  \
    "The field name '%s' names an item kept by the import itself (the attachments or the run's log). Nothing "     \
    "has been changed.")                                                                                           \
  X(kErrorControlInFieldName, 3004,                                                                                \
    "The field name holds a control character (such as a tab or a line end), which no item name can hold. "        \
    "Nothing has been changed.")                                                                                   \
  X(kErrorOptionNoItemName, 3004, "The option %s names no item. Nothing has been changed.")                       \
  X(kErrorOptionControlInItemName, 3004,                                                                           \
    "The option %s names an item holding a control character (such as a tab or a line end), which no item name "  \
    "can hold. Nothing has been changed.")                                                                         \
  X(kErrorOptionManagedItemName, 3004,                                                                             \
    "The option %s names the item '%s', which the import keeps itself (the attachments or the run's log). "       \
    "Nothing has been changed.")                                                                                   \
  X(kErrorNoResourceName, 3005, "No name is given for the image resource. Nothing has been changed.")             \
  /* Sources that become a JPEG first: PDF, EPS and PostScript, web pages. */                                      \
  X(kErrorPreparedFileNotWritten, 3010, "%s") /* the system's message */                                           \
  X(kErrorGhostscriptUnsafeParameter, 3010,                                                                        \
    "The Ghostscript parameter '%s' would lift Ghostscript's safe mode (-dSAFER) and is refused. No conversion "   \
    "has been made.")                                                                                              \
  X(kErrorGhostscriptNotStarted, 3010, "The Ghostscript processor '%s' could not be started: %s")                  \
  X(kErrorGhostscriptFailed, 3010, "Ghostscript could not convert '%s' (exit code %u).")                           \
  X(kErrorGhostscriptNoPage, 3010, "Ghostscript made no picture of '%s': the file has no page to render.")         \
  X(kErrorWebGrab, 3020, "Error during import of web site. Message is '%s'")                                       \
  /* The passes of option commands, the import file, the run's end. */                                             \
  X(kErrorImageCommand, 3030,                                                                                      \
    "Process Import Option Commands: Error duringprocessing of Import Option Command '%s'. Return code=%d")        \
  X(kErrorRotateCommand, 3031,                                                                                     \
    "Process Import Option Commands: Error during processing of Import Option Command '%s'. Return code=%d")       \
  X(kErrorSaveImage, 3032, "ERROR!!! SaveImage of %s failed rc=%ld\n") /* rc: kResultSaveFailed */                 \
  X(kErrorSaveImageCause, 3032, "ERROR!!! SaveImage of %s failed rc=%ld: %s\n") /* and the system's reason */     \
  X(kErrorMetadataCommand, 3033,                                                                                   \
    "Process Import Option Commands: Error during processing of Import Option Command '%s'. Return code=%d")       \
  X(kErrorImportFailed, 3034,                                                                                      \
    "The import of image '%s' was NOT successful. Original data will be restored. Please check the log field for " \
    "details!")                                                                                                    \
  X(kErrorInputFileNotFound, 3035, "The specified input file '%s' was not found! No image has been imported.")     \
  X(kErrorSourceUnreadable, 3036,                                                                                  \
    "The input file '%s' could not be read as an image (%s). No image has been imported.") /* the kit's text */    \
  X(kErrorRollbackFailed, 3040,                                                                                    \
    "Rollback - reimport of orginal DXL: Failure to reimport. The complete backup DXL file is stored as '%s'")     \
  /* Option commands. */                                                                                           \
  X(kErrorOverlayTextRange, 3050, "Error during OverlayText Import Option Command: size %s or opacity out of range") \
  X(kErrorOverlayText, 3050, "Error during OverlayText Import Option Command")                                     \
  X(kErrorOverlayImageRectangle, 3060,                                                                             \
    "Error during OverlayImage Import Option Command: rectangle %s x %s out of range")                             \
  X(kErrorOverlayImageSize, 3060, "Error during OverlayImage Import Option Command: size %s x %s out of range")    \
  X(kErrorOverlayImageOpacity, 3060, "Error during OverlayImage Import Option Command: opacity %s out of range")   \
  X(kErrorOverlayImage, 3060, "Error during OverlayImage Import Option Command")                                   \
  X(kErrorPreviewSize, 3070, "Error during CreatePreview Import Option Command: size %s x %s out of range")        \
  X(kErrorPreviewImaging, 3070, "Error during CreatePreview Import Option Command: %s") /* the kit's text */       \
  X(kErrorPreview, 3070, "Error during CreatePreview Import Option Command")                                       \
  X(kErrorPhotoFrame, 3080, "Error during PhotoFrame Import Option Command")                                       \
  /* The document: DXL import, item extraction, metadata tags, templates, resources. */                            \
  X(kErrorReimport, 3090, "Error during reimport of document via DXLProcessor. Message is '%s'")                   \
  X(kErrorItemExtraction, 3100, "Error during extraction of item elements in DXL")                                 \
  /* The metadata tags: mode and kind words ("Replace", "EXIF" ...), kind, tag. */                                 \
  X(kErrorMetadataTagConnections, 3110, "%s%s: The %s-tag '%s' has not specified proper metadata connections.")    \
  X(kErrorMetadataTagValue, 3111,                                                                                  \
    "%s%s: An error occurred when setting the value for the %s-tag '%s'. Is the value '%s' of correct type and "   \
    "length ?")                                                                                                    \
  X(kErrorMetadataTagUnsupported, 3112, "%s%s: The specified %s-tag '%s' is not supported")                        \
  X(kErrorTemplateFolderNotFound, 3120,                                                                            \
    "Error during preprocessing of HTML Templates:    The registry value for the key HTMLTemplatePath -or- the "   \
    "HTML Templates subdirectory, was not found")                                                                  \
  X(kErrorTemplateFileNotFound, 3121,                                                                              \
    "Error during preprocessing of HTML Templates: The HTML Template \"%s\" is specified, but the full HTML "      \
    "Templatefile \"%s\" is not found.")                                                                           \
  X(kErrorTemplateFileUnreadable, 3122,                                                                            \
    "Error during preprocessing of HTML Templates: Could not read the HTML Templatefile \"%s\"")                   \
  X(kErrorImageResourceNotStored, 3130, "The image resource '%s' could not be stored%s.")                          \
  X(kErrorFileNotAttached, 3131, "The file '%s' could not be attached to the field '%s'.")                        \
  /* The boundary of an export: what ended a call that gave no reason of its own. */                              \
  X(kErrorUnexpectedException, 3140, "%s was ended by an unexpected exception: %s")                               \
  X(kErrorCallFailed, 3141, "%s failed with result %d.")                                                           \
  /* The file-operation exports: stored as the last error, not logged. */                                          \
  X(kErrorRotation, 4100, "An error occurred during rotation. Is it a valid image file?")                          \
  X(kErrorRotationCause, 4100, "An error occurred during rotation: %s") /* the turn's message */                   \
  X(kErrorNoExifOrientation, 4101,                                                                                 \
    "An error occurred during EXIF-rotation. The image does not contain detectable EXIF orientation")              \
  X(kErrorCopy, 4110, "%s") /* the system's message */                                                             \
  X(kErrorMove, 4120, "%s") /* the system's message */                                                             \
  X(kErrorSetExifOrientation, 4130,                                                                                \
    "An error occurred during setting the EXIF orientation. Is it a valid image file?")                            \
  X(kErrorConversionSource, 4140, "An error occurred during conversion. The file '%s' could not be read as an image.") \
  X(kErrorConversionLibrary, 4140,                                                                                 \
    "An error occurred during conversion. The file '%s' could not be read as an image: %s") /* what is missing */  \
  X(kErrorConversionFormat, 4140,                                                                                  \
    "An error occurred during conversion. The format %d of the target '%s' is not known.")                         \
  X(kErrorConversionTarget, 4140, "An error occurred during conversion. The target '%s' could not be written.") \
  X(kErrorConversionTargetCause, 4140,                                                                             \
    "An error occurred during conversion. The target '%s' could not be written: %s") /* the system's reason */    \
  X(kErrorSetExifOrientationCause, 4130, "An error occurred during setting the EXIF orientation: %s") /* why */

// One entry of the list.
struct EngineError {
  int32_t number;
  const char* text;
};

#define PVL_ENGINE_ERROR_CONSTANT(name, number, text) inline constexpr EngineError name{number, text};
PVL_ENGINE_ERRORS(PVL_ENGINE_ERROR_CONSTANT)
#undef PVL_ENGINE_ERROR_CONSTANT

// What a run or call answers besides 0, the imaging kit's codes and a few
// numbers of the list (kErrorNotAnImage, kErrorInputFileNotFound,
// kErrorImageResourceNotStored and the preparation's 3010 or 3020). The cause
// of each is logged under a number of the list.
//
// ImportImageAsResource could not render its picture; something other than
// a Notes status escaped a call on a document.
inline constexpr int32_t kResultFailed = 999;
// The processed picture could not be saved.
inline constexpr int32_t kResultSaveFailed = 1001;
// The call was refused, or a work file could not be written.
inline constexpr int32_t kResultNothingChanged = 2001;
// The HTML template could not be rendered.
inline constexpr int32_t kResultTemplateFailed = 2003;

// The last error a turn starts from: stored with no text, it reads "OK".
inline constexpr int32_t kLastErrorCleared = 999;

// The text of an entry with its values filled in (unchecked here: the
// callers take the entry as an EngineErrorFormat).
std::string FormatEngineText(const char* format, ...);

namespace engine_errors_detail {

enum class Slot { kText, kInt, kUnsigned, kLong, kNone };

template <typename T>
consteval Slot SlotOf() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) return Slot::kText;
  if constexpr (std::is_same_v<U, int>) return Slot::kInt;
  if constexpr (std::is_same_v<U, unsigned>) return Slot::kUnsigned;
  if constexpr (std::is_same_v<U, long>) return Slot::kLong;
  return Slot::kNone;
}

// True when the text's conversions (%s, %d, %u, %ld, with flags and widths)
// take exactly the slots given, in order; "%%" takes none.
consteval bool TextTakes(const char* text, const Slot* slots, size_t count) {
  size_t next = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '.' || (*p >= '0' && *p <= '9')) ++p;
    Slot wanted = Slot::kNone;
    if (*p == 'l') {
      ++p;
      if (*p == 'd') wanted = Slot::kLong;
    } else if (*p == 's') {
      wanted = Slot::kText;
    } else if (*p == 'd') {
      wanted = Slot::kInt;
    } else if (*p == 'u') {
      wanted = Slot::kUnsigned;
    }
    if (wanted == Slot::kNone || next == count || slots[next] != wanted) return false;
    ++next;
  }
  return next == count;
}

template <typename... Args>
consteval bool EntryTakes(const EngineError& error) {
  const Slot slots[] = {SlotOf<Args>()..., Slot::kNone};
  return TextTakes(error.text, slots, sizeof...(Args));
}

// Not constexpr: reached only when the values do not fit, which stops the
// compilation at the call.
void TheValuesDoNotFitTheErrorText();

}  // namespace engine_errors_detail

// An entry of the list, accepted where it is given only with values of the
// types its text asks for, in its order.
template <typename... Args>
class EngineErrorFormat {
 public:
  consteval EngineErrorFormat(const EngineError& error) : error_(error) {  // implicit: a call gives the entry itself
    if (!engine_errors_detail::EntryTakes<Args...>(error)) engine_errors_detail::TheValuesDoNotFitTheErrorText();
  }
  int32_t number() const { return error_.number; }
  const char* text() const { return error_.text; }

 private:
  EngineError error_;
};
