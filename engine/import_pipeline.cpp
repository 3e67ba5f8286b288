// RunImport: from a source to the saved import file - locate, prepare, read
// metadata, load, run the option commands in three passes, save - and, in a
// run on a document, the embedding of the import file with the rollback when
// it fails.
#include <cstdlib>
#include <optional>

#include "common/file_helpers.h"
#include "common/text_helpers.h"
#include "engine/engine_metadata.h"
#include "engine/file_transfer.h"
#include "engine/format_table.h"
#include "engine/import_engine.h"
#include "engine/option_table.h"
#include "engine/web_address.h"
#include "platform/win/last_error.h"
#include "platform/win/path.h"
#include "platform/win/search_path.h"

namespace {

// The title of a path: its last name piece without the extension.
std::string TitleOf(const std::string& path) { return std::string(pvl::win::PathStem(path)); }

// Keeps only the last name piece of a title given by the user, so the
// import file stays in the work folder.
std::string LastNamePiece(const std::string& title) { return std::string(pvl::win::PathFileName(title)); }

}  // namespace

std::string CImportEngine::NameImportFile(const std::string& sourcePath, const std::string& extension,
                                          bool processImage) const {
  if (processImage) {
    // Beside the target: its folder and title with the import extension.
    const std::string target = GetOption("PROCESSIMAGE");
    return pvl::win::JoinPath(std::string(pvl::win::PathDirectory(target)), TitleOf(target) + "." + extension);
  }
  std::string title = IsOptionGiven("FORCEIMPORTFILENAME") ? LastNamePiece(GetOption("FORCEIMPORTFILENAME"))
                                                           : TitleOf(sourcePath);
  std::string path = m_run.PathOf(title + "." + extension);
  // The import file of a run on a document is deleted afterwards: it must
  // never be the source itself.
  for (int n = 1; pvl::engine::IsSameFile(path, sourcePath); ++n)
    path = m_run.PathOf(title + "_" + std::to_string(n) + "." + extension);
  return path;
}

std::optional<CImportEngine::LoadResize> CImportEngine::PlanSourceLoadResize(const std::string& path, uint32_t& width,
                                                                            uint32_t& height) const {
  std::string first;
  for (const std::string& name : m_optionOrder)
    if (pvl::FindPassOption(pvl::kImagePass, name) != nullptr) {
      first = name;
      break;
    }
  if (first != "RESIZE" || GuessFileType(path) != kJpg) return {};
  Size size{};
  uint32_t bits = 0;
  if (GetImageFileInfo(path, size, bits) != 0 || bits != 24 || size.cx < 1 || size.cy < 1) return {};
  width = static_cast<uint32_t>(size.cx);
  height = static_cast<uint32_t>(size.cy);
  return PlanLoadResize(GetOption("RESIZE"), width, height);
}

int CImportEngine::RunImport(const std::string& sourcePath, const std::string& fieldName, int32_t /*noteId*/,
                             const std::string& noteIdText, const std::string& unidText,
                             const std::string& replicaIdText, const std::string& formName) {
  bool embed = false;
  const int result = MakeImportFile(sourcePath, embed);
  if (!embed) {
    // A step before the import file ended the run.
    if (result != 0 && HasBackupDxl()) RollbackDocument(unidText, replicaIdText, formName);
    return result;
  }
  return FinishImport(result, sourcePath, fieldName, noteIdText, unidText, replicaIdText, formName, true);
}

int CImportEngine::MakeImportFile(const std::string& sourcePath, bool& embed) {
  embed = false;
  const int result = MakeImportFileSteps(sourcePath, embed);
  // The metadata session serves the image work only; on a way out by an
  // exception its owner closes it with the engine.
  m_metadata.Close();
  return result;
}

