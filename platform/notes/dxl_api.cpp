/*
 * Serves the API's DXL importer and exporter handles. Each handle in g_importers or g_exporters
 * names an Importer or Exporter whose settings the property calls set. DXLImport and the export
 * calls pass those settings, and the caller's reader or writer callback, to ImportDxl or ExportDxl
 * on the store behind the database handle. The log and the error flag of a run stay on the handle
 * until the next run. An importer also keeps the ids it imported, which are turned into an id
 * table only when that property is first asked for.
 */
#include "platform/notes/dxl_api.h"

#include <cstring>

#include "platform/notes/dxl_export.h"
#include "platform/notes/dxl_import.h"
#include "platform/notes/handles.h"
#include "platform/notes/note_state.h"

namespace pvl::notes {
// The store behind a database handle; the callers here treat an empty pointer as no database.
std::shared_ptr<Store> DatabaseStore(DBHANDLE h);
}

using namespace pvl::notes;

namespace {

// settings and result are what ImportDxl uses. The other numeric fields are only stored and
// answered by the property calls in this file.
struct Importer {
  ImportSettings settings;
  int32_t createFullTextIndex = 0;
  int32_t inputValidation = 2;
  int32_t exitOnFirstFatalError = 1;
  int32_t unknownTokenLog = 4;
  int32_t compileLotusScript = 1;
  ImportResult result;
  // The id table answered for DXL_IMPORT_IMPORTED_NOTE_LIST; NULLHANDLE until first asked for.
  DHANDLE importedTable = NULLHANDLE;
};

// settings and log go to ExportDxl. charset, mimeOption, forceNoteFormat, exitOnFirstFatalError,
// convertBitmaps and resultLogComment are only stored and, for charset, answered.
struct Exporter {
  ExportSettings settings;
  int32_t charset = 0;
  int32_t mimeOption = 0;
  int32_t forceNoteFormat = 0;
  int32_t exitOnFirstFatalError = 0;
  int32_t convertBitmaps = 0;
  std::string resultLogComment;
  std::string log;
  bool errorLogged = false;
};

HandleTable<Importer> g_importers;
HandleTable<Exporter> g_exporters;

// The values accepted for the ACL, design and documents options; any other gives
// ERR_DXL_OPTION_VALUE.
bool ValidOption(int32_t v) {
  return v == 1 || v == 2 || v == 3 || v == 5 || v == 6 || v == 9 || v == 10;
}

// value points to a DHANDLE of a text list, locked while it is read. out is cleared only once the
// handle locks, so a bad handle leaves the previous list in place. Entries whose text cannot be
// read are skipped.
bool ReadTextList(const void* value, std::vector<std::string>* out) {
  DHANDLE h = *static_cast<const DHANDLE*>(value);
  const void* list = OSLockObject(h);
  if (!list) return false;
  out->clear();
  uint16_t n = ListGetNumEntries(list, false);
  for (uint16_t i = 0; i < n; ++i) {
    const char* text = nullptr;
    uint16_t length = 0;
    if (ListGetText(list, false, i, &text, &length) == NOERROR) out->emplace_back(text, length);
  }
  OSUnlockObject(h);
  return true;
}

}  // namespace

STATUS DXLCreateImporter(DXLIMPORTHANDLE* rethImporter) {
  if (!rethImporter) return ERR_BAD_PARAM;
  *rethImporter = g_importers.Add(std::make_shared<Importer>());
  return NOERROR;
}

STATUS DXLDeleteImporter(DXLIMPORTHANDLE hImporter) {
  auto imp = g_importers.Remove(hImporter);
  if (!imp) return ERR_INVALID_HANDLE;
  if (imp->importedTable) IDDestroyTable(imp->importedTable);
  return NOERROR;
}

