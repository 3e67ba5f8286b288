/*
 * Wraps the metadata library's C calls so that a handle is freed before it is replaced and set to
 * null afterwards. Reads free any EXIF and IPTC handles held before the library fills them.
 * MetadataSession owns one library session and its handles. The text helpers turn the library's
 * UTF-16 dump into UTF-8.
 */
#include "engine/engine_metadata.h"

#include <utility>

#include "platform/win/code_page.h"

namespace pvl::engine {

namespace {
constexpr const char16_t* kNameSeparator = u"|";
// The entry separator wraps a section sign in two name separators.
constexpr const char16_t* kEntrySeparator = u"|\u00A7|";
}  // namespace

void DestroyExif(HPVLEXIF& exif) {
  if (exif != nullptr) cDestroyEXIF(exif);
  exif = nullptr;
}

void DestroyIptc(HPVLIPTC& iptc) {
  if (iptc != nullptr) cDestroyIPTC(iptc);
  iptc = nullptr;
}

int GetImageFileMetadata(const std::string& path, bool favorPhotoshop, HPVLEXIF& exif, HPVLIPTC& iptc) {
  DestroyExif(exif);
  DestroyIptc(iptc);
  // Freeing first means a handle the library does not fill stays null rather than dangling.
  return cGetImageFileMetadata(path.c_str(), 0, favorPhotoshop ? 1 : 0, &exif, &iptc);
}

void ReadFileMetadata(const std::string& path, bool favorPhotoshop, HPVLEXIF& exif, HPVLIPTC& iptc,
                      int& readResult) {
  MetadataSession session;
  // When no session opens, readResult is left untouched, so the caller must preset it.
  if (!session.Open()) return;
  readResult = GetImageFileMetadata(path, favorPhotoshop, exif, iptc);
}

bool MetadataSession::Open() {
  // Destroying an existing session first keeps a second Open() from leaking one.
  if (session_ != nullptr) cDestroySession(session_);
  session_ = cNewSession();
  return session_ != nullptr;
}

void MetadataSession::FreeHandles() {
  DestroyExif(exif_);
  DestroyIptc(iptc_);
}

void MetadataSession::TakeHandles(MetadataSession& other) {
  // Without this check, FreeHandles would destroy the very handles about to be taken.
  if (&other == this) return;
  FreeHandles();
  exif_ = std::exchange(other.exif_, nullptr);
  iptc_ = std::exchange(other.iptc_, nullptr);
}

void MetadataSession::Close() {
  FreeHandles();
  if (session_ != nullptr) cDestroySession(session_);
  session_ = nullptr;
}

int MetadataSession::Read(const std::string& path, bool favorPhotoshop) {
  return GetImageFileMetadata(path, favorPhotoshop, exif_, iptc_);
}

bool ExifAsText(HPVLEXIF exif, std::string& text) {
  std::u16string wide;
  // A null handle or a zero result leaves text unchanged.
  if (exif == nullptr || cEXIF_GetAsString(exif, kNameSeparator, kEntrySeparator, &wide) == 0) return false;
  text = pvl::win::Utf16ToUtf8(wide);
  return true;
}

bool IptcAsText(HPVLIPTC iptc, std::string& text) {
  std::u16string wide;
  if (iptc == nullptr || cIPTC_GetAsString(iptc, kNameSeparator, kEntrySeparator, &wide) == 0) return false;
  text = pvl::win::Utf16ToUtf8(wide);
  return true;
}

}  // namespace pvl::engine
