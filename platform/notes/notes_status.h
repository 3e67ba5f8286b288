// Statuses of the note store and their texts. The same numbers serve the
// C-style API (STATUS) and the LN classes (LNSTATUS); callers look a text up
// by (status & 0x3FFF) with OSLoadString or LNGetErrorMessageText.
#pragma once

#include <cstdint>
#include <string>

#include "platform/notes/notes_types.h"

constexpr STATUS ERR_MASK = 0x3FFF;

constexpr STATUS ERR_NOT_IMPLEMENTED = 0x0201;
constexpr STATUS ERR_MEMORY = 0x0202;
constexpr STATUS ERR_INVALID_HANDLE = 0x0203;
constexpr STATUS ERR_BAD_PARAM = 0x0204;
constexpr STATUS ERR_NOEXIST = 0x0205;            // database file does not exist
constexpr STATUS ERR_FILE_EXISTS = 0x0206;
constexpr STATUS ERR_BAD_PATH = 0x0207;
constexpr STATUS ERR_SERVER_NOT_RESPONDING = 0x0208;
constexpr STATUS ERR_NOT_NSF = 0x0209;            // not a note store database, or damaged
constexpr STATUS ERR_DB_IO = 0x020A;
constexpr STATUS ERR_DB_BUSY = 0x020B;
constexpr STATUS ERR_DB_NOT_OPEN = 0x020C;
constexpr STATUS ERR_REPLICA_NOT_FOUND = 0x020D;
constexpr STATUS ERR_NOTE_NOT_FOUND = 0x020E;
constexpr STATUS ERR_BAD_UNID = 0x020F;
constexpr STATUS ERR_ITEM_NOT_FOUND = 0x0210;
constexpr STATUS ERR_NOTE_NOT_OPEN = 0x0211;
constexpr STATUS ERR_ITEM_TYPE = 0x0212;
constexpr STATUS ERR_INDEX = 0x0213;
constexpr STATUS ERR_DESIGN_NOT_FOUND = 0x0214;
constexpr STATUS ERR_IMAGE_NOT_FOUND = 0x0215;
constexpr STATUS ERR_FILE_READ = 0x0216;
constexpr STATUS ERR_ODS_TYPE = 0x0217;
constexpr STATUS ERR_ACL_ENTRY_EXISTS = 0x0218;
constexpr STATUS ERR_ACL_ENTRY_NOT_FOUND = 0x0219;
constexpr STATUS ERR_FORMULA_SYNTAX = 0x021A;
constexpr STATUS ERR_FORMULA_EVAL = 0x021B;
constexpr STATUS ERR_NOT_ATTACHED = 0x021C;
constexpr STATUS ERR_LIST_ENTRY = 0x021E;
constexpr STATUS ERR_DXL_IMPORT = 0x0220;         // the import failed; its log says why
constexpr STATUS ERR_DXL_EXPORT = 0x0221;
constexpr STATUS ERR_DXL_PROPERTY = 0x0222;
constexpr STATUS ERR_DXL_OPTION_VALUE = 0x0223;
constexpr STATUS ERR_DXL_NO_DATABASE = 0x0224;
constexpr STATUS ERR_NOTE_DELETED = 549;          // 0x0225: the note is a deletion stub
constexpr STATUS ERR_SESSION = 0x0226;
constexpr STATUS ERR_FILE_WRITE = 0x0227;
constexpr STATUS ERR_UNID_EXISTS = 0x0228;

namespace pvl::notes {

// The text of a status (its low 14 bits); "Unknown error %u" for numbers the
// store does not use. Never null.
const char* StatusText(STATUS status);

// The system's reason behind the latest failing status of the calling thread
// ("No space left on device ('/data/docs.nsf')"): a status's text names no
// file and no system error, so the error-message text of that status adds
// it. Noted where a file operation fails; forgotten when a session starts.
void NoteStatusCause(STATUS status, int systemError, const std::string& path);
void ForgetStatusCause();
// ": <cause>" for the status when one is noted for it, else empty.
std::string StatusCauseSuffix(STATUS status);

}  // namespace pvl::notes
