// Shared objects loaded at run time (dlopen/dlsym), and the file a piece of
// loaded code comes from (dladdr).
#pragma once

#include <string>

namespace pvl::win {

class Module {
 public:
  Module() = default;
  ~Module();
  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads with RTLD_NOW | RTLD_LOCAL. On failure `message` gets the loader's
  // text and the last error is set.
  bool Load(const std::string& path, std::string* message = nullptr);
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }

  // The address of an exported symbol, or null.
  void* Symbol(const char* name) const;
  template <typename Fn>
  Fn Function(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }

  // Gives up ownership: the module stays loaded for the rest of the process.
  void* Release();
  void* handle() const { return handle_; }

 private:
  void* handle_ = nullptr;
};

// The path of the binary (executable or shared object) holding `address`;
// empty when it cannot be told.
std::string ModulePathOf(const void* address);

// The path of the binary this code is linked into: the engine library when
// called from it, the program when linked statically into the program.
std::string ThisModulePath();

}  // namespace pvl::win
