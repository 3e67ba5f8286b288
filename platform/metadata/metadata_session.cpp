// Sessions and the handle registry of the metadata library.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/metadata/metadata_state.h"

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

Exiv2::Image::AutoPtr OpenImageFile(const std::string& path) {
  InitExiv2();
  // A FileIo of our own: ImageFactory::open(path) would fetch "http://..."
  // names from the network.
  Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(path));
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::move(io));
  if (image.get() == nullptr) throw Exiv2::Error(Exiv2::kerFileContainsUnknownImageType, path);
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
