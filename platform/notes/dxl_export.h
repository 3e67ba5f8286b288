// Writing notes of a database as DXL.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notes/store.h"

namespace pvl::notes {

constexpr const char* kDxlNamespace = "http://www.lotus.com/dxl";

struct ExportSettings {
  int richtextOption = 1;  // 1 readable markup, 0 exact form (rawitemdata)
  bool rootAttributes = true;
  bool xmlDeclaration = true;
  bool doctype = true;
  std::string doctypeSystem;
  std::string banner;
  std::vector<std::string> omitItems;      // names, any case
  std::vector<std::string> restrictItems;  // when not empty: only these
};

using DxlWriter = std::function<void(std::string_view)>;

enum class ExportScope { kNotes, kDatabase, kAclOnly };

// Writes a database element with the notes (note IDs that name no live note
// are skipped), or with the whole database, or with its ACL only.
STATUS ExportDxl(Store& store, ExportScope scope, const std::vector<NOTEID>& noteIDs,
                 const ExportSettings& settings, const DxlWriter& writer, std::string* log);

// One item as DXL (<item ...>...</item>), for tests and tools.
std::string ItemDxl(const ItemData& item, int richtextOption);

}  // namespace pvl::notes