int CImportEngine::MakeImportFileSteps(const std::string& sourcePath, bool& embed) {
  m_originalFilePath = sourcePath;
  Log(this, kLogDetail, "Prepare to load image '%s'.", sourcePath.c_str());

  // 1. Locate the source; addresses are used as they are.
  std::string locatedPath;
  if (const int located = LocateSource(sourcePath, locatedPath); located != 0) return located;

  // 2. Web pages, PDF, EPS and PostScript become a JPEG first.
  const std::string preparedPath = PrepareInputFile(locatedPath);
  // A source that needed preparing and could not be prepared is no picture:
  // the run ends with the preparation's error.
  if (preparedPath.empty() && GetPreparationError() != 0) return GetPreparationError();
  const std::string workingPath = preparedPath.empty() ? locatedPath : preparedPath;

  // 3. The source's metadata, kept for pass 3.
  const bool strict = IsOptionGiven("STRICTIMAGEVERIFICATION");
  if (strict) m_metadataNeeded = 1;
  ReadSourceMetadata(locatedPath);
  if (strict && !cIsSupportedImageFile(workingPath.c_str(), 0, 1) != 0) {
    Error(this, kErrorNotAnImage, sourcePath.c_str());
    m_run.Done(preparedPath);
    return kErrorNotAnImage.number;
  }

  // 4. Load.
  const int32_t loadResult = LoadSource(workingPath);
  m_run.Done(preparedPath);
  if (loadResult != 0) {
    Error(this, kErrorSourceUnreadable, sourcePath.c_str(), GetImagingErrorText(loadResult).c_str());
    return loadResult;
  }

  // 5. GIF stays GIF; everything else is imported as JPEG.
  const bool gif = GetFormat() == CImageObject::kGif;
  const std::string extension = gif ? "gif" : "jpg";
  m_importFormatCode = gif ? CImageObject::kGif : CImageObject::kJpg;
  ConvertTo24Bit();
  if (m_dpi != -1) SetResolution(m_dpi, m_dpi, 1);

  // 6. Pass 1: the image commands, in the order given. 7. Pass 2: rotation,
  // after every other image command.
  RunPass(1, kErrorImageCommand);
  RunPass(2, kErrorRotateCommand);

  // 8. Save the import file. 9. Pass 3: the metadata commands, written into
  // the saved file.
  const bool processImage = IsOptionGiven("PROCESSIMAGE");
  const int result = SaveImportFile(locatedPath, extension, processImage);
  if (m_metadataNeeded && m_metadata.IsOpen() && m_metadataReadResult) RunMetadataPass();
  m_importWidth = static_cast<int32_t>(GetWidth());
  m_importHeight = static_cast<int32_t>(GetHeight());

  // 10. An HTML template renders the image into a page instead.
  if (!m_htmlTemplateName.empty()) {
    // The rendering replaces the image, and with it what was kept of it.
    m_beforeImportFileReload.Free();
    if (ProcessHtmlTemplate() != 0) return kResultTemplateFailed;
  }

  if (processImage) {
    Log(this, kLogDetail,
        "ProcessImage is specified. No embedding (=Notes embedded image) of image will be performed.");
    return result;
  }
  // The preview is made with the rest of the image work, before the
  // document is touched; it is dropped again when the import fails.
  if (result == 0 && IsOptionGiven("ATTACHPREVIEWFILE")) CreatePreview(GetOption("ATTACHPREVIEWFILE"), extension);
  embed = true;
  return result;
}

int CImportEngine::LocateSource(const std::string& sourcePath, std::string& locatedPath) {
  locatedPath = sourcePath;
  m_locatedSourcePath = sourcePath;
  if (pvl::engine::IsWebAddress(sourcePath)) return 0;
  std::optional<std::string> found = pvl::win::SearchPath(sourcePath);
  if (!found) {
    Error(this, kErrorInputFileNotFound, sourcePath.c_str());
    return kErrorInputFileNotFound.number;
  }
  locatedPath = *found;
  m_locatedSourcePath = locatedPath;
  return 0;
}

