// CImportEngine: the object that carries one run of the engine library - one
// import into a document, or one processing of an image file. It is an image
// object (the option commands work on the image it holds) and around that
// image keeps the run's options, variables, metadata state, work-file names,
// document identity, the snapshot component and the run's log.
//
// Every exported function builds one on its own stack and destroys it before
// it returns; no engine outlives its call or is shared between threads.
//
// The methods are defined in several files by topic:
//   import_engine.cpp      construction, logging, error reporting, last error
//   option_parser.cpp      the option text: parse, read and set options
//   option_table.cpp       one row per option name: its pass, repeat rule,
//                          setting and command
//   variables.cpp          variables and their substitution
//   import_pipeline.cpp    RunImport: the import file's steps and name, the
//                          option passes
//   input_preparation.cpp  PrepareInputFile and the web grab
//   html_templates.cpp     HTML templates
//   geometry_commands.cpp  resize, rotate, flip, blur, sharpen, canvas, ADDVARIABLE
//   overlay_commands.cpp   text, image, reflection, frame and preview commands
//   metadata_commands.cpp  EXIF and IPTC commands and the metadata field lines
//   save_image_as.cpp      SaveImageAs: the image written in a format
//   document_analysis.cpp  the current document's exports and backup DXL
//   dxl_embedding.cpp      DXL templates, Base64, DXL import and rollback
//   attach_file.cpp        files attached to a rich-text item of the document
//   target_file_name.cpp   target names of the file-operation exports
// The error numbers, their names and texts are the list in engine_errors.h.
// The run's work files - their names, the LEAVE... options, their removal -
// are owned by run_work_files.h; the metadata session and its handles by
// engine_metadata.h.
// The option grammar that needs no engine is option_language.h. The string
// helpers the engine uses (trim, split, join, replace, ASCII case) are in
// common/text_helpers.h, the path helpers in common/path_helpers.h (split,
// repair, temp folder) and platform/win/path.h (join, folder and name of a
// path), the file search in platform/win/search_path.h and the whole-file
// reads and writes and the quiet removal in common/file_helpers.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_file.h"
#include "engine/engine_errors.h"
#include "engine/html_snap_dispatch.h"
#include "engine/engine_metadata.h"
#include "engine/metadata_tag_table.h"
#include "engine/option_language.h"
#include "engine/option_table.h"
#include "engine/run_work_files.h"
#include "engine/string_hash_map.h"
#include "image/image_object.h"
#include "platform/metadata/metadata_library.h"

class CImportEngine : public CImageObject {
  // The option rows' handlers set the settings and run the commands.
  friend std::span<const pvl::OptionRow> pvl::OptionRows();

 public:
  using VariableMap = pvl::CStringHashMap<std::string>;
  using TagMap = std::map<std::string, const MetadataTagRow*>;

  CImportEngine();
  ~CImportEngine() override;

  // ---- option language ----------------------------------------------------
  // Parses the option text into the option map and order and applies the
  // settings among them; for runs on a document (a database set and no
  // PROCESSIMAGE) then analyses the current document. 0, or 1 when the
  // backup DXL cannot be written.
  int ParseImportOptions(int32_t noteId, const std::string& noteIdText, const std::string& unidText,
                         const std::string& options, const std::string& replicaIdText,
                         const std::string& formName, std::span<const pvl::AddedOptionEntry> ownEntries = {});
  // The first half of ParseImportOptions: the option map, order and
  // settings, without looking at any document. ownEntries follow the
  // caller's text as if written at its end, their values taken as they are.
  void ParseOptionText(const std::string& options, std::span<const pvl::AddedOptionEntry> ownEntries = {});
  // The value (empty when absent); -1 when it is empty, else its length.
  int GetOption(const std::string& name, std::string& value) const;
  std::string GetOption(const std::string& name) const;
  // A given option is present with a non-empty value.
  bool IsOptionGiven(const std::string& name) const;
  // Stores a derived key; the option order is not touched.
  void SetOptionValue(const std::string& name, const std::string& value);

