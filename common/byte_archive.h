// A byte archive through which an object stores its state and loads it back,
// e.g. as a binary registry value. Numbers are stored little-endian in their
// own width; a text as its 32-bit byte count and its bytes. Reading past the
// end fails the archive instead of throwing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace pvl {

class ByteArchive {
 public:
  // An archive that stores into an empty buffer.
  ByteArchive() = default;
  // An archive that loads from the given bytes.
  explicit ByteArchive(std::string bytes) : bytes_(std::move(bytes)), storing_(false) {}

  bool IsStoring() const { return storing_; }
  bool IsLoading() const { return !storing_; }
  // False once a load ran past the end or a store was attempted on a loader.
  bool ok() const { return ok_; }
  const std::string& bytes() const { return bytes_; }

  void Write(const void* data, size_t size) {
    if (!storing_) {
      ok_ = false;
      return;
    }
    bytes_.append(static_cast<const char*>(data), size);
  }
  bool Read(void* data, size_t size) {
    if (storing_ || bytes_.size() - pos_ < size) {
      ok_ = false;
      std::memset(data, 0, size);
      return false;
    }
    std::memcpy(data, bytes_.data() + pos_, size);
    pos_ += size;
    return true;
  }

  template <typename T>
    requires std::is_arithmetic_v<T>
  ByteArchive& operator<<(T value) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));  // x86_64 is little-endian
    Write(raw, sizeof(T));
    return *this;
  }
  template <typename T>
    requires std::is_arithmetic_v<T>
  ByteArchive& operator>>(T& value) {
    Read(&value, sizeof(T));
    return *this;
  }
  ByteArchive& operator<<(const std::string& text) {
    *this << static_cast<uint32_t>(text.size());
    Write(text.data(), text.size());
    return *this;
  }
  ByteArchive& operator>>(std::string& text) {
    uint32_t size = 0;
    *this >> size;
    if (!ok_ || bytes_.size() - pos_ < size) {
      ok_ = false;
      text.clear();
      return *this;
    }
    text.assign(bytes_, pos_, size);
    pos_ += size;
    return *this;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
  bool storing_ = true;
  bool ok_ = true;
};

// An object that writes its state to a storing archive and reads it from a
// loading one.
class Serializable {
 public:
  virtual ~Serializable() = default;
  virtual void Serialize(ByteArchive& archive) = 0;
};

}  // namespace pvl