STATUS DXLSetImporterProperty(DXLIMPORTHANDLE hImporter, int property, const void* value) {
  auto imp = g_importers.Get(hImporter);
  if (!imp) return ERR_INVALID_HANDLE;
  if (!value) return ERR_BAD_PARAM;
  // Read as an int32 before the property is known, so value must point to at least four bytes.
  int32_t v = *static_cast<const int32_t*>(value);
  switch (property) {
    case DXL_IMPORT_ACL_OPTION:
    case DXL_IMPORT_DESIGN_OPTION:
    case DXL_IMPORT_DOCUMENTS_OPTION:
      if (!ValidOption(v)) return ERR_DXL_OPTION_VALUE;
      (property == DXL_IMPORT_ACL_OPTION      ? imp->settings.aclOption
       : property == DXL_IMPORT_DESIGN_OPTION ? imp->settings.designOption
                                              : imp->settings.documentsOption) = v;
      return NOERROR;
    case DXL_IMPORT_CREATE_FULLTEXT_INDEX: imp->createFullTextIndex = v; return NOERROR;
    // Any nonzero value counts as true.
    case DXL_IMPORT_REPLACE_DB_PROPERTIES: imp->settings.replaceDbProperties = v != 0; return NOERROR;
    case DXL_IMPORT_INPUT_VALIDATION: imp->inputValidation = v; return NOERROR;
    case DXL_IMPORT_REPLICA_REQUIRED: imp->settings.replicaRequired = v != 0; return NOERROR;
    case DXL_IMPORT_EXIT_ON_FIRST_FATAL_ERROR: imp->exitOnFirstFatalError = v; return NOERROR;
    case DXL_IMPORT_UNKNOWN_TOKEN_LOG: imp->unknownTokenLog = v; return NOERROR;
    case DXL_IMPORT_COMPILE_LOTUSSCRIPT: imp->compileLotusScript = v; return NOERROR;
    default: return ERR_DXL_PROPERTY;
  }
}

STATUS DXLGetImporterProperty(DXLIMPORTHANDLE hImporter, int property, void* retValue) {
  auto imp = g_importers.Get(hImporter);
  if (!imp) return ERR_INVALID_HANDLE;
  if (!retValue) return ERR_BAD_PARAM;
  auto* out = static_cast<int32_t*>(retValue);
  switch (property) {
    case DXL_IMPORT_ACL_OPTION: *out = imp->settings.aclOption; return NOERROR;
    case DXL_IMPORT_DESIGN_OPTION: *out = imp->settings.designOption; return NOERROR;
    case DXL_IMPORT_DOCUMENTS_OPTION: *out = imp->settings.documentsOption; return NOERROR;
    case DXL_IMPORT_CREATE_FULLTEXT_INDEX: *out = imp->createFullTextIndex; return NOERROR;
    case DXL_IMPORT_REPLACE_DB_PROPERTIES: *out = imp->settings.replaceDbProperties; return NOERROR;
    case DXL_IMPORT_INPUT_VALIDATION: *out = imp->inputValidation; return NOERROR;
    case DXL_IMPORT_REPLICA_REQUIRED: *out = imp->settings.replicaRequired; return NOERROR;
    case DXL_IMPORT_EXIT_ON_FIRST_FATAL_ERROR: *out = imp->exitOnFirstFatalError; return NOERROR;
    case DXL_IMPORT_UNKNOWN_TOKEN_LOG: *out = imp->unknownTokenLog; return NOERROR;
    case DXL_IMPORT_COMPILE_LOTUSSCRIPT: *out = imp->compileLotusScript; return NOERROR;
    // Each request answers a new text handle made from the last import's log.
    case DXL_IMPORT_RESULT_LOG:
      *static_cast<DHANDLE*>(retValue) = AllocText(imp->result.log);
      return NOERROR;
    case DXL_IMPORT_IMPORTED_NOTE_LIST: {
      // Built once from result.imported; the same handle is answered until the next import or
      // DXLDeleteImporter destroys it.
      if (!imp->importedTable) {
        auto table = std::make_shared<IdTable>();
        table->ids = imp->result.imported;
        imp->importedTable = AddIdTable(table);
      }
      *static_cast<DHANDLE*>(retValue) = imp->importedTable;
      return NOERROR;
    }
    default: return ERR_DXL_PROPERTY;
  }
}