void CImportEngine::ReadSourceMetadata(const std::string& locatedPath) {
  if (!m_metadataNeeded || !m_metadata.Open()) return;
  m_metadataReadResult = m_metadata.Read(locatedPath, m_favorPhotoshop != 0);
  // The library reads the metadata of JPEG, TIFF, PNG and PSD files only. A
  // source of any other kind (EPS, PostScript, PDF, PCX, a web page) holds
  // none, and pass 3 still writes what the commands set.
  if (m_metadataReadResult == 0 && !FormatHoldsMetadata(GuessFileType(locatedPath))) m_metadataReadResult = 1;
  if (m_metadataReadResult && m_autoOrientation) ExtractExifToField(GetOption("EXTRACTEXIFTOFIELD"));
}

int32_t CImportEngine::LoadSource(const std::string& workingPath) {
  int32_t page = 0;
  if (IsOptionGiven("LOADTIFFPAGE"))
    page = std::atoi(GetOption("LOADTIFFPAGE").c_str());
  else if (IsOptionGiven("LOADTIFFFRAME"))
    page = std::atoi(GetOption("LOADTIFFFRAME").c_str());
  // A JPEG whose first command reduces it is read straight into that
  // resize, without the full-size picture in memory.
  uint32_t fileWidth = 0, fileHeight = 0;
  const std::optional<LoadResize> direct = PlanSourceLoadResize(workingPath, fileWidth, fileHeight);
  const int32_t loadResult = direct ? LoadResizedJPEG(workingPath, direct->width, direct->height, direct->method)
                                    : Load(workingPath, CImageObject::kNone, page, false);
  if (loadResult != 0) {
    const std::string missing = MissingMetafileLibrary(workingPath);
    if (!missing.empty()) Log(this, kLogError, "%s", missing.c_str());
    return loadResult;
  }
  m_sizeInFile.reset();
  if (direct) m_sizeInFile = Size{static_cast<int32_t>(fileWidth), static_cast<int32_t>(fileHeight)};

  m_original.width = direct ? static_cast<int32_t>(fileWidth) : static_cast<int32_t>(GetWidth());
  m_original.height = direct ? static_cast<int32_t>(fileHeight) : static_cast<int32_t>(GetHeight());
  m_original.bitsPerPixel = static_cast<int32_t>(GetBitsPerPixel());
  m_original.xResolution = static_cast<int32_t>(GetFileXResolution());
  m_original.yResolution = static_cast<int32_t>(GetFileYResolution());
  m_original.resolutionUnit = GetFileResolutionUnit();
  m_original.formatCode = GetFormat();
  Log(this, kLogDetail, "Original image loaded. Type=%d, X=%ld, Y=%ld, BitDepth=%ld.", m_original.formatCode,
      static_cast<long>(m_original.width), static_cast<long>(m_original.height),
      static_cast<long>(m_original.bitsPerPixel));
  return 0;
}

void CImportEngine::RunPass(int pass, EngineErrorFormat<const char*, int> error) {
  Log(this, kLogDetail, "Process Import Option Commands - PASS %d: Start", pass);
  // A command may add options: the order as it stood is walked.
  for (const std::string& name : std::vector<std::string>(m_optionOrder)) {
    const pvl::OptionRow* command = pvl::FindPassOption(pass, name);
    if (command == nullptr) continue;
    const int rc = command->run(*this, GetOption(name));
    if (rc > 0) Error(this, error, name.c_str(), rc);
  }
  Log(this, kLogDetail, "Process Import Option Commands - PASS %d: Finish", pass);
}

int CImportEngine::SaveImportFile(const std::string& locatedPath, const std::string& extension, bool processImage) {
  m_importFilePath = NameImportFile(locatedPath, extension, processImage);
  // The import file of a processing run is its product; on a document it
  // is a work file.
  if (!processImage) m_run.Add(CRunWorkFiles::Kind::kImportFile, m_importFilePath);
  int result = 0;
  pvl::win::SetLastError(0);
  if (Save(m_importFilePath, m_importFormatCode) != 0) {
    result = kResultSaveFailed;
    Free();
    // The system's reason, when a file operation gave one, names the cause
    // (a full or read-only work folder).
    if (const uint32_t system = pvl::win::GetLastError(); system != 0)
      Error(this, kErrorSaveImageCause, m_importFilePath.c_str(), static_cast<long>(kResultSaveFailed),
            pvl::win::ErrorMessageText(system).c_str());
    else
      Error(this, kErrorSaveImage, m_importFilePath.c_str(), static_cast<long>(kResultSaveFailed));
  }
  Log(this, kLogDetail, "Saved intermediate image.");
  return result;
}

