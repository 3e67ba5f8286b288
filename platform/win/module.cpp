/*
 * Wraps a dlopen handle in Module, which owns it and closes it on destruction, on reassignment, on
 * Load and on Unload, unless Release hands it off; load and lookup failures set the last error to
 * ENOENT. ModulePathOf walks the loaded objects with dl_iterate_phdr to find the one that maps an
 * address.
 */
#include "platform/win/module.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/win/last_error.h"
#include "platform/win/path.h"

namespace pvl::win {

Module::~Module() { Unload(); }

Module::Module(Module&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

// The self-check keeps a self-move from closing the handle it would then keep.
Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool Module::Load(const std::string& path, std::string* message) {
  // Any module held before is closed first, so a failed Load leaves the object unloaded.
  Unload();
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* text = ::dlerror();
    SetLastError(ENOENT);
    if (message) *message = text ? text : path + ": cannot be loaded";
    return false;
  }
  return true;
}

void Module::Unload() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* Module::Symbol(const char* name) const {
  if (!handle_) return nullptr;
  void* sym = ::dlsym(handle_, name);
  if (!sym) SetLastError(ENOENT);
  return sym;
}

void* Module::Release() { return std::exchange(handle_, nullptr); }

namespace {

struct AddressLookup {
  uintptr_t address = 0;
  bool found = false;
  bool is_program = false;
  std::string name;
};

int FindObjectOf(struct dl_phdr_info* info, size_t, void* data) {
  auto* lookup = static_cast<AddressLookup*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    // An address belongs to an object when it falls in one of its PT_LOAD segments, [dlpi_addr +
    // p_vaddr, that + p_memsz); returning 1 stops the walk at the first match.
    if (lookup->address >= start && lookup->address < start + ph.p_memsz) {
      lookup->found = true;
      // The loader lists the program itself first, with an empty name.
      lookup->is_program = !info->dlpi_name || !*info->dlpi_name;
      if (!lookup->is_program) lookup->name = info->dlpi_name;
      return 1;
    }
  }
  return 0;
}

}  // namespace

std::string ModulePathOf(const void* address) {
  AddressLookup lookup;
  lookup.address = reinterpret_cast<uintptr_t>(address);
  ::dl_iterate_phdr(&FindObjectOf, &lookup);
  if (!lookup.found) return {};
  // The program's entry has no name, so its path comes from /proc/self/exe; a library's name is
  // made absolute when realpath can resolve it, and is otherwise returned as listed.
  if (lookup.is_program) return ProgramPath();
  char resolved[PATH_MAX];
  if (::realpath(lookup.name.c_str(), resolved)) return resolved;
  return lookup.name;
}

std::string ThisModulePath() { return ModulePathOf(reinterpret_cast<const void*>(&ThisModulePath)); }

}  // namespace pvl::win