STATUS DXLImport(DXLIMPORTHANDLE hImporter, XML_READ_FUNCTION reader, DBHANDLE hDB, void* action) {
  auto imp = g_importers.Get(hImporter);
  if (!imp) return ERR_INVALID_HANDLE;
  // The previous import's table is destroyed before its result is cleared, so a handle answered
  // earlier stops being valid.
  if (imp->importedTable) {
    IDDestroyTable(imp->importedTable);
    imp->importedTable = NULLHANDLE;
  }
  imp->result = ImportResult{};
  auto store = DatabaseStore(hDB);
  // Without a store or a reader nothing runs, but the log and error flag still record the failure.
  if (!store || !reader) {
    imp->result.log = "DXL import failed: no database to import into";
    imp->result.errorLogged = true;
    return ERR_DXL_NO_DATABASE;
  }
  // The transaction depth before the import, so that on out-of-memory only the transactions the
  // import itself opened are rolled back.
  const int depth = store->Depth();
  try {
    return ImportDxl(
        *store,
        [&](char* buf, size_t length) {
          // Hands the caller's reader the buffer and action, with the length narrowed to uint32;
          // its count of bytes read is passed back to the importer.
          return static_cast<size_t>(reader(reinterpret_cast<unsigned char*>(buf), static_cast<uint32_t>(length), action));
        },
        imp->settings, &imp->result);
  } catch (const std::bad_alloc&) {
    // Only what the import itself began: a caller's transaction stays.
    while (store->Depth() > depth) store->Rollback();
    imp->result.log = "DXL import failed: out of memory";
    imp->result.errorLogged = true;
    return ERR_MEMORY;
  }
}

bool DXLImportWasErrorLogged(DXLIMPORTHANDLE hImporter) {
  auto imp = g_importers.Get(hImporter);
  return imp && imp->result.errorLogged;
}

STATUS DXLCreateExporter(DXLEXPORTHANDLE* rethExporter) {
  if (!rethExporter) return ERR_BAD_PARAM;
  *rethExporter = g_exporters.Add(std::make_shared<Exporter>());
  return NOERROR;
}

STATUS DXLDeleteExporter(DXLEXPORTHANDLE hExporter) {
  return g_exporters.Remove(hExporter) ? NOERROR : ERR_INVALID_HANDLE;
}

STATUS DXLSetExporterProperty(DXLEXPORTHANDLE hExporter, int property, const void* value) {
  auto exp = g_exporters.Get(hExporter);
  if (!exp) return ERR_INVALID_HANDLE;
  if (!value) return ERR_BAD_PARAM;
  // Text properties read value as a NUL-terminated string, number properties as an int32, and the
  // item-name lists as a DHANDLE of a text list.
  auto text = [&] { return std::string(static_cast<const char*>(value)); };
  auto num = [&] { return *static_cast<const int32_t*>(value); };
  switch (property) {
    case DXL_EXPORT_DOCTYPE_SYSTEM: exp->settings.doctypeSystem = text(); return NOERROR;
    case DXL_EXPORT_BANNER_COMMENTS: exp->settings.banner = text(); return NOERROR;
    case DXL_EXPORT_RESULT_LOG_COMMENT: exp->resultLogComment = text(); return NOERROR;
    case DXL_EXPORT_CHARSET: exp->charset = num(); return NOERROR;
    case DXL_EXPORT_RICHTEXT_OPTION: exp->settings.richtextOption = num(); return NOERROR;
    case DXL_EXPORT_MIME_OPTION: exp->mimeOption = num(); return NOERROR;
    case DXL_EXPORT_FORCE_NOTE_FORMAT: exp->forceNoteFormat = num(); return NOERROR;
    case DXL_EXPORT_EXIT_ON_FIRST_FATAL_ERROR: exp->exitOnFirstFatalError = num(); return NOERROR;
    // Any nonzero value counts as true.
    case DXL_EXPORT_OUTPUT_ROOT_ATTRS: exp->settings.rootAttributes = num() != 0; return NOERROR;
    case DXL_EXPORT_OUTPUT_XML_DECL: exp->settings.xmlDeclaration = num() != 0; return NOERROR;
    case DXL_EXPORT_OUTPUT_DOCTYPE: exp->settings.doctype = num() != 0; return NOERROR;
    case DXL_EXPORT_CONVERT_NOTESBITMAPS_TO_GIF: exp->convertBitmaps = num(); return NOERROR;
    case DXL_EXPORT_OMIT_ITEM_NAMES:
      return ReadTextList(value, &exp->settings.omitItems) ? NOERROR : ERR_INVALID_HANDLE;
    case DXL_EXPORT_RESTRICT_TO_ITEM_NAMES:
      return ReadTextList(value, &exp->settings.restrictItems) ? NOERROR : ERR_INVALID_HANDLE;
    default: return ERR_DXL_PROPERTY;
  }
}

