// A database of the note store and its design pieces: views and image
// resources. LNDatabase objects share their database; Open opens a connection
// of its own (two objects on one file see each other's saved changes).
#pragma once

#include <memory>
#include <vector>

#include "platform/notes/ln_acl.h"
#include "platform/notes/ln_note.h"

namespace pvl::notes {
struct DatabaseState;
struct SessionState;
}

class LNNotesSession;

class LNCreateDatabaseOptions {
 public:
  LNString GetTitle() const { return title_; }
  void SetTitle(const LNString& title) { title_ = title; }

 private:
  LNString title_;
};

class LNViewFolder : public LNNote {
 public:
  LNViewFolder() = default;
  LNViewFolder(const LNNote& note) : LNNote(note) {}  // NOLINT
  LNString GetName() const;
  // Makes this view the database's default view (written by Save).
  LNSTATUS SetIsDefaultViewFolder(bool isDefault);
  bool GetIsDefaultViewFolder() const;
};

enum LNIMAGEFORMAT : LNINT {
  LNIMAGEFORMAT_UNKNOWN = 0,
  LNIMAGEFORMAT_GIF = 1,
  LNIMAGEFORMAT_JPEG = 2,
  LNIMAGEFORMAT_BMP = 3,
  LNIMAGEFORMAT_PNG = 4,
};

class LNImageResource : public LNNote {
 public:
  LNImageResource() = default;
  LNImageResource(const LNNote& note) : LNNote(note) {}  // NOLINT
  LNString GetName() const;
  LNIMAGEFORMAT GetImageFormat() const;
  // The image file's bytes.
  std::string GetImageData() const;
};

// The image resources of a database, listed by note ID and name; each
// element becomes an LNImageResource when it is asked for.
class LNImageResourceArray {
 public:
  LNINT GetCount() const { return static_cast<LNINT>(entries_.size()); }
  LNImageResource operator[](LNINT index) const;

 private:
  friend class LNDatabase;
  std::shared_ptr<pvl::notes::DatabaseState> db_;
  std::vector<std::pair<NOTEID, std::string>> entries_;
};

class LNDatabase {
 public:
  LNDatabase();
  ~LNDatabase();
  LNDatabase(const LNDatabase& other);
  LNDatabase& operator=(const LNDatabase& other);

  // True when both objects share one database (one is a copy of the other),
  // not merely when they name the same file.
  bool operator==(const LNDatabase& other) const { return state_ == other.state_; }

  LNSTATUS Open(LNINT options = 0);
  bool IsOpen() const;
  LNSTATUS Close();
  bool IsNull() const;

  LNString GetFilepath() const;  // as given: relative to the data directory or absolute
  LNString GetFilename() const;  // last part of the path
  LNString GetServer() const;
  LNString GetTitle() const;
  LNSTATUS SetTitle(const LNString& title);  // written at once
  TIMEDATE GetReplicaID() const;

  LNSTATUS GetDocument(const UNIVERSALNOTEID& unid, LNDocument* document);
  LNSTATUS GetDocument(const LNUniversalID& unid, LNDocument* document);
  LNSTATUS GetDocument(NOTEID noteID, LNDocument* document);
  // A new, open document; with a form name it gets a Form item. Saved by Save.
  LNSTATUS CreateDocument(LNDocument* document, const LNString& formName = "");
  LNSTATUS DeleteDocument(const LNDocument& document);
  // Live documents in note ID order.
  LNSTATUS GetDocuments(std::vector<LNDocument>* documents);
  // The profile document of the name and user, created when missing.
  LNSTATUS GetProfileDocument(const LNString& name, LNProfileDocument* profile,
                              const LNString& userName = "");

  // A new view (saved by its Save).
  LNSTATUS CreateView(const LNString& name, LNViewFolder* view);
  LNSTATUS GetViewFolder(const LNString& name, LNViewFolder* view);
  LNSTATUS GetACL(LNACL* acl);

  // Image resources: design notes holding one image file each, found by name
  // without regard to case.
  LNSTATUS GetImages(LNImageResourceArray* images);
  bool ImageExists(const LNString& name);
  LNSTATUS DeleteImage(const LNString& name);
  // A new image resource holding the file's bytes; the format comes from the
  // file's contents. Saved by its Save (also written here, so it exists at once).
  LNSTATUS CreateImage(const LNString& name, const LNString& filePath, LNImageResource* image);

  // For the store's own code.
  explicit LNDatabase(std::shared_ptr<pvl::notes::DatabaseState> state);
  const std::shared_ptr<pvl::notes::DatabaseState>& state() const { return state_; }

 private:
  std::shared_ptr<pvl::notes::DatabaseState> state_;
};

namespace pvl::notes {
class SharedTransaction;
}

// The changes made to one open database on this thread while the transaction
// is active - through the LN classes, the DXL importer and the Notes API,
// whichever database object they use - are kept together: Commit keeps all of
// them; Rollback, the destructor, or the process ending before Commit keep
// none. Transactions on one database nest: an inner Rollback undoes only the
// changes made since its own Begin.
class LNDatabaseTransaction {
 public:
  LNDatabaseTransaction();
  ~LNDatabaseTransaction();
  LNDatabaseTransaction(const LNDatabaseTransaction&) = delete;
  LNDatabaseTransaction& operator=(const LNDatabaseTransaction&) = delete;

  LNSTATUS Begin(LNDatabase& database);
  LNSTATUS Commit();
  void Rollback();
  // Makes sure Commit will not fail for want of disk space (Store::PrepareCommit).
  LNSTATUS PrepareCommit();
  bool IsActive() const;

 private:
  std::unique_ptr<pvl::notes::SharedTransaction> shared_;
};


