// Reads image facts through the engine library's own query exports, so the
// console-program tests can check what pvlcli wrote without a second decoder.
#pragma once

#include <dlfcn.h>

#include <string>
#include <utility>

#include "qlpvl.h"

class EngineQueries {
 public:
  explicit EngineQueries(const std::string& engine) : handle_(dlopen(engine.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) return;
    dimension_ = reinterpret_cast<DimensionFn>(dlsym(handle_, "GetImageDimension"));
    guess_ = reinterpret_cast<GuessFn>(dlsym(handle_, "GuessImageFormat"));
  }
  ~EngineQueries() {
    if (handle_) dlclose(handle_);
  }
  EngineQueries(const EngineQueries&) = delete;
  EngineQueries& operator=(const EngineQueries&) = delete;

  bool ok() const { return dimension_ && guess_; }
  std::pair<int, int> Size(const std::string& path) const {
    int w = 0, h = 0, bpp = 0, xr = 0, yr = 0;
    if (dimension_(path.c_str(), &w, &h, &bpp, &xr, &yr) != 1) return {-1, -1};
    return {w, h};
  }
  int Format(const std::string& path) const { return guess_(path.c_str()); }

 private:
  using DimensionFn = decltype(&::GetImageDimension);
  using GuessFn = decltype(&::GuessImageFormat);
  void* handle_;
  DimensionFn dimension_ = nullptr;
  GuessFn guess_ = nullptr;
};
