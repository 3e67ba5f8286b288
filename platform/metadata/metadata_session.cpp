// Sessions and the handle registry of the metadata library.
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "platform/metadata/metadata_state.h"
#include "platform/metadata/png_chunk_check.h"
#include "platform/metadata/metadata_write.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_guess.h"
#include "platform/imaging/kit_io.h"

namespace pvl::metadata {
namespace {

// One registry per handle kind. The key is the object's address, which is
// also the handle value the caller holds.
template <typename T>
class Registry {
 public:
  T* Add(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    T* key = object.get();
    objects_[key] = std::move(object);
    return key;
  }
  std::shared_ptr<T> Find(const T* key) {
    if (key == nullptr) return nullptr;
    std::lock_guard lock(mutex_);
    auto it = objects_.find(key);
    return it == objects_.end() ? nullptr : it->second;
  }
  bool Remove(const T* key) {
    if (key == nullptr) return false;
    std::lock_guard lock(mutex_);
    return objects_.erase(key) == 1;
  }

 private:
  std::mutex mutex_;
  std::map<const T*, std::shared_ptr<T>> objects_;
};

Registry<PVLMetaSession>& Sessions() {
  static Registry<PVLMetaSession> registry;
  return registry;
}
Registry<PVLExifData>& ExifHandles() {
  static Registry<PVLExifData> registry;
  return registry;
}
Registry<PVLIptcData>& IptcHandles() {
  static Registry<PVLIptcData> registry;
  return registry;
}

// Sessions the calling thread opened and has not closed, oldest first.
thread_local std::vector<PVLMetaSession*> t_openSessions;

}  // namespace

// The XMP toolkit keeps global state; exiv2 serialises its use through this.
void LockXmp(void* data, bool lock) {
  auto* mutex = static_cast<std::mutex*>(data);
  lock ? mutex->lock() : mutex->unlock();
}

void InitExiv2() {
  static std::once_flag once;
  static std::mutex xmpMutex;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(LockXmp, &xmpMutex);
  });
}

std::shared_ptr<PVLMetaSession> ResolveSession(HPVLSESSION handle) { return Sessions().Find(handle); }
std::shared_ptr<PVLExifData> ResolveExif(HPVLEXIF handle) { return ExifHandles().Find(handle); }
std::shared_ptr<PVLIptcData> ResolveIptc(HPVLIPTC handle) { return IptcHandles().Find(handle); }
HPVLEXIF RegisterExif(std::shared_ptr<PVLExifData> data) { return ExifHandles().Add(std::move(data)); }
HPVLIPTC RegisterIptc(std::shared_ptr<PVLIptcData> data) { return IptcHandles().Add(std::move(data)); }

std::shared_ptr<PVLMetaSession> CurrentSession() {
  for (auto it = t_openSessions.rbegin(); it != t_openSessions.rend(); ++it) {
    if (auto session = Sessions().Find(*it)) return session;
  }
  return nullptr;
}

namespace {

// exiv2's own type for a format of our guess: the formats whose metadata
// we read, and (withoutMetadata) those exiv2 knows as holding none.
int Exiv2TypeOf(int32_t kitType, bool& withoutMetadata) {
  withoutMetadata = false;
  switch (kitType) {
    case pvl::imaging::kFileJPG: return Exiv2::ImageType::jpeg;
    case pvl::imaging::kFileTIFF: return Exiv2::ImageType::tiff;
    case pvl::imaging::kFilePNG: return Exiv2::ImageType::png;
    case pvl::imaging::kFilePSD: return Exiv2::ImageType::psd;
    default: break;
  }
  withoutMetadata = true;
  switch (kitType) {
    case pvl::imaging::kFileBMP: return Exiv2::ImageType::bmp;
    case pvl::imaging::kFileGIF: return Exiv2::ImageType::gif;
    case pvl::imaging::kFileTGA: return Exiv2::ImageType::tga;
    default: return Exiv2::ImageType::none;
  }
}

// The exiv2 type both our guess and exiv2's own give the file; none where
// they differ.
int AgreedType(pvl::imaging::Source* source, Exiv2::BasicIo& io, bool& withoutMetadata) {
  withoutMetadata = false;
  if (source == nullptr) return Exiv2::ImageType::none;
  // The guess is ours, not the caller's: the kit's last error stays.
  const int32_t kitError = IS40_GetLastError();
  const int wanted = Exiv2TypeOf(IS40_GuessFileType(*source), withoutMetadata);
  pvl::imaging::SetLastError(kitError);
  if (wanted == Exiv2::ImageType::none || Exiv2::ImageFactory::getType(io) != wanted) return Exiv2::ImageType::none;
  return wanted;
}

// exiv2 holds parsers for many formats, some of which loop or grow without
// end on a few crafted bytes. It is handed a file only when our own guess
// names a format whose metadata we read and exiv2's guess names the same
// one, so that no other parser ever sees it. A PNG whose compressed chunks
// would cost it without bound, or that it would refuse though it needs
// them for no metadata, is handed over without them.
Exiv2::Image::AutoPtr OpenGuessed(pvl::imaging::Source* source, Exiv2::BasicIo::AutoPtr io) {
  bool withoutMetadata = false;
  const int type = AgreedType(source, *io, withoutMetadata);
  if (type == Exiv2::ImageType::none || withoutMetadata) return Exiv2::Image::AutoPtr();
  if (type == Exiv2::ImageType::png) {
    if (const std::optional<std::string> bounded = PngWithoutCostlyChunks(*io)) {
      // A MemIo that owns its copy: the image outlives this text.
      io.reset(new Exiv2::MemIo());
      io->write(reinterpret_cast<const Exiv2::byte*>(bounded->data()), static_cast<long>(bounded->size()));
      io->seek(0, Exiv2::BasicIo::beg);
    }
  }
  return Exiv2::ImageFactory::open(std::move(io));
}

}  // namespace

