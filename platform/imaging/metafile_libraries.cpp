#include "platform/imaging/metafile_libraries.h"

#include <dlfcn.h>

#include <iterator>
#include <type_traits>

namespace pvl::imaging {

namespace {

// The libraries by the names their packages install them under. A lookup
// in one also searches what it depends on: librsvg brings cairo, glib and
// gobject, and libwmf its lite part.
constexpr const char* kLibraries[] = {"libwmf-0.2.so.7", "libemf2svg.so.1", "librsvg-2.so.2"};

bool Bind(MetafileLibraries& libs) {
  void* handles[std::size(kLibraries)] = {};
  for (size_t i = 0; i < std::size(kLibraries); ++i) {
    handles[i] = ::dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
    if (handles[i] == nullptr) return false;
  }
  bool complete = true;
  auto bind = [&](auto& member, const char* name) {
    void* symbol = nullptr;
    for (void* handle : handles) {
      if ((symbol = ::dlsym(handle, name)) != nullptr) break;
    }
    member = reinterpret_cast<std::remove_reference_t<decltype(member)>>(symbol);
    complete = complete && symbol != nullptr;
  };
#define PVL_METAFILE_BIND(name) bind(libs.name, #name);
  PVL_METAFILE_FUNCTIONS(PVL_METAFILE_BIND)
#undef PVL_METAFILE_BIND
  return complete;
}

}  // namespace

const MetafileLibraries* BindMetafileLibraries() {
  static const MetafileLibraries* const bound = [] {
    static MetafileLibraries libs;
    return Bind(libs) ? &libs : nullptr;
  }();
  return bound;
}

}  // namespace pvl::imaging
