/*
 * Loads the shared libraries each metafile kind needs with dlopen and fills one shared table of
 * function pointers with dlsym. Each kind's result, bound or a message naming the missing library
 * or function and its package, is kept in a function-local static, so it is worked out once per
 * process and never retried. Both kinds write into the same table, so binding one leaves the other
 * kind's members as they were.
 */
#include "platform/imaging/metafile_libraries.h"

#include <dlfcn.h>

#include <type_traits>
#include <vector>

namespace pvl::imaging {

namespace {

// A library by the name its package installs it under, and that package.
struct Library {
  const char* soname;
  const char* package;
};

// A lookup in a library also searches what it depends on: librsvg brings
// cairo, glib and gobject, and libwmf its lite part.
constexpr Library kWmfLibraries[] = {{"libwmf-0.2.so.7", "libwmf-0.2-7"}};
constexpr Library kEmfLibraries[] = {{"libemf2svg.so.1", "libemf2svg1"}, {"librsvg-2.so.2", "librsvg2-2"}};

// One kind's binding: the functions, or why they are not there.
struct Binding {
  bool bound = false;
  std::string problem;
};

MetafileLibraries& Shared() {
  static MetafileLibraries libs;
  return libs;
}

template <typename Libraries, typename BindAll>
Binding Bind(const char* kind, const Libraries& libraries, BindAll&& bindAll) {
  Binding binding;
  std::vector<void*> handles;
  for (const Library& library : libraries) {
    // RTLD_NOW resolves every symbol at load time, so a library whose own dependencies are unmet
    // fails here, not at its first call.
    void* handle = ::dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      binding.problem = std::string(kind) + " pictures need the library " + library.soname +
                        ", which could not be loaded (" + (why ? why : "not found") +
                        "); install the package " + library.package + ".";
      return binding;
    }
    handles.push_back(handle);
  }
  std::string missing;
  // Each name is tried in every handle in list order and the first hit wins; every member is
  // assigned, null when absent, but only the first missing name is reported.
  auto bind = [&](auto& member, const char* name) {
    void* symbol = nullptr;
    for (void* handle : handles)
      if ((symbol = ::dlsym(handle, name)) != nullptr) break;
    member = reinterpret_cast<std::remove_reference_t<decltype(member)>>(symbol);
    if (symbol == nullptr && missing.empty()) missing = name;
  };
  bindAll(bind);
  if (!missing.empty()) {
    std::string packages;
    for (const Library& library : libraries) packages += std::string(packages.empty() ? "" : " and ") + library.package;
    binding.problem = std::string(kind) + " pictures need the function " + missing +
                      ", which the installed libraries lack; install the current package " + packages + ".";
    return binding;
  }
  // Reached only when every library opened and every name resolved; on any failure bound stays
  // false and problem is set.
  binding.bound = true;
  return binding;
}

const Binding& WmfBinding() {
  // A function-local static is initialised once even under concurrent calls, so the libraries are
  // opened at most once, even after a failure.
  static const Binding binding = Bind("WMF", kWmfLibraries, [](auto& bind) {
    MetafileLibraries& libs = Shared();
#define PVL_METAFILE_BIND(name) bind(libs.name, #name);
    PVL_WMF_FUNCTIONS(PVL_METAFILE_BIND)
#undef PVL_METAFILE_BIND
  });
  return binding;
}

const Binding& EmfBinding() {
  static const Binding binding = Bind("EMF", kEmfLibraries, [](auto& bind) {
    MetafileLibraries& libs = Shared();
#define PVL_METAFILE_BIND(name) bind(libs.name, #name);
    PVL_EMF_FUNCTIONS(PVL_METAFILE_BIND)
#undef PVL_METAFILE_BIND
  });
  return binding;
}

const Binding& BindingOf(MetafileKind kind) { return kind == MetafileKind::kWmf ? WmfBinding() : EmfBinding(); }

}  // namespace

const MetafileLibraries* BindMetafileLibraries(MetafileKind kind) {
  // The pointer is to the whole shared table, which also holds the other kind's members, bound or
  // not.
  return BindingOf(kind).bound ? &Shared() : nullptr;
}

const MetafileLibraries& BoundMetafileLibraries() { return Shared(); }

std::string MetafileLibraryProblem(MetafileKind kind) { return BindingOf(kind).problem; }

}  // namespace pvl::imaging
