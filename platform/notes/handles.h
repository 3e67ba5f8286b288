// Handle tables: small numbers that stand for objects of the store, unique
// across all kinds, so a handle of the wrong kind is refused, never misread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace pvl::notes {

uint32_t NextHandleNumber();

template <class T>
class HandleTable {
 public:
  uint32_t Add(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t h = NextHandleNumber();
    map_.emplace(h, std::move(object));
    return h;
  }
  std::shared_ptr<T> Get(uint32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(handle);
    return it == map_.end() ? nullptr : it->second;
  }
  std::shared_ptr<T> Remove(uint32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(handle);
    if (it == map_.end()) return nullptr;
    auto object = std::move(it->second);
    map_.erase(it);
    return object;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<uint32_t, std::shared_ptr<T>> map_;
};

}  // namespace pvl::notes