  // ---- logging and errors ---------------------------------------------------
  // One log line, printf-style; dropped above the engine's log level.
  static void Log(CImportEngine* engine, int level, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // Reports an error of engine_errors.h once, its text filled with the
  // values: logged as "ERROR <number>: <text>" at level 0 (shown in an error
  // box unless DISABLEERRORDIALOG or the kit type says otherwise) and stored
  // as the last error.
  template <typename... Args>
  static void Error(CImportEngine* engine, EngineErrorFormat<std::type_identity_t<Args>...> error, Args... args) {
    ReportError(engine, error.number(), FormatEngineText(error.text(), args...));
  }
  // The same for a number that is not the engine's own (a Notes status).
  static void Error(CImportEngine* engine, int32_t number, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  static void ReportError(CImportEngine* engine, int32_t number, const std::string& message);
  // The lines for the document's log item; false when there are none.
  bool GetLogLines(std::vector<std::string>& lines) const;

  // ---- set by the exported functions ---------------------------------------
  void SetInstanceHandle(void* module) { m_moduleHandle = module; }
  void SetKitType(int kitType) { m_notesKitType = kitType; }
  void SetDatabase(const std::string& server, const std::string& database);
  void SetBuildText(const std::string& text) { m_buildText = text; }

  // ---- results of a run --------------------------------------------------
  std::string GetImportFilePath() const { return m_importFilePath; }
  std::string GetOriginalFilePath() const { return m_originalFilePath; }
  // The source as it was found (through the search path); a web address
  // as given.
  std::string GetLocatedSourcePath() const { return m_locatedSourcePath; }
  std::string GetWebGrabHtmlPath() const { return m_webGrabHtmlPath; }
  std::string GetPreviewFilePath() const { return m_previewFilePath; }
  std::string GetPreviewFieldName() const { return m_previewFieldName; }
  std::string GetPreviewFileName() const { return m_previewFileName; }
  int32_t GetImportWidth() const { return m_importWidth; }
  int32_t GetImportHeight() const { return m_importHeight; }
  // "JPG" or "GIF": the name of the import format, upper-cased.
  std::string GetImportTypeName() const;

  // ---- state readers (for the exported functions and tests) --------------
  const std::vector<std::string>& GetOptionOrder() const { return m_optionOrder; }
  const std::map<std::string, std::string>& GetOptionMap() const { return m_options; }
  int GetRepeatCount(const std::string& name) const;
  int GetLogLevel() const { return m_logLevel; }
  int32_t GetDpi() const { return m_dpi; }
  // Where the run writes its work files (its private folder once open).
  const std::string& GetWorkFolder() const { return m_run.GetFolder(); }
  const std::string& GetLogFileName() const { return m_logFileName; }
  bool IsLogFileOpen() const { return m_logFileOpen != 0; }
  const CLogFile& GetLogFile() const { return m_logFile; }
  bool IsMetadataNeeded() const { return m_metadataNeeded != 0; }
  bool IsAutoOrientation() const { return m_autoOrientation != 0; }
  bool IsFavorPhotoshop() const { return m_favorPhotoshop != 0; }
  bool IsReplaceWithVariableGiven() const { return m_replaceWithVariableGiven != 0; }
  bool IsOutputSizeGiven() const { return m_outputSizeGiven != 0; }
  const std::string& GetGhostscriptProgram() const { return m_ghostscriptProgram; }
  const std::string& GetGhostscriptParameters() const { return m_ghostscriptParameters; }
  const std::string& GetHtmlTemplateName() const { return m_htmlTemplateName; }
  const std::string& GetRawOptions() const { return m_rawOptions; }
  const VariableMap& GetVariables() const { return m_variables; }
  const std::vector<std::string>& GetExifLines() const { return m_exifLines; }
  const std::vector<std::string>& GetIptcLines() const { return m_iptcLines; }
  const TagMap& GetExifTagsByDisplayName() const { return m_exifByDisplayName; }
  const TagMap& GetIptcTagsByDisplayName() const { return m_iptcByDisplayName; }
  bool HasSnapshotComponent() const { return m_snapshot.IsAttached(); }

  // ---- variables --------------------------------------------------------------
  // Where substituted values end up decides how they are written: into XML
  // (the DXL) and HTML they are escaped; into a file name, a value is made a
  // valid, portable name (no separators, no "..", none of the characters
  // other systems refuse), so the name stays in its folder. Only the
  // variables that name the source's own folder keep their text: it names a
  // place that exists.
  enum class VariableContext { kText, kFileName, kXml, kHtml };

  // The substitution driver for HTML templates and target file names: every
  // variable of the text is replaced by its value, unknown ones removed; a
  // value put in is never searched for variables again.
  void ReplaceVariables(std::string& text, int metadataOnly, int onlyWithVariables,
                        const std::string& filePath, VariableContext context = VariableContext::kText);
  // The image and name variables of one prefix ("ORIGINAL_", "IMPORT_").
  void ReplaceImageVariables(const std::string& prefix, std::string& text, const std::string& filePath,
                             int32_t width, int32_t height, int32_t bitsPerPixel, int32_t formatCode,
                             int32_t xResolution, int32_t yResolution, int32_t resolutionUnit,
                             VariableContext context = VariableContext::kText);
  int SetOriginalImageStamps(const std::string& filePath, int metadataOnly);
  void ReplaceExifVariables(std::string& text, VariableContext context = VariableContext::kText) const;
  void ReplaceIptcVariables(std::string& text, VariableContext context = VariableContext::kText) const;
  void ReplaceUserVariables(std::string& text, VariableContext context = VariableContext::kText) const;
  // A value as it is written into a text of that context.
  // `variable` is the "$(NAME)" text the value replaces (empty: unknown).
  static std::string EscapeVariableValue(const std::string& value, VariableContext context, bool fromMetadata,
                                         std::string_view variable = {});
  void RemoveUnresolvedMetadataVariables(std::string& text) const;
  int ExtractIptcToField(const std::string& value);
  static std::string GetFormatName(int32_t code);

  // ---- the pipeline -----------------------------------------------------------
  // From a source to the saved import file (and, on a document, its
  // embedding). 0, 2002, 2003, 3035, 1001, a kit error code or the DXL
  // import's result.
  int RunImport(const std::string& sourcePath, const std::string& fieldName, int32_t noteId,
                const std::string& noteIdText, const std::string& unidText,
                const std::string& replicaIdText, const std::string& formName);
  // The two halves of RunImport. The first does all the image work and
  // never touches the document: 0, 1001 after a failed save, or the result
  // that ended the run (3035, 2002, a kit code, 2003); `embed` says whether
  // the second half follows. The second embeds the import file when
  // `result` is 0 and reports a failure, rolling the document back when it
  // was changed; it answers the run's result.
  int MakeImportFile(const std::string& sourcePath, bool& embed);
  int FinishImport(int result, const std::string& sourcePath, const std::string& fieldName,
                   const std::string& noteIdText, const std::string& unidText, const std::string& replicaIdText,
                   const std::string& formName, bool documentChanged);

  // ---- the run's private work folder (runs on a document) ----------------
  // Makes a fresh folder inside the work folder and has every work file of
  // the run written there: 0, or 1 with error 3001 when it cannot be made.
  // The run's work files own it: when the engine goes, the files the run
  // was asked to keep move out into the work folder, the rest go with it.
  int OpenRunFolder();

  // ---- steps provided by other parts of the engine --------------------------
  // Current-document analysis and the backup DXL: 0, or 1 when the backup
  // file cannot be written.
  int AnalyseCurrentDocument(int32_t noteId, const std::string& noteIdText,
                             const std::string& unidText, const std::string& replicaIdText,
                             const std::string& formName);
  // Builds the import DXL from the templates and imports it (pipeline step
  // 20); the DXL import's result.
  int EmbedImportFile(const std::string& fieldName, const std::string& noteIdText,
                      const std::string& unidText, const std::string& replicaIdText,
                      const std::string& formName);
  void RollbackDocument(const std::string& unidText, const std::string& replicaIdText,
                        const std::string& formName);
  // The item elements of an exported DXL, from the first "<item name=" to the
  // end of the last "</item>"; paragraph mode (which no caller uses) also cuts
  // the paragraph around the REPLACEWITHVARIABLE text and answers 1 or 2.
  int ExtractItemElements(const std::string& dxl, std::string& items, int paragraphMode);
  // Where the last occurrence of `searched` that begins before `position`
  // starts; 0 when there is none.
  static int FindLastBefore(size_t position, const std::string& text, const std::string& searched);
  void RewriteParagraphDefinitions(std::string& dxl);
  // A DXL template carried by the library; empty when it is not there.
  std::string LoadHtmlResource(int number);
  // 0, or 1 with error 3001 when the Base64 file cannot be written.
  int EncodeImageAsBase64();
  // The DXL processor's import result, 0 success.
  int ImportDxlText(const std::string& text);
  int ImportDxlFile(const std::string& path);
  const std::string& GetFirstExport() const { return m_firstExport; }
  const std::string& GetSecondExport() const { return m_secondExport; }
  const std::string& GetBackupDxl() const { return m_backupDxl; }
  const std::string& GetBackupDxlPath() const { return m_backupDxlPath; }
  // The prepared JPEG of a web, PDF, EPS or PostScript source; empty when the
  // source needs no preparation or it failed (then GetPreparationError()
  // gives the error reported: 3010 or 3020).
  std::string PrepareInputFile(const std::string& path);
  int32_t GetPreparationError() const { return m_preparationError; }
  // Renders the address with the snapshot component and saves the picture
  // (at fixedOutputPath, or named after the page title in the work folder);
  // its path, or empty when the page could not be snapped (error 3020).
  std::string WebGrab(const std::string& address, const std::string& fixedOutputPath);
  int ProcessHtmlTemplate();
  void CreatePreview(const std::string& value, const std::string& extension);

  // Option commands: 0 done, above 0 failed (reported by the pipeline),
  // below 0 not done and not reported.
  int Resize(const std::string& value);
  // The size and method the RESIZE value makes Resize resample an image of
  // width x height to, when that is a reduction the loader can do while it
  // decodes (the image read at that size then takes the same course through
  // Resize); nothing otherwise.
  struct LoadResize {
    uint32_t width = 0, height = 0;
    int32_t method = 0;
  };
  std::optional<LoadResize> PlanLoadResize(const std::string& value, uint32_t width, uint32_t height) const;
  // The same for the source file, when RESIZE is the first image command
  // and the file a colour JPEG.
  std::optional<LoadResize> PlanSourceLoadResize(const std::string& path, uint32_t& width, uint32_t& height) const;
  int ResizeMetric(const std::string& value);
  int AutoOrientation(const std::string& value);
  int Blur(const std::string& value);
  int Flip(const std::string& value);
  int Sharpen(const std::string& value);
  int OverlayText(const std::string& value);
  int OverlayImage(const std::string& value);
  int ProcessPhotoFrame(const std::string& value);
  int CanvasFormatWithColor(const std::string& value);
  int Reflection(const std::string& value);
  int AddVariable(const std::string& value);
  int Rotate(const std::string& value);
  int ReplaceExif(const std::string& value, int mode);
  int SetIptc(const std::string& value, int mode);
  int ExtractExifToField(const std::string& value);

  // ---- metadata tags and field lines (metadata_commands.cpp) --------------
  // Sets one tag of the run's EXIF (kind 0) or IPTC (kind 1) handle; mode 0
  // replaces, 1 inserts before and 2 appends to the current value. Reports
  // its own errors.
  void SetMetadataTag(int kind, const std::string& tag, const std::string& value, int mode);
  // The lines for the document's fields and the option value that names the
  // field; true (1) when the engine has such lines.
  bool GetExifFieldLines(std::vector<std::string>& lines, std::string& optionValue) const;
  bool GetIptcFieldLines(std::vector<std::string>& lines, std::string& optionValue) const;
  int GetVariableFieldLines(std::vector<std::string>& lines, std::string& optionValue) const;

  // Saves the image to a valid form of the path in the format, creating
  // missing folders; the image object's save result.
  int32_t SaveImageAs(const std::string& path, int32_t formatCode);
  // A processing run's target in a format other than the import file's:
  // saved as SaveImageAs does, from the image as it was before pass 3
  // merged the metadata into the import file and loaded that back.
  int32_t SaveTargetInOtherFormat(const std::string& path, int32_t formatCode);
  // Told by a processing run's caller that saves the target itself from the
  // picture (SaveTargetInOtherFormat) when the target's format is not the
  // import file's: where the import file (a GIF) carries no metadata, the
  // metadata commands then serve that target.
  void SetCallerSavesTarget() { m_callerSavesTarget = true; }

 protected:
  // The log line as it stands, without formatting it again.
  void LogText(int level, const std::string& text);
  // The handlers of SETLOGFILENAME and RESIZEMETRIC at parse time.
  void OpenLogFileOption(const std::string& value);
  void TakeSizeFromResizeMetric();
  void FoldRotate(const std::string& value, int64_t& angleSum, std::string& rotateParameter);
  void FillTagMaps();
  bool HasBackupDxl() const { return !m_backupDxlPath.empty(); }
  std::string NameImportFile(const std::string& sourcePath, const std::string& extension,
                             bool processImage) const;

  // The steps of MakeImportFile, in their order.
  int MakeImportFileSteps(const std::string& sourcePath, bool& embed);
  // The source as found on the search path (an address as it is): 0, or
  // 3035 reported.
  int LocateSource(const std::string& sourcePath, std::string& locatedPath);
  // Opens the metadata session and reads the source's metadata, when the
  // options need it.
  void ReadSourceMetadata(const std::string& locatedPath);
  // Loads the picture and records the original's values; the load result.
  int32_t LoadSource(const std::string& workingPath);
  // Names and saves the import file: 0, or 1001 reported.
  int SaveImportFile(const std::string& locatedPath, const std::string& extension, bool processImage);
  // Pass 3 and the merge of the metadata into the saved file; closes the
  // metadata session.
  void RunMetadataPass();
  // The format of the file the metadata commands write into: the import
  // file's, or the caller's target's where the import file carries none.
  int32_t MetadataFileFormat() const;
  // Runs the commands of the pass in the option order; a failed command is
  // reported as that error.
  void RunPass(int pass, EngineErrorFormat<const char*, int> error);
  // What joins the filled import DXL where its items mark stands: the
  // document's items the import carries, and with REPLACEWITHVARIABLE the
  // named field's element, which alone receives the picture.
  struct DocumentItems {
    std::string carried;
    std::string field;
    bool replacing = false;
  };
  // Puts the document's items (and, replacing, the field with the filled
  // picture element in it) where the marks of the filled import DXL say.
  void JoinDocumentItems(std::string& dxl, DocumentItems& items) const;
  // The steps of EmbedImportFile. The import DXL's template with the
  // picture's field (or marks for the document's own items, which come back
  // in items; with REPLACEWITHVARIABLE the picture element stands at its
  // end).
  // 0, or kResultNothingChanged (reported) when the document's items cannot
  // be read or the field holds no REPLACEWITHVARIABLE text.
  int BuildImportTemplate(bool attachMode, const std::string& fieldName, const std::string& noteIdText,
                          std::string& dxl, DocumentItems& items);
  // The items of the document as it now is (the log item aside), exactly as
  // stored: 0, or kResultNothingChanged (reported) when it cannot be read.
  int ExportCurrentItems(const std::string& noteIdText, std::string& items);
  // The document's identity, the field name and the import type.
  void ReplaceDocumentVariables(std::string& dxl, const std::string& fieldName, const std::string& noteIdText,
                                const std::string& unidText, const std::string& replicaIdText,
                                const std::string& formName);
  // One placeholder replaced (XML-escaped when asked), set as a variable
  // and logged.
  void SetLoggedVariable(std::string& dxl, const std::string& name, const std::string& value, bool escaped);
  // The file's creation and last-write times and size, under the prefix.
  void ReplaceFileStamps(std::string& dxl, const std::string& prefix, const std::string& path);
  // The picture's displayed width and height: its own, or fitted into
  // OUTPUTSIZE's box.
  void ReplaceDisplayedSize(std::string& dxl);
  // Writes the filled DXL into the run's import file (emptying dxl) and
  // imports it: 2001 when it cannot be written, else the import's result.
  int ImportDxlWorkFile(std::string& dxl);

  // Fields after the base, in the order of their roles.
  CLogFile m_logFile;
  std::string m_logFileName = "QLPVL-";
  int m_logFileOpen = 0;
  CImageObject m_workImage;
  // The processed image before pass 3 reloaded the JPEG import file (a
  // processing run only, and only when a merge reloaded it).
  CImageObject m_beforeImportFileReload;
  std::vector<std::string> m_exifLines;
  std::vector<std::string> m_iptcLines;
  // The metadata session of the run with the source's EXIF and IPTC data.
  pvl::engine::MetadataSession m_metadata;
  // The handles pass 3 set for a target the caller saves from the picture,
  // where the import file carries no metadata.
  pvl::engine::MetadataSession m_targetMetadata;
  bool m_callerSavesTarget = false;
  int m_metadataReadResult = 0;
  int m_metadataNeeded = 0;
  int m_mergeNeeded = 0;
  int m_favorPhotoshop = 0;
  int m_autoOrientation = 0;
  std::string m_listSeparator = ", ";
  TagMap m_exifByDisplayName;
  TagMap m_exifByProgramName;
  TagMap m_iptcByDisplayName;
  TagMap m_iptcByProgramName;
  std::string m_ghostscriptParameters;
  std::string m_ghostscriptProgram = "GSWIN32C.EXE";
  int m_comCreated = 0;
  CHtmlSnapDispatch m_snapshot;
  std::string m_buildText;
  std::string m_originalFilePath;
  std::string m_locatedSourcePath;
  std::string m_previewFilePath;
  std::string m_webGrabHtmlPath;
  int32_t m_preparationError = 0;  // of the last PrepareInputFile
  std::string m_previewFieldName;
  std::string m_previewFileName;
  std::string m_importFilePath;
  std::string m_backupDxlPath;
  int32_t m_importFormatCode = 0;
  std::string m_server;
  std::string m_database;
  std::string m_secondExport;
  std::string m_firstExport;
  std::string m_backupDxl;
  std::string m_backupItems;  // the items of the backup DXL
  std::string m_htmlTemplateName;
  std::string m_rawOptions;
  std::vector<std::string> m_optionOrder;
  std::vector<std::string> m_logLines;
  // The latest error this engine reported: the cause a summary of the run's
  // failure ("The import ... was NOT successful") leaves as the last error.
  int32_t m_reportedNumber = 0;
  std::string m_reportedLine;
  int m_logLevel = kLogInfo;
  int m_replaceWithVariableGiven = 0;
  int m_outputSizeGiven = 0;
  std::map<std::string, std::string> m_options;
  std::map<std::string, int> m_repeatCounters;
  int m_notesKitType = 1;
  int32_t m_importWidth = 0;
  int32_t m_importHeight = 0;
  int32_t m_exifOrientation = -1;
  int32_t m_dpi = -1;
  void* m_moduleHandle = nullptr;
  VariableMap m_variables;

  // The original image's values, taken right after loading.
  struct OriginalImage {
    int32_t width = 0, height = 0, bitsPerPixel = 0, formatCode = CImageObject::kNone;
    int32_t xResolution = 0, yResolution = 0, resolutionUnit = 0;
  } m_original;
  // Set when the load already resampled the image for the first RESIZE:
  // the size in the file, by which that RESIZE decides.
  std::optional<Size> m_sizeInFile;
  bool m_resizeMetricSeen = false;
  // The run's work files: their names, the LEAVE... options and their
  // removal on every way out.
  CRunWorkFiles m_run;
};

// Writes the last error (number and text) under the product's key of the
// current user's registry store, and keeps it in the process for a user
// without that key.
void StoreLastError(int32_t number, const std::string& text);
// The last error: the registry's under the product's key, else the one
// this process stored (number 0 and no text when none).
int32_t ReadStoredLastError(std::string& text);
// The same for an error of engine_errors.h, its text filled with the values.
template <typename... Args>
void StoreLastError(EngineErrorFormat<std::type_identity_t<Args>...> error, Args... args) {
  StoreLastError(error.number(), FormatEngineText(error.text(), args...));
}

// Splits a leading number off a file title: '07-Beach' gives 07 and 'Beach'.
void SplitFileNumber(std::string& title, std::string& number);
