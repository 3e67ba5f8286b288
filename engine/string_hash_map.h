// A string-keyed map whose walk order is part of what the engine writes:
// the variables, IPTC and EXIF lines come out in this order into documents,
// fields and templates. Keys live in 17 buckets by the hash h = h * 33 + c
// (each byte taken as a signed char, unsigned 32-bit arithmetic); a walk
// visits the buckets in ascending order and, inside one bucket, the most
// recently added key first. Setting an existing key keeps its place.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pvl {

template <typename Value>
class CStringHashMap {
 public:
  static constexpr uint32_t kBuckets = 17;

  static uint32_t Hash(std::string_view key) {
    uint32_t h = 0;
    for (char c : key) h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return h;
  }

  // Stores the value under the key, replacing an earlier value in place.
  void Set(std::string_view key, Value value) {
    auto& bucket = buckets_[Hash(key) % kBuckets];
    for (auto& entry : bucket)
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    // Newest first: kept at the back, walked backwards.
    bucket.emplace_back(std::string(key), std::move(value));
    ++size_;
  }

  const Value* Find(std::string_view key) const {
    const auto& bucket = buckets_[Hash(key) % kBuckets];
    for (const auto& entry : bucket)
      if (entry.first == key) return &entry.second;
    return nullptr;
  }
  Value* Find(std::string_view key) {
    return const_cast<Value*>(static_cast<const CStringHashMap*>(this)->Find(key));
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void clear() {
    for (auto& bucket : buckets_) bucket.clear();
    size_ = 0;
  }

  // Calls fn(key, value) for every entry in walk order.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (const auto& bucket : buckets_)
      for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) fn(it->first, it->second);
  }

 private:
  std::array<std::vector<std::pair<std::string, Value>>, kBuckets> buckets_;
  size_t size_ = 0;
};

}  // namespace pvl
