// nsfdxl: make and inspect databases of the note store without a Notes client.
//
//   nsfdxl create DATABASE [TITLE]
//   nsfdxl import DATABASE FILE.dxl   (update else create; prints each imported document's universal ID)
//   nsfdxl export DATABASE [UNID]     (DXL of one document or of the whole database)
//   nsfdxl list DATABASE              (universal ID and form name of each document)
//
// DATABASE is a path relative to the data directory (NOTES.INI [Notes]
// Directory) or an absolute path.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/notes/data_directory.h"
#include "platform/notes/dxl_api.h"
#include "platform/notes/dxl_export.h"
#include "platform/notes/dxl_import.h"
#include "platform/notes/ln_item.h"
#include "platform/notes/note_state.h"
#include "platform/notes/store.h"

namespace {

using namespace pvl::notes;

// Reports a failed step with the status's text, or "error" when it has none, and gives exit code
// 1.
int Fail(const std::string& what, STATUS status) {
  const char* text = StatusText(status);
  std::cerr << "nsfdxl: " << what << ": " << (text ? text : "error") << "\n";
  return 1;
}

// Wrong arguments exit with 2, distinct from the 1 of a failed operation.
int Usage() {
  std::cerr << "usage: nsfdxl create DATABASE [TITLE]\n"
               "       nsfdxl import DATABASE FILE.dxl\n"
               "       nsfdxl export DATABASE [UNID]\n"
               "       nsfdxl list DATABASE\n";
  return 2;
}

// Resolves DATABASE against the data directory; returns 0 on success, else the exit code of the
// failure.
int Open(const std::string& database, std::shared_ptr<Store>* store) {
  STATUS st = Store::Open(ResolveDatabaseFile(database), store);
  return st == NOERROR ? 0 : Fail("cannot open " + database, st);
}

int Create(const std::string& database, const std::string& title) {
  STATUS st = Store::Create(ResolveDatabaseFile(database), title);
  return st == NOERROR ? 0 : Fail("cannot create " + database, st);
}

int Import(const std::string& database, const std::string& file) {
  std::shared_ptr<Store> store;
  if (int rc = Open(database, &store)) return rc;
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail("cannot read " + file, ERR_FILE_READ);
  ImportSettings settings;
  settings.documentsOption = DXLIMPORTOPTION_UPDATE_ELSE_CREATE;
  settings.replicaRequired = false;
  ImportResult result;
  std::error_code sizeError;
  // The size is passed to ImportDxl; a pipe or other non-regular file, or a failed size query,
  // passes 0.
  const uintmax_t size = std::filesystem::is_regular_file(file, sizeError) ? std::filesystem::file_size(file, sizeError) : 0;
  STATUS st = ImportDxl(
      *store,
      [&](char* buf, size_t length) {
        // Returns the bytes actually read, 0 at the end of the file.
        in.read(buf, static_cast<std::streamsize>(length));
        return static_cast<size_t>(in.gcount());
      },
      settings, &result, sizeError ? 0 : static_cast<uint64_t>(size));
  // A failed import prints the importer's log instead of the status text.
  if (st != NOERROR) {
    std::cerr << "nsfdxl: " << result.log << "\n";
    return 1;
  }
  // Each imported note is loaded again so that only documents, not other note classes, print their
  // universal ID, in the order the importer reports.
  for (NOTEID id : result.order) {
    NoteRow row;
    if (store->LoadNote(id, &row, nullptr) == NOERROR && row.noteClass == NOTE_CLASS_DOCUMENT)
      std::cout << row.unid << "\n";
  }
  return 0;
}

int Export(const std::string& database, const std::string* unid) {
  std::shared_ptr<Store> store;
  if (int rc = Open(database, &store)) return rc;
  std::vector<NOTEID> ids;
  ExportScope scope = ExportScope::kDatabase;
  if (unid) {
    NoteRow row;
    STATUS st = store->FindUnid(*unid, &row);
    // A deletion stub still has its row, so it is refused here.
    if (st == NOERROR && row.deleted) st = ERR_NOTE_DELETED;
    if (st != NOERROR) return Fail("no document " + *unid, st);
    ids.push_back(row.noteID);
    scope = ExportScope::kNotes;
  }
  std::string log;
  // With no UNID, ids stays empty and the whole database is exported; the bytes go straight to
  // stdout as they are produced.
  STATUS st = ExportDxl(*store, scope, ids, ExportSettings{},
                        [](std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }, &log);
  // Flushed before returning, so everything written reaches stdout even when the export then
  // reports a failure.
  std::fflush(stdout);
  return st == NOERROR ? 0 : Fail(log, st);
}

// Returns the first text value of the first text-typed item that SameItemName matches with "Form";
// empty when the note fails to load or has no such item.
std::string FormOf(Store& store, NOTEID id) {
  NoteRow row;
  ItemList items;
  if (store.LoadNote(id, &row, &items) != NOERROR) return {};
  for (const auto& item : items)
    if (SameItemName(item->name, "Form") && item->type == LNITEMTYPE_TEXT) {
      auto texts = ElementTexts(item->value, "text");
      return texts.empty() ? std::string() : texts[0];
    }
  return {};
}

int List(const std::string& database) {
  std::shared_ptr<Store> store;
  if (int rc = Open(database, &store)) return rc;
  std::vector<NoteRow> rows;
  // INT64_MIN as the since time takes every document whatever its modification time, and false
  // leaves out deletion stubs.
  STATUS st = store->ListNotes(NOTE_CLASS_DOCUMENT, INT64_MIN, false, &rows);
  if (st != NOERROR) return Fail("cannot list " + database, st);
  for (const auto& r : rows) std::cout << r.unid << " " << FormOf(*store, r.noteID) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // args holds the arguments after the program name; each command checks its own count, and a
  // mismatch falls through to the usage text.
  if (args.size() < 2) return Usage();
  const std::string& cmd = args[0];
  try {
    if (cmd == "create" && args.size() <= 3) return Create(args[1], args.size() == 3 ? args[2] : "");
    if (cmd == "import" && args.size() == 3) return Import(args[1], args[2]);
    if (cmd == "export" && args.size() <= 3) return Export(args[1], args.size() == 3 ? &args[2] : nullptr);
    if (cmd == "list" && args.size() == 2) return List(args[1]);
  } catch (const std::exception& e) {
    std::cerr << "nsfdxl: " << e.what() << "\n";
    return 1;
  }
  return Usage();
}
