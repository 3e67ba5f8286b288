// The file-operation exports: process a file through the option pipeline,
// convert, turn or flip, set the EXIF orientation, copy and move.
#include <map>
#include <string>

#include "common/file_helpers.h"
#include "common/text_helpers.h"
#include "engine/engine_metadata.h"
#include "engine/export_options.h"
#include "engine/exports/library_globals.h"
#include "engine/file_transfer.h"
#include "engine/format_table.h"
#include "engine/import_engine.h"
#include "engine/option_language.h"
#include "engine/run_work_folder.h"
#include "engine/target_file_name.h"
#include "platform/metadata/metadata_library.h"
#include "platform/win/code_page.h"
#include "platform/win/export.h"
#include "platform/win/last_error.h"
#include "platform/win/path.h"
#include "qlpvl.h"

using pvl::engine::GuardedRun;
using pvl::engine::Text;

namespace {

int RunProcessImage(const std::string& sourceText, const std::string& targetText, const std::string& optionText) {
  std::string target = targetText;
  pvl::engine::TargetFolders madeFolders;  // those left empty go again
  ComposeTargetFileName(sourceText, optionText, target, madeFolders);

  // The options that only make sense on a document are not recognised.
  std::string options = pvl::BlankDocumentOnlyOptions(optionText);
  // A blank before each ";" keeps a caller's unfinished escape at the end of
  // its text from swallowing the entries added here.
  if (!target.empty()) {
    const std::string escaped = pvl::engine::EscapeOptionValue(target);
    options += " ;ProcessImage:" + escaped + " ;ForceImportFilename:" + escaped;
  }

  CImportEngine engine;
  engine.SetInstanceHandle(pvl::engine::LibraryModuleHandle());
  // An option text that does not parse ends the call with the parse's
  // failure: nothing was processed, and the caller must learn it.
  if (const int parsed = engine.ParseImportOptions(0, "", "", options, "", ""); parsed != 0) return parsed;
  if (target.empty()) {
    // Without a target there is nowhere to save the result.
    CImportEngine::Error(&engine, kErrorSaveImage, target.c_str(), static_cast<long>(kResultSaveFailed));
    return kResultSaveFailed;
  }

  // The pipeline saves its import file beside the name PROCESSIMAGE gives.
  // That name points into a private work folder, so the import file never
  // replaces a file beside the target (with the source a.jpg and the target
  // a.png it would be the source itself); the target is written from it.
  // The folder and what is in it go on every way out.
  CRunWorkFolder work;
  std::string message;
  if (!work.Create(engine.GetWorkFolder(), message)) {
    CImportEngine::Error(&engine, kErrorSaveImageCause, target.c_str(), static_cast<long>(kResultSaveFailed),
                         message.c_str());
    return kResultSaveFailed;
  }
  engine.SetOptionValue("PROCESSIMAGE", pvl::win::JoinPath(work.GetPath(), pvl::win::PathFileName(target)));
  engine.SetCallerSavesTarget();

  int result = engine.RunImport(sourceText, "", 0, "", "", "", "");
  const std::string importFile = engine.GetImportFilePath();
  if (result != 0) return result;

  const int32_t code = CImageObject::FormatFromExtension(target);
  const int32_t importCode = CImageObject::FormatFromExtension(importFile);
  int32_t saved = 0;
  // The system's reason of a failed write names the cause (a full or
  // read-only target folder).
  uint32_t system = 0;
  if (code == CImageObject::kNone || code == importCode) {
    // Already in the target's format (or the target names none): the import
    // file, with the metadata merged into it, is copied into the target, so
    // that an existing target keeps its mode, owner, links and inode.
    system = pvl::engine::CopyFileReplacing(importFile, target);
    saved = system == 0 ? 0 : 1;
  } else {
    pvl::win::SetLastError(0);
    saved = engine.SaveTargetInOtherFormat(target, code);
    if (saved != 0) system = pvl::win::GetLastError();
  }
  if (saved != 0) {
    if (system != 0)
      CImportEngine::Error(&engine, kErrorSaveImageCause, target.c_str(), static_cast<long>(kResultSaveFailed),
                           pvl::win::ErrorMessageText(system).c_str());
    else
      CImportEngine::Error(&engine, kErrorSaveImage, target.c_str(), static_cast<long>(kResultSaveFailed));
    result = kResultSaveFailed;
  }
  return result;
}

int RunConvertImage(const std::string& source, const std::string& targetText, int format, const std::string& options) {
  std::string target = targetText;
  pvl::engine::TargetFolders madeFolders;  // those left empty go again
  ComposeTargetFileName(source, options, target, madeFolders);
  // Each failure is stored as the last error, so a caller reading it learns
  // about this call and not an older one.
  CImageObject image;
  image.Load(source, CImageObject::kNone, 0, true);
  if (!image.IsValid()) {
    // A metafile whose drawing library is missing says which, and how to
    // get it.
    const std::string missing = CImageObject::MissingMetafileLibrary(source);
    const std::string unreadable = pvl::engine::SourceUnreadableReason(source);
    if (!missing.empty())
      StoreLastError(kErrorConversionLibrary, source.c_str(), missing.c_str());
    else if (!unreadable.empty())
      StoreLastError(kErrorConversionLibrary, source.c_str(), unreadable.c_str());
    else
      StoreLastError(kErrorConversionSource, source.c_str());
    return 1;
  }
  const int32_t code =
      format == -1 || format == 99 ? CImageObject::FormatFromExtension(target) : InternalFormatFromPublic(format);
  if (code == CImageObject::kNone) {
    StoreLastError(kErrorConversionFormat, format, target.c_str());
    return 1;
  }
  // The system's reason of a failed write names the cause (a full or
  // read-only folder, a target with other hard links).
  pvl::win::SetLastError(0);
  if (image.Save(target, code) != 0) {
    const uint32_t system = pvl::win::GetLastError();
    if (system != 0)
      StoreLastError(kErrorConversionTargetCause, target.c_str(), pvl::win::ErrorMessageText(system).c_str());
    else
      StoreLastError(kErrorConversionTarget, target.c_str());
    return 2;
  }
  return 0;
}

// Only JPEG, TIFF, PNG and PSD files hold EXIF and IPTC. A turned picture of
// any other format has no metadata to keep, and that is no failure.
bool HoldsMetadata(const std::string& path) { return FormatHoldsMetadata(CImageObject::GuessFileType(path)); }

int RunRotate(const std::string& source, const std::string& targetText, int mode, int b, int c, int d,
              const std::string& optionText) {
  std::map<std::string, std::string> options;
  ParseOptionString(optionText, options);
  std::string target = targetText;
  pvl::engine::TargetFolders madeFolders;  // those left empty go again
  ComposeTargetFileName(source, optionText, target, madeFolders);
  if (const std::string why = pvl::engine::SourceUnreadableReason(source); !why.empty()) {
    StoreLastError(kErrorRotationCause, (source + ": " + why).c_str());
    return 1;
  }

  pvl::engine::MetadataSession metadata;
  if (!metadata.Open()) return 1;
  StoreLastError(kLastErrorCleared, "");
  std::u16string slot;
  auto failStep = [&]() {
    // The turn's own message, when it gave one, says why (a target that
    // could not be written names the system's reason).
    if (!slot.empty())
      StoreLastError(kErrorRotationCause, pvl::win::Utf16ToUtf8(slot).c_str());
    else
      StoreLastError(kErrorRotation);
    return 1;
  };

  // The turns to make (a first and a second, or none: -1), and the file
  // whose metadata the result then carries: by the EXIF orientation, the
  // turned file itself (the target as the last turn leaves it); else the
  // source.
  PVLUprightSteps turns;
  std::string metadataFrom = source;
  const bool holdsMetadata = HoldsMetadata(source);
  if (mode == 9 && cTiffPagesOutOfUpright(source.c_str()) != 0) {
    // Each page of a TIFF has an orientation of its own: the pages are set
    // upright each by its own, in one turn.
    turns.first = PVL_UPRIGHT_EACH_PAGE;
    metadataFrom = target;
    mode = -1;
  }
  if (mode == 9) {
    if (metadata.Read(source, false) != 0) {
      int16_t orientation = 0;
      const bool known = metadata.Exif() != nullptr && cEXIF_GetOrientation(metadata.Exif(), &orientation) != 0;
      metadata.FreeHandles();
      if (known) {
        const PVLUprightSteps steps = UprightStepsFor(orientation);
        if (steps.first != -1) {
          turns = steps;
          metadataFrom = target;
        }
        mode = -1;
      }
    }
  }
  if (mode == 9) {
    StoreLastError(kErrorNoExifOrientation);
  } else if (mode != -1) {
    turns.first = mode;
  }

  // Both turns run in memory, and the last writes the target once, with the
  // metadata merged in (the turned file carries the metadata of the file it
  // came from, upright): the source and an existing target stay as they were
  // until the file that replaces the target is whole, a failing step leaves
  // them so, and no folder but the target's is needed.
  bool merged = false;
  if (turns.first != -1) {
    const int32_t turned =
        holdsMetadata
            ? cRotateImageFileUprightSteps(source.c_str(), target.c_str(), turns, metadataFrom.c_str(), &slot)
            : cRotateImageFileExSteps(source.c_str(), target.c_str(), turns, b, c, d, &slot);
    if (turned == 0) return failStep();
    merged = true;
  } else {
    // Nothing turned (mode -1, or an upright picture): a target of its own
    // still gets the picture, unchanged, before its metadata. No turn
    // decoded the picture, so it is checked here: a file that holds no
    // picture is neither copied nor reported as turned.
    if (cIsSupportedImageFile(source.c_str(), 0, 1) == 0) return failStep();
    const bool inPlace = pvl::engine::IsSameFile(target, source);
    if (!holdsMetadata) {
      merged = true;
    } else if (metadata.Read(source, false) != 0) {
      if (metadata.Exif() != nullptr) cEXIF_PutOrientation(metadata.Exif(), 1);
      // To a name of its own, the source's picture with the metadata merged
      // in is written to the target once, as a copy of the source: the
      // merge, too, needs no folder but the target's.
      merged = (inPlace ? cMergeMetadata(target.c_str(), target.c_str(), metadata.Exif(), metadata.Iptc(), &slot)
                        : cMergeMetadataIntoCopy(source.c_str(), target.c_str(), metadata.Exif(),
                                                 metadata.Iptc(), &slot)) != 0;
    }
    if (merged && !holdsMetadata && !inPlace) {
      if (const uint32_t error = pvl::engine::CopyFileReplacing(source, target); error != 0) {
        StoreLastError(kErrorRotationCause, (target + ": " + pvl::win::ErrorMessageText(error)).c_str());
        return 1;
      }
    }
  }
  metadata.Close();
  if (!merged) return failStep();

  // The target is whole by now: each step wrote its file only once it read.
  const std::string deleteSource = options.count("DELETESOURCEFILE") ? options["DELETESOURCEFILE"] : "";
  if ((deleteSource == "1" || pvl::ToUpperAscii(deleteSource) == "YES") && !pvl::engine::IsSameFile(target, source))
    RemoveFileQuietly(source);
  return 0;
}

int RunSetExifOrientation(const std::string& path, int orientation) {
  if (const std::string why = pvl::engine::SourceUnreadableReason(path); !why.empty()) {
    StoreLastError(kErrorSetExifOrientationCause, (path + ": " + why).c_str());
    return 1;
  }
  bool done = false;
  // The merge's own message, when it gave one, says why it failed (a file
  // that could not be written names the system's reason).
  std::u16string slot;
  {
    pvl::engine::MetadataSession metadata;
    if (!metadata.Open()) return 1;
    if (metadata.Read(path, false) != 0) {
      // A file without EXIF gets a block holding the orientation.
      if (metadata.Exif() == nullptr) metadata.Exif() = cNewEXIF();
      cEXIF_PutOrientation(metadata.Exif(), static_cast<int16_t>(orientation));
      done = cMergeMetadata(path.c_str(), path.c_str(), metadata.Exif(), metadata.Iptc(), &slot) != 0;
    }
  }
  if (!done) {
    if (!slot.empty())
      StoreLastError(kErrorSetExifOrientationCause, pvl::win::Utf16ToUtf8(slot).c_str());
    else
      StoreLastError(kErrorSetExifOrientation);
    return 1;
  }
  return 0;
}

int RunTransfer(bool move, const std::string& source, const std::string& targetText, const std::string& options) {
  std::string target = targetText;
  pvl::engine::TargetFolders madeFolders;  // those left empty go again
  ComposeTargetFileName(source, options, target, madeFolders);
  const uint32_t error = move ? pvl::engine::MoveFileReplacing(source, target)
                              : pvl::engine::CopyFileReplacing(source, target);
  if (error == 0) return 0;
  const std::string message = pvl::win::ErrorMessageText(error);
  if (move)
    StoreLastError(kErrorMove, message.c_str());
  else
    StoreLastError(kErrorCopy, message.c_str());
  return 1;
}

}  // namespace

