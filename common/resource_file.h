// CResourceFile writes one resource compiled into our binaries (found by type
// name and number) into a file, and deletes that file again on request or
// when the object is destroyed. Results are error codes (0 = success; the
// codes are the platform's errno values).
#pragma once

#include <cstdint>
#include <string>

class CResourceFile {
 public:
  CResourceFile() = default;
  // module: the binary that holds the resource; resources of every binary
  // loaded in the process are found alike, so it is kept for the record only.
  CResourceFile(uint16_t identifier, const std::string& typeName, const void* module = nullptr);
  virtual ~CResourceFile();
  CResourceFile(const CResourceFile&) = delete;
  CResourceFile& operator=(const CResourceFile&) = delete;

  // Deletes a file extracted earlier (its failure is returned and nothing
  // changes), then takes the four values.
  int32_t SetResource(uint16_t identifier, const std::string& typeName, const void* module,
                      bool deleteOnDestruction);
  // Writes the resource's bytes to target (replacing an existing file). The
  // target is recorded as this object's file only once it has been written,
  // so a missing resource never leads to deleting a file it did not write.
  int32_t Extract(const std::string& target);
  // Deletes the extracted file, if any; a failed deletion keeps the name.
  int32_t DeleteFile();

  const std::string& GetTargetName() const { return targetName_; }

 private:
  std::string targetName_;
  const void* module_ = nullptr;
  std::string typeName_;
  uint16_t identifier_ = 0;
  bool deleteOnDestruction_ = true;
};