void CImportEngine::RunMetadataPass() {
  if (m_dpi != -1) {
    ReplaceExif("XResolution," + std::to_string(m_dpi), 0);
    ReplaceExif("YResolution," + std::to_string(m_dpi), 0);
    ReplaceExif("ResolutionUnits,1", 0);
  }
  RunPass(3, kErrorMetadataCommand);
  if (m_exifOrientation > 1) ReplaceExif("Orientation,1", 0);
  if (m_mergeNeeded && MetadataFileFormat() != m_importFormatCode) {
    // The import file carries none: the handles wait for the caller's
    // target, and the import file stays as saved.
    m_targetMetadata.TakeHandles(m_metadata);
  } else if (m_mergeNeeded) {
    std::u16string message;
    cMergeMetadata(m_importFilePath.c_str(), m_importFilePath.c_str(), m_metadata.Exif(), m_metadata.Iptc(),
                   &message);
    // A processing run whose target is in another format saves it from
    // these pixels, not from the JPEG's lossy decoding of them. Moved, not
    // copied: the load below drops them anyway.
    m_beforeImportFileReload.Free();
    const int32_t targetCode =
        IsOptionGiven("PROCESSIMAGE") ? FormatFromExtension(GetOption("PROCESSIMAGE")) : CImageObject::kNone;
    if (m_importFormatCode == CImageObject::kJpg && targetCode != CImageObject::kNone &&
        targetCode != m_importFormatCode && IsValid())
      m_beforeImportFileReload.TakeOver(*this);
    Load(m_importFilePath, CImageObject::kNone, 0, true);
  }
  m_metadata.Close();
}

int CImportEngine::FinishImport(int result, const std::string& sourcePath, const std::string& fieldName,
                                const std::string& noteIdText, const std::string& unidText,
                                const std::string& replicaIdText, const std::string& formName,
                                bool documentChanged) {
  // 11. Embed the import file in the document; restore it when that fails.
  if (result == 0 && IsValid()) result = EmbedImportFile(fieldName, noteIdText, unidText, replicaIdText, formName);
  if (result != 0) {
    // The summary is logged; the caller's last error stays the cause that
    // was reported before it (a full work folder, a failed DXL import).
    const int32_t causeNumber = m_reportedNumber;
    const std::string causeLine = m_reportedLine;
    Error(this, kErrorImportFailed, sourcePath.c_str());
    if (causeNumber != 0) StoreLastError(causeNumber, causeLine);
    if (documentChanged) RollbackDocument(unidText, replicaIdText, formName);
    m_run.Discard(m_previewFilePath);
    m_previewFilePath.clear();
  } else {
    Log(this, kLogInfo, "LoadImage OK");
    m_run.ImportSucceeded();
  }
  m_run.Done(m_run.PathOf(CRunWorkFiles::Kind::kBase64));
  return result;
}

int32_t CImportEngine::SaveTargetInOtherFormat(const std::string& path, int32_t formatCode) {
  if (m_beforeImportFileReload.IsValid() && IsValid()) {
    // The pixels from before the import file's JPEG round trip, with the
    // resolution, format and file facts as the reload of that file left
    // them (as the kit's output metadata are).
    m_beforeImportFileReload.CopyFileInfo(*this);
    TakeOver(m_beforeImportFileReload);
  }
  const int32_t saved = SaveImageAs(path, formatCode);
  if (saved == 0 && (m_targetMetadata.Exif() != nullptr || m_targetMetadata.Iptc() != nullptr)) {
    // As pass 3 merges into an import file: a merge that fails leaves the
    // target as saved.
    std::u16string message;
    cMergeMetadata(path.c_str(), path.c_str(), m_targetMetadata.Exif(), m_targetMetadata.Iptc(), &message);
  }
  m_targetMetadata.FreeHandles();
  return saved;
}
