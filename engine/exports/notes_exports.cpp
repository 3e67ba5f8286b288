// The exports of the Notes road: ImportImage and its two variants. A call
// that something other than a Notes status escaped answers kResultFailed,
// with the exception's message as its last error.
#include "engine/engine_errors.h"
#include "engine/exports/library_globals.h"
#include "engine/notes_import.h"
#include "engine/notes_kit_type.h"
#include "platform/win/export.h"
#include "qlpvl.h"

using pvl::engine::GuardedRun;
using pvl::engine::Text;

namespace {

// The library's module and version, and the installation's kit type, read
// anew for each call.
pvl::engine::LibraryFacts Facts() {
  pvl::engine::LibraryFacts facts;
  facts.moduleHandle = pvl::engine::LibraryModuleHandle();
  facts.kitType = GetNotesKitType();
  facts.majorVersion = pvl::engine::LibraryMajorVersion();
  facts.minorVersion = pvl::engine::LibraryMinorVersion();
  facts.buildNumber = pvl::engine::LibraryBuildNumber();
  return facts;
}

}  // namespace

PVL_EXPORT int QLPVL_STDCALL ImportImage(const char* server, const char* database, const char* unid, const char* field,
                                         const char* source, const char* options) {
  return GuardedRun("ImportImage", kResultFailed, [&] {
    return pvl::engine::RunImportImage(Facts(), Text(server), Text(database), Text(unid), Text(field), Text(source),
                                       Text(options));
  });
}

PVL_EXPORT int QLPVL_STDCALL AttachImage(const char* server, const char* database, const char* unid, const char* field,
                                         const char* source, const char* options) {
  return GuardedRun("AttachImage", kResultFailed, [&] {
    return pvl::engine::RunAttachImage(Facts(), Text(server), Text(database), Text(unid), Text(field), Text(source),
                                       Text(options));
  });
}

PVL_EXPORT int QLPVL_STDCALL ImportImageAsResource(const char* server, const char* database, const char* unid,
                                                   const char* resourceName, int width, int height, const char* field,
                                                   const char* source, const char* options) {
  return GuardedRun("ImportImageAsResource", kResultFailed, [&] {
    return pvl::engine::RunImportImageAsResource(Facts(), Text(server), Text(database), Text(unid),
                                                 Text(resourceName), width, height, Text(field), Text(source),
                                                 Text(options));
  });
}