PVL_EXPORT int QLPVL_STDCALL ProcessImage(const char* source, const char* target, const char* options) {
  return GuardedRun("ProcessImage", kResultSaveFailed,
                    [&] { return RunProcessImage(Text(source), Text(target), Text(options)); });
}

PVL_EXPORT int QLPVL_STDCALL ConvertImage(const char* source, const char* target, int format, const char* options) {
  return GuardedRun("ConvertImage", 2,
                    [&] { return RunConvertImage(Text(source), Text(target), format, Text(options)); });
}

PVL_EXPORT int QLPVL_STDCALL RotatePVLImage(const char* source, const char* target, int mode, int b, int c, int d,
                                            const char* options) {
  return GuardedRun("RotatePVLImage", 1,
                    [&] { return RunRotate(Text(source), Text(target), mode, b, c, d, Text(options)); });
}

PVL_EXPORT int QLPVL_STDCALL SetPVLExifOrientation(const char* path, int orientation, const char* /*options*/) {
  return GuardedRun("SetPVLExifOrientation", 1, [&] { return RunSetExifOrientation(Text(path), orientation); });
}

PVL_EXPORT int QLPVL_STDCALL CopyPVLImage(const char* source, const char* target, const char* options) {
  return GuardedRun("CopyPVLImage", 1, [&] { return RunTransfer(false, Text(source), Text(target), Text(options)); });
}

PVL_EXPORT int QLPVL_STDCALL MovePVLImage(const char* source, const char* target, const char* options) {
  return GuardedRun("MovePVLImage", 1, [&] { return RunTransfer(true, Text(source), Text(target), Text(options)); });
}
