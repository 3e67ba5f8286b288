// Notes of a database: LNNote and its kinds LNDocument and LNProfileDocument.
// Note objects share their note: copies see the same items. A note is read
// from the database by Open and written, in one transaction, by Save.
#pragma once

#include <memory>

#include "platform/notes/ln_item.h"
#include "platform/notes/ln_rich_text.h"

namespace pvl::notes {
struct NoteState;
}

class LNDatabase;

// The form of a document: its name, and the note ID of the form's design note
// when this database holds one (0 otherwise).
class LNForm {
 public:
  LNString GetName() const { return name_; }
  NOTEID GetNoteID() const { return noteID_; }
  bool IsNull() const { return name_.IsNull(); }

 private:
  friend class LNNote;
  LNString name_;
  NOTEID noteID_ = 0;
};

class LNNote {
 public:
  LNNote();
  virtual ~LNNote();
  LNNote(const LNNote& other);
  LNNote& operator=(const LNNote& other);

  LNSTATUS Open(LNINT flags = 0);
  bool IsOpen() const;
  // Writes the items (one transaction); new notes get their note ID here.
  LNSTATUS Save(LNINT flags = 0);
  LNSTATUS Close();
  bool IsNull() const;

  bool HasItem(const LNString& name) const;
  // The first item of the name (names match without regard to case).
  LNSTATUS GetItem(const LNString& name, LNItem* item) const;
  LNSTATUS DeleteItem(const LNString& name);  // every item of the name
  // Removes the attached file of the name (its $FILE item), wherever the
  // note's rich text refers to it; ERR_ITEM_NOT_FOUND when there is none.
  LNSTATUS DeleteAttachment(const LNString& name);
  // A new item with a copy of value's contents (or empty, of the value's type).
  LNSTATUS CreateItem(const LNString& name, const LNItem& value,
                      uint32_t flags = LNITEMFLAGS_SUMMARY, uint32_t options = LNITEMOPTION_DELETE_APPEND,
                      LNItem* newItem = nullptr);
  // A new, empty rich-text item.
  LNSTATUS CreateItem(const LNString& name, LNRichText* newItem, uint32_t flags = 0,
                      uint32_t options = LNITEMOPTION_DELETE_APPEND);
  LNINT GetItemCount() const;
  LNSTATUS GetItem(LNINT index, LNItem* item) const;

  NOTEID GetNoteID() const;
  // How often the note was saved (the sequence number of its originator ID),
  // as it was when the note was found or last opened; 0 for a new note.
  uint32_t GetSequenceNumber() const;
  LNSTATUS GetUniversalID(UNIVERSALNOTEID* unid) const;
  LNUniversalID GetUniversalID() const;
  uint16_t GetNoteClass() const;
  LNDatabase GetDatabase() const;
  // The form named by the note's Form item.
  LNSTATUS GetFormNote(LNForm* form) const;
  LNString GetFormName() const;

  // For the store's own code.
  explicit LNNote(std::shared_ptr<pvl::notes::NoteState> state);
  const std::shared_ptr<pvl::notes::NoteState>& state() const { return state_; }

 protected:
  std::shared_ptr<pvl::notes::NoteState> state_;
};

class LNDocument : public LNNote {
 public:
  LNDocument() = default;
  LNDocument(const LNNote& note) : LNNote(note) {}  // NOLINT
};

// A document that a database finds by name (and user): settings kept per database.
class LNProfileDocument : public LNDocument {
 public:
  LNProfileDocument() = default;
  LNProfileDocument(const LNNote& note) : LNDocument(note) {}  // NOLINT
  LNString GetProfileName() const;
  LNString GetUserName() const;
  LNSTATUS GetProfileField(const LNString& name, LNItem* item);
  // Sets the field and saves the profile document.
  LNSTATUS SetProfileField(const LNString& name, const LNItem& value);
};
