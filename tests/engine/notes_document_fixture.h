// A note-store database in a scratch folder with one document, for the runs
// of the engine on a document: its path, universal ID, note ID and replica ID
// texts as the engine library's callers and the pipeline take them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/notes/ln_classes.h"
#include "platform/notes/store.h"
#include "tests/notes/stored_notes.h"
#include "tests/support/temp_dir.h"

namespace pvl::test {

// Every item of a note exactly as stored: name -> type, flags and value
// bytes (an item that comes several times, as $FILE does, once a line).
inline std::map<std::string, std::string> ReadStoredItems(const std::string& database, NOTEID noteId) {
  std::map<std::string, std::string> items;
  std::shared_ptr<pvl::notes::Store> store;
  EXPECT_EQ(pvl::notes::Store::Open(database, &store), NOERROR);
  if (!store) return items;
  pvl::notes::NoteRow row;
  pvl::notes::ItemList list;
  EXPECT_EQ(store->LoadNote(noteId, &row, &list), NOERROR);
  for (const auto& item : list)
    items[item->name] += std::to_string(item->type) + "|" + std::to_string(item->flags) + "|" + item->value + "\n";
  return items;
}

// The image resources of a database: name -> stored items.
inline std::map<std::string, std::string> ReadImageResources(const std::string& database) {
  std::map<std::string, std::string> images;
  std::shared_ptr<pvl::notes::Store> store;
  EXPECT_EQ(pvl::notes::Store::Open(database, &store), NOERROR);
  if (!store) return images;
  std::vector<std::pair<NOTEID, std::string>> notes;
  EXPECT_EQ(store->ListElement("imageresource", &notes), NOERROR);
  for (const auto& [id, name] : notes) {
    pvl::notes::NoteRow row;
    pvl::notes::ItemList list;
    EXPECT_EQ(store->LoadNote(id, &row, &list), NOERROR);
    for (const auto& item : list) images[name] += item->name + "|" + item->value + "\n";
  }
  return images;
}

// The names of the items whose stored bytes differ, or that only one holds.
inline std::set<std::string> ChangedItems(const std::map<std::string, std::string>& a,
                                          const std::map<std::string, std::string>& b) {
  std::set<std::string> changed;
  for (const auto& [name, value] : a)
    if (auto it = b.find(name); it == b.end() || it->second != value) changed.insert(name);
  for (const auto& [name, value] : b)
    if (a.count(name) == 0) changed.insert(name);
  return changed;
}

class NotesDocument {
 public:
  // A document with a Subject and a rich-text Body (and the form, if any).
  explicit NotesDocument(const std::string& form = "", const std::string& bodyText = "Body text") {
    std::filesystem::create_directories(dir_.file("data"));
    ini_ = dir_.write("notes.ini", "[Notes]\r\nKitType=2\r\nDirectory=" + dir_.file("data") + "\r\n");
    ::setenv("PICTAVEL_NOTES_INI", ini_.c_str(), 1);
    database_ = dir_.file("data/docs.nsf");
    LNNotesSession session;
    session.Initialize(802);
    LNDatabase db;
    EXPECT_EQ(session.CreateDatabase(database_, "", LNCreateDatabaseOptions(), &db), 0u);
    LNDocument doc;
    EXPECT_EQ(db.CreateDocument(&doc, form), 0u);
    doc.CreateItem("Subject", LNText(LNString("Holiday")));
    LNNumbers numbers;
    numbers.Append(1);
    numbers.Append(2.5);
    doc.CreateItem("Counts", numbers);
    LNRichText body;
    doc.CreateItem("Body", &body);
    body.Append(LNString(bodyText));
    EXPECT_EQ(doc.Save(0), 0u);
    noteId_ = doc.GetNoteID();
    unid_ = doc.GetUniversalID().GetText().str();
    char text[33];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(noteId_));
    noteIdText_ = text;
    const TIMEDATE replica = db.GetReplicaID();
    std::snprintf(text, sizeof text, "%08X%08X", replica.Innards[1], replica.Innards[0]);
    replicaIdText_ = text;
    doc.Close();
    db.Close();
    session.Term(0);
  }
  ~NotesDocument() { ::unsetenv("PICTAVEL_NOTES_INI"); }

  const TempDir& dir() const { return dir_; }
  const std::string& database() const { return database_; }
  const std::string& iniPath() const { return ini_; }
  const std::string& unid() const { return unid_; }
  NOTEID noteId() const { return noteId_; }
  const std::string& noteIdText() const { return noteIdText_; }
  const std::string& replicaIdText() const { return replicaIdText_; }

  // Runs body on the document, opened.
  template <typename Fn>
  void With(Fn&& body) const {
    LNNotesSession session;
    session.Initialize(802);
    LNDatabase db;
    session.GetDatabase(database_, &db);
    ASSERT_EQ(db.Open(), 0u);
    LNDocument doc;
    ASSERT_EQ(db.GetDocument(LNUniversalID(LNString(unid_)), &doc), 0u);
    ASSERT_EQ(doc.Open(), 0u);
    body(db, doc);
    doc.Close();
    db.Close();
    session.Term(0);
  }

  // Every item as "type|flags|text", by name.
  std::map<std::string, std::string> Items() const {
    std::map<std::string, std::string> items;
    With([&](LNDatabase&, LNDocument& doc) {
      for (LNINT i = 0; i < doc.GetItemCount(); ++i) {
        LNItem item;
        doc.GetItem(i, &item);
        LNString text;
        item.GetValueText(&text, ";");
        items[item.GetName().str()] =
            std::to_string(item.GetType()) + "|" + std::to_string(item.GetFlags()) + "|" + text.str();
      }
    });
    return items;
  }

  // Every item but the engine's log item, which a failed call still writes.
  std::map<std::string, std::string> ItemsButTheLog() const {
    std::map<std::string, std::string> items = Items();
    items.erase("QLPVL_Log");
    return items;
  }

 private:
  TempDir dir_;
  std::string ini_;
  std::string database_;
  NOTEID noteId_ = 0;
  std::string unid_;
  std::string noteIdText_;
  std::string replicaIdText_;
};

}  // namespace pvl::test