STATUS DXLGetExporterProperty(DXLEXPORTHANDLE hExporter, int property, void* retValue) {
  auto exp = g_exporters.Get(hExporter);
  if (!exp) return ERR_INVALID_HANDLE;
  if (!retValue) return ERR_BAD_PARAM;
  auto* out = static_cast<int32_t*>(retValue);
  switch (property) {
    // The log of the last export, as a new text handle on each request.
    case DXL_EXPORT_RESULT_LOG: *static_cast<DHANDLE*>(retValue) = AllocText(exp->log); return NOERROR;
    case DXL_EXPORT_RICHTEXT_OPTION: *out = exp->settings.richtextOption; return NOERROR;
    case DXL_EXPORT_CHARSET: *out = exp->charset; return NOERROR;
    case DXL_EXPORT_OUTPUT_ROOT_ATTRS: *out = exp->settings.rootAttributes; return NOERROR;
    case DXL_EXPORT_OUTPUT_XML_DECL: *out = exp->settings.xmlDeclaration; return NOERROR;
    case DXL_EXPORT_OUTPUT_DOCTYPE: *out = exp->settings.doctype; return NOERROR;
    default: return ERR_DXL_PROPERTY;
  }
}

namespace {

// Shared by the three export calls. The log and flag are cleared first, so they describe only this
// run.
STATUS RunExport(DXLEXPORTHANDLE hExporter, XML_WRITE_FUNCTION writer, DBHANDLE hDB, ExportScope scope,
                 const std::vector<NOTEID>& ids, void* action) {
  auto exp = g_exporters.Get(hExporter);
  if (!exp) return ERR_INVALID_HANDLE;
  exp->log.clear();
  exp->errorLogged = false;
  auto store = DatabaseStore(hDB);
  // Without a store or a writer the export fails with ERR_INVALID_HANDLE, and the log says so.
  if (!store || !writer) {
    exp->log = "DXL export failed: no database";
    exp->errorLogged = true;
    return ERR_INVALID_HANDLE;
  }
  try {
    STATUS st = ExportDxl(
        *store, scope, ids, exp->settings,
        [&](std::string_view bytes) {
          // Each piece of output goes to the writer with the caller's action, its length narrowed
          // to uint32.
          writer(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), action);
        },
        &exp->log);
    // Any status other than NOERROR marks the log as holding an error.
    if (st != NOERROR) exp->errorLogged = true;
    return st;
  } catch (const std::bad_alloc&) {
    exp->log = "DXL export failed: out of memory";
    exp->errorLogged = true;
    return ERR_MEMORY;
  }
}

}  // namespace

STATUS DXLExportDatabase(DXLEXPORTHANDLE hExporter, XML_WRITE_FUNCTION writer, DBHANDLE hDB, void* action) {
  // The whole-database and ACL scopes take no ids.
  return RunExport(hExporter, writer, hDB, ExportScope::kDatabase, {}, action);
}

STATUS DXLExportACL(DXLEXPORTHANDLE hExporter, XML_WRITE_FUNCTION writer, DBHANDLE hDB, void* action) {
  return RunExport(hExporter, writer, hDB, ExportScope::kAclOnly, {}, action);
}

STATUS DXLExportIDTable(DXLEXPORTHANDLE hExporter, XML_WRITE_FUNCTION writer, DBHANDLE hDB, DHANDLE hIDTable,
                        void* action) {
  auto table = GetIdTable(hIDTable);
  if (!table) return ERR_INVALID_HANDLE;
  // The ids are copied in the table's own order before the export runs.
  std::vector<NOTEID> ids(table->ids.begin(), table->ids.end());
  return RunExport(hExporter, writer, hDB, ExportScope::kNotes, ids, action);
}

bool DXLExportWasErrorLogged(DXLEXPORTHANDLE hExporter) {
  auto exp = g_exporters.Get(hExporter);
  return exp && exp->errorLogged;
}
