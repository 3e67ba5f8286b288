// The in-memory state behind database, note and item objects, shared by the
// LN classes, the C-style API and the DXL importer and exporter.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/notes/records.h"
#include "platform/notes/store.h"

namespace pvl::notes {

struct DatabaseState {
  std::string path;    // as the caller named it
  std::string server;
  std::string file;    // resolved file
  std::shared_ptr<Store> store;  // null while closed
};

struct NoteState : std::enable_shared_from_this<NoteState> {
  std::shared_ptr<DatabaseState> db;  // for the LN classes
  std::shared_ptr<Store> store;
  NoteRow row;
  ItemList items;
  bool open = false;
  bool dirty = false;
  bool makeDefaultView = false;  // a view to become the database's default view when saved

  // Items by name, without regard to case.
  std::shared_ptr<ItemData> FindItem(const std::string& name) const;
  bool RemoveItems(const std::string& name);
  void Adopt(const std::shared_ptr<ItemData>& item);  // sets the owner
  void AdoptAll();
  STATUS Load();  // reads row and items of row.noteID
  STATUS Save();
};

bool SameItemName(const std::string& a, const std::string& b);

// Values of items as records.
std::string TextRecords(const std::vector<std::string>& values);
std::string NumberRecords(const std::vector<double>& values);
std::string DatetimeRecords(const std::vector<std::string>& dxlValues);
std::string NumberText(double value);
bool ParseNumber(const std::string& text, double* value);

// The note class of a DXL element (document, form, view ...); 0 for unknown.
uint16_t ClassOfElement(const std::string& element);
const char* ClassName(uint16_t noteClass);  // for <note class='...'>
uint16_t ClassOfName(const std::string& name);

// The $FILE item of an attachment and its bytes.
std::shared_ptr<ItemData> MakeFileItem(const std::string& name, const std::string& bytes, int64_t modified);
bool FileItemData(const ItemData& item, std::string* name, std::string* bytes);

// ID tables.
struct IdTable {
  std::set<NOTEID> ids;
  NOTEID lastScanned = 0;
  bool scanning = false;
};
std::shared_ptr<IdTable> GetIdTable(DHANDLE handle);
DHANDLE AddIdTable(std::shared_ptr<IdTable> table);
// Memory blocks.
DHANDLE AllocText(const std::string& text);  // a NUL-terminated text in a memory block

}  // namespace pvl::notes
