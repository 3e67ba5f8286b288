// The session's image: loaded from a file, saved to one, and carried to and
// from the clipboard (as PNG, which every desktop program takes).
#include "platform/metadata/metadata_state.h"
#include "platform/metadata/session_image.h"
#include "platform/win/clipboard.h"
#include "platform/win/file_ops.h"

using namespace pvl::metadata;

// Returns 1 once the file's bytes decode; the session's image is replaced only then, so a missing
// or undecodable file leaves the previous image in place. The three trailing arguments are unused,
// and any exception becomes 0.
int32_t cLoadImage(HPVLSESSION session, const char* path, int32_t, int32_t, int32_t) {
  try {
    auto s = ResolveSession(session);
    if (!s || path == nullptr || *path == '\0') return 0;
    std::string bytes, error;
    if (pvl::win::ReadFileBytes(path, bytes, error) != 0) return 0;
    auto image = DecodeImage(bytes);
    if (!image) return 0;
    s->image = std::move(*image);
    return 1;
  } catch (...) {
    return 0;
  }
}

int32_t cSave(HPVLSESSION session, const char* path, int32_t format, int32_t, int32_t, int32_t) {
  try {
    auto s = ResolveSession(session);
    if (!s || !s->image || path == nullptr || *path == '\0') return 0;
    // The format is passed on as a library format; an unknown one, or a writer failure, returns 0
    // before the file is touched.
    auto bytes = EncodeImage(*s->image, format);
    if (!bytes) return 0;
    std::string error;
    return pvl::win::ReplaceFileBytes(path, *bytes, error) == 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t cCopyToClipboard(HPVLSESSION session, int32_t) {
  try {
    auto s = ResolveSession(session);
    if (!s || !s->image) return 0;
    auto png = EncodeImage(*s->image, PVL_LIBFMT_PNG);
    if (!png) return 0;
    // Succeeds only when the clipboard takes the PNG bytes.
    return pvl::win::SetClipboardData(pvl::win::ClipboardFormat::kPng, *png) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t cPasteFromClipboard(HPVLSESSION session, int32_t, int32_t) {
  try {
    auto s = ResolveSession(session);
    if (!s) return 0;
    auto png = pvl::win::GetClipboardData(pvl::win::ClipboardFormat::kPng);
    if (!png) return 0;
    auto image = DecodeImage(*png);
    if (!image) return 0;
    // As with a load, the image is swapped in only after the clipboard's PNG decodes.
    s->image = std::move(*image);
    return 1;
  } catch (...) {
    return 0;
  }
}