bool IsImageWithoutMetadata(const std::string& path) {
  InitExiv2();
  pvl::imaging::SourcePtr source = IS40_OpenFileSource(path);
  Exiv2::FileIo io(path);
  bool withoutMetadata = false;
  return AgreedType(source.get(), io, withoutMetadata) != Exiv2::ImageType::none && withoutMetadata;
}

Exiv2::Image::AutoPtr OpenImageFile(const std::string& path) {
  InitExiv2();
  // A FileIo of our own: ImageFactory::open(path) would fetch "http://..."
  // names from the network.
  pvl::imaging::SourcePtr source = IS40_OpenFileSource(path);
  Exiv2::Image::AutoPtr image = OpenGuessed(source.get(), Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(path)));
  if (image.get() == nullptr) throw Exiv2::Error(Exiv2::kerFileContainsUnknownImageType, path);
  image->readMetadata();
  return image;
}

Exiv2::Image::AutoPtr OpenImageBytes(const std::string& bytes) {
  InitExiv2();
  const auto* data = reinterpret_cast<const Exiv2::byte*>(bytes.data());
  pvl::imaging::SourcePtr source = pvl::imaging::OpenBufferSource(data, bytes.size());
  Exiv2::Image::AutoPtr image =
      OpenGuessed(source.get(), Exiv2::BasicIo::AutoPtr(new Exiv2::MemIo(data, static_cast<long>(bytes.size()))));
  if (image.get() == nullptr) throw Exiv2::Error(Exiv2::kerMemoryContainsUnknownImageType);
  image->readMetadata();
  return image;
}

}  // namespace pvl::metadata

using namespace pvl::metadata;

HPVLSESSION cNewSession() {
  try {
    InitExiv2();
    HPVLSESSION handle = Sessions().Add(std::make_shared<PVLMetaSession>());
    t_openSessions.push_back(handle);
    return handle;
  } catch (...) {
    return nullptr;
  }
}

int32_t cDestroySession(HPVLSESSION session) {
  try {
    std::erase(t_openSessions, session);
    return Sessions().Remove(session) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

HPVLEXIF cNewEXIF() {
  try {
    return RegisterExif(std::make_shared<PVLExifData>());
  } catch (...) {
    return nullptr;
  }
}

HPVLIPTC cNewIPTC() {
  try {
    return RegisterIptc(std::make_shared<PVLIptcData>());
  } catch (...) {
    return nullptr;
  }
}

int32_t cDestroyEXIF(HPVLEXIF exif) {
  try {
    return ExifHandles().Remove(exif) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t cDestroyIPTC(HPVLIPTC iptc) {
  try {
    return IptcHandles().Remove(iptc) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t cRemoveMetadata(HPVLSESSION session) {
  try {
    auto s = ResolveSession(session);
    if (!s) return 0;
    for (auto& weak : s->exifRead) {
      if (auto exif = weak.lock()) {
        exif->data.clear();
        exif->keysSet.clear();
        exif->replaceAll = true;
      }
    }
    for (auto& weak : s->iptcRead) {
      if (auto iptc = weak.lock()) {
        iptc->data.clear();
        iptc->replaceAll = true;
      }
    }
    return 1;
  } catch (...) {
    return 0;
  }
}
