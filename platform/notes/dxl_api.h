// The DXL importer and exporter of the note store. DXL is read with expat
// (no DTD is loaded, no external entity is resolved, entity declarations are
// refused) and written as UTF-8 in the standard DXL namespace.
//
// Import: the caller's reader is called until it returns 0; the whole import
// is one transaction: on any error nothing of it stays in the database, the
// call returns ERR_DXL_IMPORT (or a more precise status), DXLImportWasErrorLogged
// answers true and the result log names the line and column.
// Export: the writer receives the DXL in pieces, in order.
#pragma once

#include <cstdint>

#include "platform/notes/notes_api.h"
#include "platform/notes/notes_types.h"

using DXLIMPORTHANDLE = uint32_t;
using DXLEXPORTHANDLE = uint32_t;

// Pull reader: fill at most length bytes into buffer, return the count; 0 ends the input.
using XML_READ_FUNCTION = uint32_t (*)(unsigned char* buffer, uint32_t length, void* action);
// Writer: receives length bytes of DXL.
using XML_WRITE_FUNCTION = void (*)(const unsigned char* bytes, uint32_t length, void* action);

// Importer properties. Integer properties are passed as a pointer to an
// int32_t; Get of the log gives a DHANDLE (NUL-terminated text, the caller
// frees it with OSMemFree); Get of the imported-note list gives the DHANDLE of
// an ID table that the importer owns (valid until DXLDeleteImporter).
enum DXL_IMPORT_PROPERTY : int {
  DXL_IMPORT_ACL_OPTION = 1,
  DXL_IMPORT_DESIGN_OPTION = 2,
  DXL_IMPORT_DOCUMENTS_OPTION = 3,
  DXL_IMPORT_CREATE_FULLTEXT_INDEX = 4,
  DXL_IMPORT_REPLACE_DB_PROPERTIES = 5,    // 1: databaseinfo title and settings replace the database's
  DXL_IMPORT_INPUT_VALIDATION = 6,         // 0 never, 1 auto, 2 always: accepted, no DTD is loaded
  DXL_IMPORT_REPLICA_REQUIRED = 7,         // 1: replace/update only when the DXL's replica ID matches
  DXL_IMPORT_EXIT_ON_FIRST_FATAL_ERROR = 8,
  DXL_IMPORT_UNKNOWN_TOKEN_LOG = 9,
  DXL_IMPORT_RESULT_LOG = 11,              // Get only
  DXL_IMPORT_IMPORTED_NOTE_LIST = 12,      // Get only
  DXL_IMPORT_COMPILE_LOTUSSCRIPT = 13,
};

// Values of the ACL, design and documents options.
enum DXL_IMPORT_OPTION : int {
  DXLIMPORTOPTION_IGNORE = 1,
  DXLIMPORTOPTION_CREATE = 2,                  // always a new note (a new UNID when the DXL's is taken)
  DXLIMPORTOPTION_IGNORE_ELSE_CREATE = 3,
  DXLIMPORTOPTION_REPLACE_ELSE_IGNORE = 5,
  DXLIMPORTOPTION_REPLACE_ELSE_CREATE = 6,     // the note keeps its identity, gets exactly the imported items
  DXLIMPORTOPTION_UPDATE_ELSE_IGNORE = 9,
  DXLIMPORTOPTION_UPDATE_ELSE_CREATE = 10,     // imported items replace those of the same name, others stay
};

// Exporter properties. Integers through a pointer to int32_t; texts (3, 4, 7)
// through a pointer to a NUL-terminated text; item-name lists (15, 16) through
// a pointer to the DHANDLE of a text list (ListAllocate), which the exporter
// copies. Get of DXL_EXPORT_RESULT_LOG gives a DHANDLE as for the importer.
enum DXL_EXPORT_PROPERTY : int {
  DXL_EXPORT_RESULT_LOG = 1,
  DXL_EXPORT_DOCTYPE_SYSTEM = 3,
  DXL_EXPORT_BANNER_COMMENTS = 4,          // written as a comment after the declaration
  DXL_EXPORT_CHARSET = 5,                  // 0 UTF-8 (the only one written)
  DXL_EXPORT_RICHTEXT_OPTION = 6,          // 1 readable markup, 0 exact form (rawitemdata)
  DXL_EXPORT_RESULT_LOG_COMMENT = 7,
  DXL_EXPORT_MIME_OPTION = 11,
  DXL_EXPORT_OMIT_ITEM_NAMES = 15,
  DXL_EXPORT_RESTRICT_TO_ITEM_NAMES = 16,
  DXL_EXPORT_FORCE_NOTE_FORMAT = 30,
  DXL_EXPORT_EXIT_ON_FIRST_FATAL_ERROR = 31,
  DXL_EXPORT_OUTPUT_ROOT_ATTRS = 32,
  DXL_EXPORT_OUTPUT_XML_DECL = 33,
  DXL_EXPORT_OUTPUT_DOCTYPE = 34,
  DXL_EXPORT_CONVERT_NOTESBITMAPS_TO_GIF = 35,
};
constexpr int32_t DXL_RICHTEXT_OPTION_RAW = 0;
constexpr int32_t DXL_RICHTEXT_OPTION_DXL = 1;

STATUS DXLCreateImporter(DXLIMPORTHANDLE* rethImporter);
STATUS DXLDeleteImporter(DXLIMPORTHANDLE hImporter);
STATUS DXLSetImporterProperty(DXLIMPORTHANDLE hImporter, int property, const void* value);
STATUS DXLGetImporterProperty(DXLIMPORTHANDLE hImporter, int property, void* retValue);
STATUS DXLImport(DXLIMPORTHANDLE hImporter, XML_READ_FUNCTION reader, DBHANDLE hDB, void* action);
bool DXLImportWasErrorLogged(DXLIMPORTHANDLE hImporter);

STATUS DXLCreateExporter(DXLEXPORTHANDLE* rethExporter);
STATUS DXLDeleteExporter(DXLEXPORTHANDLE hExporter);
STATUS DXLSetExporterProperty(DXLEXPORTHANDLE hExporter, int property, const void* value);
STATUS DXLGetExporterProperty(DXLEXPORTHANDLE hExporter, int property, void* retValue);
// The whole database: database info, ACL, design notes and documents.
STATUS DXLExportDatabase(DXLEXPORTHANDLE hExporter, XML_WRITE_FUNCTION writer, DBHANDLE hDB, void* action);
// The database element with its ACL only (the exporter's second database-level call).
STATUS DXLExportACL(DXLEXPORTHANDLE hExporter, XML_WRITE_FUNCTION writer, DBHANDLE hDB, void* action);
// The notes of an ID table, in ascending note ID order, inside a database element.
// IDs that name no live note are skipped.
STATUS DXLExportIDTable(DXLEXPORTHANDLE hExporter, XML_WRITE_FUNCTION writer, DBHANDLE hDB,
                        DHANDLE hIDTable, void* action);
bool DXLExportWasErrorLogged(DXLEXPORTHANDLE hExporter);
