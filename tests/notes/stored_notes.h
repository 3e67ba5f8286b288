// The notes of a database file exactly as stored, deletion stubs included,
// for tests that compare a database before and after a call.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/notes/store.h"

namespace pvl::test {

// The size and a hash of bytes, to compare them without printing them.
inline std::string BytesFingerprint(const std::string& bytes) {
  return std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
}

// Every note of a database, deletion stubs included, with its kept markup
// and its items; empty when there is no such file.
inline std::string EveryNote(const std::string& database) {
  if (!std::filesystem::exists(database)) return "";
  std::shared_ptr<pvl::notes::Store> store;
  if (pvl::notes::Store::Open(database, &store) != NOERROR) return "does not open";
  std::vector<pvl::notes::NoteRow> rows;
  if (store->ListNotes(NOTE_CLASS_ALL, 0, true, &rows) != NOERROR) return "cannot be listed";
  std::string notes;
  for (const pvl::notes::NoteRow& listed : rows) {
    pvl::notes::NoteRow row;
    pvl::notes::ItemList items;
    EXPECT_EQ(store->LoadNote(listed.noteID, &row, &items), NOERROR);
    notes += std::to_string(row.noteID) + " " + row.unid + " " + row.element + " '" + row.name + "' seq " +
             std::to_string(row.sequence) + (row.deleted ? " deleted " : " ") + BytesFingerprint(row.attributes) +
             " " + BytesFingerprint(row.markup) + "\n";
    for (const auto& item : items) notes += "  " + item->name + " " + BytesFingerprint(item->value) + "\n";
  }
  return notes;
}

// The image resources of a database, live or deleted.
inline int ImageResourceNotes(const std::string& database) {
  const std::string notes = EveryNote(database);
  int count = 0;
  for (size_t at = notes.find(" imageresource "); at != std::string::npos; at = notes.find(" imageresource ", at + 1))
    ++count;
  return count;
}

}  // namespace pvl::test
