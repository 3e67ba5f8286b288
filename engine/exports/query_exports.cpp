// The small exports: the library's version, the last error, questions about
// image files, the clipboard and the folder dialog.
#include <cstring>
#include <string>

#include "common/text_helpers.h"
#include "common/version_info.h"
#include "engine/engine_metadata.h"
#include "engine/exports/library_globals.h"
#include "engine/folder_browse_dialog.h"
#include "engine/format_table.h"
#include "engine/import_engine.h"
#include "image/image_object.h"
#include "platform/metadata/metadata_library.h"
#include "platform/win/export.h"
#include "platform/win/path.h"
#include "qlpvl.h"

using pvl::engine::Guarded;
using pvl::engine::Text;

namespace {

// The public format number of a file, taken first from GuessFileType mapped through the format
// table, then from an extension; -1 when neither finds one.
int GuessFormat(const std::string& path) {
  const int32_t code = CImageObject::GuessFileType(path);
  if (code != CImageObject::kNone) return PublicFormatFromInternal(code);
  // Files the image object cannot read are named by their extension, found
  // anywhere in the path.
  const std::string lower = pvl::ToLowerAscii(path);
  // The order decides mixed names: "scan.ps.pdf" holds both ".ps" and ".pdf" and gives 24, because
  // ".pdf" is tested first.
  if (lower.find(".pdf") != std::string::npos) return 24;
  if (lower.find(".eps") != std::string::npos) return 22;
  if (lower.find(".ps") != std::string::npos) return 23;
  return -1;
}

// The library format of a file name's extension; 0 for none it writes.
int32_t ClipboardSaveFormat(const std::string& path) {
  // The extension comes with its dot, which substr(1) drops: "photo.Jpeg" gives "JPEG" and
  // PVL_LIBFMT_JPEG, while "notes.txt" gives 0.
  const std::string_view dotted = pvl::win::PathExtension(path);
  if (dotted.empty()) return 0;
  const std::string ext = pvl::ToUpperAscii(dotted.substr(1));
  if (ext == "JPG" || ext == "JPEG") return PVL_LIBFMT_JPEG;
  if (ext == "GIF") return PVL_LIBFMT_GIF;
  if (ext == "BMP") return PVL_LIBFMT_BMP;
  if (ext == "ICO") return PVL_LIBFMT_ICO;
  if (ext == "PNG") return PVL_LIBFMT_PNG;
  if (ext == "PSD") return PVL_LIBFMT_PSD;
  if (ext == "PSP") return PVL_LIBFMT_PSP;
  if (ext == "TGA") return PVL_LIBFMT_TGA;
  if (ext == "TIFF" || ext == "TIF") return PVL_LIBFMT_TIFF;
  return 0;
}

int ReadLastError(char* buffer, int size) {
  // The whole buffer is cleared first, so the caller never reads old bytes past the copied
  // message; the stored error number is the result.
  if (buffer != nullptr && size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
  std::string message;
  const int32_t number = ReadStoredLastError(message);
  pvl::engine::CopyToCallerBuffer(message, buffer, size);
  return static_cast<int>(number);
}

}  // namespace

PVL_EXPORT int QLPVL_STDCALL GetPVLVersion(char* buffer, int size) {
  return Guarded(0, [&] {
    const std::string path = pvl::engine::LibraryPath();
    if (path.empty()) return 0;
    CVersionInfo version(path);
    const std::string text = version.GetDottedVersionText();
    // Unlike a plain strncpy the text always ends with a NUL inside the
    // buffer, also when it does not fit.
    pvl::engine::CopyToCallerBuffer(text, buffer, size);
    return static_cast<int>(text.size());
  });
}

// These numbers are read once, when the library loads, and stay 0 when its version could not be
// read.
PVL_EXPORT int QLPVL_STDCALL GetPVLMajorVersion() { return static_cast<int>(pvl::engine::LibraryMajorVersion()); }
PVL_EXPORT int QLPVL_STDCALL GetPVLMinorVersion() { return static_cast<int>(pvl::engine::LibraryMinorVersion()); }
PVL_EXPORT int QLPVL_STDCALL GetPVLBuildNumber() { return static_cast<int>(pvl::engine::LibraryBuildNumber()); }

PVL_EXPORT int QLPVL_STDCALL GetLastPVLError(char* buffer, int size) {
  return Guarded(0, [&] { return ReadLastError(buffer, size); });
}

PVL_EXPORT int QLPVL_STDCALL GetTIFFFrameCount(const char* path) {
  return Guarded(-1, [&] {
    CImageObject image;  // starts the imaging kit for the call
    const std::string file = Text(path);
    const int32_t code = CImageObject::GuessFileType(file);
    // Only the two TIFF codes are counted; any other format, or an unreadable file, gives -1.
    if (code != CImageObject::kTif1 && code != CImageObject::kTif8) return -1;
    return static_cast<int>(CImageObject::GetTIFFPageCountOfFile(file));
  });
}

PVL_EXPORT int QLPVL_STDCALL GetImageDimension(const char* path, int* width, int* height, int* bitsPerPixel,
                                               int* xResolution, int* yResolution) {
  return Guarded(-1, [&] {
    // Measured from the header where the format has one: a few bytes may
    // claim a picture of hundreds of megabytes.
    CImageObject::Dimension measured;
    if (!CImageObject::MeasureFile(Text(path), measured)) return -1;
    // A null pointer skips its value, so a caller may ask for only some of them.
    if (width) *width = static_cast<int>(measured.width);
    if (height) *height = static_cast<int>(measured.height);
    if (bitsPerPixel) *bitsPerPixel = static_cast<int>(measured.bitsPerPixel);
    if (xResolution) *xResolution = static_cast<int>(measured.xResolution);
    if (yResolution) *yResolution = static_cast<int>(measured.yResolution);
    return 1;
  });
}

PVL_EXPORT int QLPVL_STDCALL GuessImageFormat(const char* path) {
  return Guarded(-1, [&] {
    // The image object is held for the call, as in GetTIFFFrameCount.
    CImageObject image;
    return GuessFormat(Text(path));
  });
}

PVL_EXPORT int QLPVL_STDCALL GuessImageFormatStrict(const char* path) {
  return Guarded(-1, [&] {
    const std::string file = Text(path);
    bool supported = true;
    {
      pvl::engine::MetadataSession session;
      // When the metadata session cannot be opened, the check is skipped and the file is treated
      // as supported; the session's block closes it before the image object is made.
      if (session.Open()) supported = cIsSupportedImageFile(file.c_str(), 0, 1) != 0;
    }
    if (!supported) return -1;
    CImageObject image;
    return GuessFormat(file);
  });
}

// 0 when saved; 1 when the session cannot be opened or the paste fails; 2 when the file name's
// extension is not one it writes; 3 when the save fails. The extension is checked before the
// clipboard is touched.
PVL_EXPORT int QLPVL_CDECL GetImageFromClipboard(const char* path, int /*ignored*/, int a, int b) {
  return Guarded(1, [&] {
    const std::string file = Text(path);
    pvl::engine::MetadataSession session;
    if (!session.Open()) return 1;
    const int32_t format = ClipboardSaveFormat(file);
    if (format == 0) return 2;
    if (cPasteFromClipboard(session.Get(), a, b) == 0) return 1;
    if (cSave(session.Get(), file.c_str(), format, 0, 0, 0) == 0) return 3;
    return 0;
  });
}

PVL_EXPORT int QLPVL_CDECL CopyImageToClipboard(const char* path, int b) {
  return Guarded(1, [&] {
    const std::string file = Text(path);
    pvl::engine::MetadataSession session;
    if (!session.Open()) return 1;
    // 1 when the session cannot be opened or the file cannot be loaded, 2 when the clipboard copy
    // fails, 0 when copied.
    if (cLoadImage(session.Get(), file.c_str(), 0, 0, 0) == 0) return 1;
    if (cCopyToClipboard(session.Get(), b) == 0) return 2;
    return 0;
  });
}

PVL_EXPORT int QLPVL_STDCALL BrowseForDirectory(const char* title, const char* startFolder, char* buffer, int size) {
  return Guarded(0, [&] {
    CFolderBrowseDialog dialog;
    // Clearing the buffer first means that a cancelled dialog leaves an empty string.
    if (buffer != nullptr && size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
    dialog.m_title = Text(title);
    const std::string start = Text(startFolder);
    // A longer start folder is cut to its first 259 characters.
    if (!start.empty()) dialog.SetPath(start.substr(0, 259));
    // Any result other than kOk counts as cancel and returns 0.
    if (dialog.DoModal() != 1) return 0;
    const std::string chosen = dialog.GetPath();
    pvl::engine::CopyToCallerBuffer(chosen, buffer, size);
    // As in GetPVLVersion, the full length of the chosen path is returned even when the buffer cut
    // it.
    return static_cast<int>(chosen.size());
  });
}
