// Reading DXL into a database with expat, as one transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/notes/store.h"

namespace pvl::notes {

struct ImportSettings {
  int aclOption = 1;        // DXL_IMPORT_OPTION values
  int designOption = 1;
  int documentsOption = 2;
  bool replaceDbProperties = false;
  bool replicaRequired = true;
};

struct ImportResult {
  std::set<NOTEID> imported;  // notes created or changed
  std::vector<NOTEID> order;  // the same, in the order of the DXL
  std::string log;            // on failure: where and why
  bool errorLogged = false;
};

// Fills buffer with at most length bytes; 0 ends the input.
using DxlReader = std::function<size_t(char* buffer, size_t length)>;

// inputSize, when known (else 0), is the length of the whole document: large
// pictures are then decoded into room set aside once.
STATUS ImportDxl(Store& store, const DxlReader& reader, const ImportSettings& settings, ImportResult* result,
                 uint64_t inputSize = 0);
// Reads one <item> element as the importer would; false when it is no item
// or is malformed. The exporter uses it to prove that an item's markup
// brings back exactly the stored item.
bool ParseItemFragment(std::string_view xml, ItemData* item);

STATUS ImportDxlText(Store& store, std::string_view dxl, const ImportSettings& settings, ImportResult* result);

}  // namespace pvl::notes
