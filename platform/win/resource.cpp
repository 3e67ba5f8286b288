/*
 * Maps a resource type and number to a block of bytes registered in this process, matching the
 * type without regard to ASCII case. RegisterResource keeps only a view of the caller's bytes, not
 * a copy, so they must outlive every lookup. FindResource and ResourceNumbers read the same map
 * under one mutex.
 */
#include "platform/win/resource.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace pvl::win {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::pair<std::string, uint32_t>, std::string_view> entries;
};

// Built on first use, because registrations run from static constructors in
// an order no one controls.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Local: platform/ cannot call common/'s ToUpperAscii.
std::string UpperType(std::string_view type) {
  std::string out(type);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

void RegisterResource(std::string_view type, uint32_t number, const unsigned char* data,
                      size_t size) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // Registering the same type and number again replaces the earlier view.
  r.entries[{UpperType(type), number}] = std::string_view(reinterpret_cast<const char*>(data), size);
}

std::optional<std::string_view> FindResource(std::string_view type, uint32_t number) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find({UpperType(type), number});
  if (it == r.entries.end()) return std::nullopt;
  return it->second;
}

std::vector<uint32_t> ResourceNumbers(std::string_view type) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  std::vector<uint32_t> numbers;
  std::string key = UpperType(type);
  for (const auto& [k, v] : r.entries) {
    // The map orders by type and then number, so the numbers come out in ascending order.
    if (k.first == key) numbers.push_back(k.second);
  }
  return numbers;
}

}  // namespace pvl::win
