/*
 * Turns status codes into message text and can add the system reason behind a failure. Lookups
 * mask the status with ERR_MASK first. NoteStatusCause stores the system error text and file path
 * for one status in per-thread state. CopyText joins the fixed message with that cause when the
 * status matches, and writes the result into a caller's buffer. OSLoadString and
 * LNGetErrorMessageText both go through CopyText, so a cause noted on a thread shows up in
 * messages read later on that same thread.
 */
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/notes/ln_base.h"
#include "platform/notes/notes_api.h"
#include "platform/notes/notes_status.h"

namespace pvl::notes {

// Codes without a case return nullptr; CopyText then writes "Unknown error N" instead.
const char* StatusText(STATUS status) {
  switch (status & ERR_MASK) {
    case NOERROR: return "No error";
    case ERR_NOT_IMPLEMENTED: return "This function is not supported by the note store";
    case ERR_MEMORY: return "Insufficient memory";
    case ERR_INVALID_HANDLE: return "Invalid handle";
    case ERR_BAD_PARAM: return "Invalid argument";
    case ERR_NOEXIST: return "File does not exist";
    case ERR_FILE_EXISTS: return "File already exists";
    case ERR_BAD_PATH: return "Invalid database path";
    case ERR_SERVER_NOT_RESPONDING: return "Server not responding";
    case ERR_NOT_NSF: return "File is not a database of the note store or is damaged";
    case ERR_DB_IO: return "Database read or write error";
    case ERR_DB_BUSY: return "Database is locked by another process";
    case ERR_DB_NOT_OPEN: return "Database is not open";
    case ERR_REPLICA_NOT_FOUND: return "Cannot locate a database with that replica ID";
    case ERR_NOTE_NOT_FOUND: return "Invalid or nonexistent document";
    case ERR_BAD_UNID: return "Invalid universal ID";
    case ERR_ITEM_NOT_FOUND: return "Note item not found";
    case ERR_NOTE_NOT_OPEN: return "Document is not open";
    case ERR_ITEM_TYPE: return "Item is not of the requested type";
    case ERR_INDEX: return "Index out of range";
    case ERR_DESIGN_NOT_FOUND: return "Design element not found";
    case ERR_IMAGE_NOT_FOUND: return "Image resource not found";
    case ERR_FILE_READ: return "Cannot read file";
    case ERR_ODS_TYPE: return "Unknown rich-text record type";
    case ERR_ACL_ENTRY_EXISTS: return "Access control list entry already exists";
    case ERR_ACL_ENTRY_NOT_FOUND: return "Access control list entry not found";
    case ERR_FORMULA_SYNTAX: return "Formula error";
    case ERR_FORMULA_EVAL: return "Formula evaluation error";
    case ERR_NOT_ATTACHED: return "Item does not belong to a note";
    case ERR_LIST_ENTRY: return "Invalid list entry";
    case ERR_DXL_IMPORT: return "DXL importer operation failed";
    case ERR_DXL_EXPORT: return "DXL exporter operation failed";
    case ERR_DXL_PROPERTY: return "Unknown DXL property";
    case ERR_DXL_OPTION_VALUE: return "Invalid value for a DXL property";
    case ERR_DXL_NO_DATABASE: return "No database to import into";
    case ERR_NOTE_DELETED: return "Note has been deleted";
    case ERR_SESSION: return "Notes session is not initialized";
    case ERR_FILE_WRITE: return "Cannot write file";
    case ERR_UNID_EXISTS: return "A note with this universal ID already exists";
    default: return nullptr;
  }
}

namespace {

struct StatusCause {
  STATUS status = NOERROR;
  std::string text;
};
// Holds only the latest cause noted on this thread; each new note replaces it, and
// ForgetStatusCause clears it.
thread_local StatusCause t_cause;

}  // namespace

// A call with NOERROR or systemError 0 changes nothing, so an earlier cause stays. For example, a
// path "a.nsf" gives the error's text followed by " ('a.nsf')".
void NoteStatusCause(STATUS status, int systemError, const std::string& path) {
  if (status == NOERROR || systemError == 0) return;
  char buffer[256];
  const char* text = ::strerror_r(systemError, buffer, sizeof buffer);
  t_cause.status = status & ERR_MASK;
  t_cause.text = std::string(text ? text : "") + (path.empty() ? "" : " ('" + path + "')");
}

void ForgetStatusCause() { t_cause = StatusCause{}; }

// The suffix appears only when the masked status equals the stored one. A cause noted for
// ERR_DB_IO adds nothing to the text for ERR_NOEXIST.
std::string StatusCauseSuffix(STATUS status) {
  if (t_cause.status == NOERROR || (status & ERR_MASK) != t_cause.status) return std::string();
  return ": " + t_cause.text;
}

}  // namespace pvl::notes

namespace {

// Returns the number of bytes copied, not counting the terminating zero. With length 5, "No error"
// becomes "No e" and the result is 4.
size_t CopyText(STATUS status, char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  const char* known = pvl::notes::StatusText(status);
  char unknown[48];
  if (!known) {
    std::snprintf(unknown, sizeof unknown, "Unknown error %u", static_cast<unsigned>(status & ERR_MASK));
    known = unknown;
  }
  const std::string whole = known + pvl::notes::StatusCauseSuffix(status);
  const char* text = whole.c_str();
  size_t n = whole.size();
  // The earlier check makes length at least 1, so length - 1 cannot wrap around.
  if (n > length - 1) n = length - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return n;
}

std::atomic<bool> g_throwAll{false};

}  // namespace

// length is 16 bits, so the count CopyText returns always fits the return type.
uint16_t OSLoadString(void*, STATUS status, char* buffer, uint16_t length) {
  return static_cast<uint16_t>(CopyText(status, buffer, length));
}

void LNSetThrowAllErrorsGlobal(bool throwAllErrors) { g_throwAll = throwAllErrors; }
bool LNGetThrowAllErrorsGlobal() { return g_throwAll; }

LNINT LNGetErrorMessageText(LNSTATUS status, char* buffer, LNINT bufferSize, LNINT) {
  if (bufferSize <= 0) return 0;
  // Only the low 16 bits of status reach the lookup. Returning early for bufferSize <= 0 keeps a
  // negative size from turning into a huge size_t.
  return static_cast<LNINT>(CopyText(static_cast<STATUS>(status & 0xFFFF), buffer, static_cast<size_t>(bufferSize)));
}
