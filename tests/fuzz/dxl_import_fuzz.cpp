// The DXL importer on arbitrary text, into a scratch database. Each input is
// imported inside an outer transaction that is rolled back, so the database
// stays as it was made.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/notes/dxl_import.h"
#include "platform/notes/store.h"

namespace {

pvl::notes::Store& ScratchStore() {
  static std::shared_ptr<pvl::notes::Store> store = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string file = std::string(tmp && *tmp ? tmp : "/tmp") + "/dxl-fuzz-" + std::to_string(::getpid()) + ".nsf";
    std::shared_ptr<pvl::notes::Store> s;
    if (pvl::notes::Store::Create(file, "Fuzz") != NOERROR || pvl::notes::Store::Open(file, &s) != NOERROR) std::abort();
    return s;
  }();
  return *store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pvl::notes::Store& store = ScratchStore();
  if (store.Begin() != NOERROR) std::abort();
  pvl::notes::ImportSettings settings;
  pvl::notes::ImportResult result;
  pvl::notes::ImportDxlText(store, std::string_view(reinterpret_cast<const char*>(data), size), settings, &result);
  store.Rollback();
  return 0;
}
