/*
 * Implements LNDatabase and its design wrappers on a DatabaseState that copies of one LNDatabase
 * share; its store member is the open connection, and most data operations check IsOpen first.
 * Documents, views, profiles and image resources are built as NoteState objects linked to the
 * database and store. They are filled from store rows or from freshly written markup and then
 * wrapped in LNNote subclasses. Failures go through LnResult; GetReplicaID, which has no status to
 * return, checks the throw switch itself. A transaction keeps its SharedTransaction only after
 * that object's Begin succeeds.
 */
#include "platform/notes/ln_database.h"

#include <fstream>
#include <iterator>

#include "platform/notes/data_directory.h"
#include "platform/notes/ln_support.h"
#include "platform/notes/note_state.h"

namespace pvl::notes {
std::shared_ptr<AclState> LoadAcl(const std::shared_ptr<DatabaseState>& db);
}

using pvl::notes::DatabaseState;
using pvl::notes::LnResult;
using pvl::notes::NoteState;

namespace {

// Links an empty note to the database and its current store connection; callers then fill the row
// and the items.
std::shared_ptr<NoteState> NewNote(const std::shared_ptr<DatabaseState>& db) {
  auto note = std::make_shared<NoteState>();
  note->db = db;
  note->store = db->store;
  return note;
}

// A single-value text item flagged summary, used here for Form and $TITLE.
std::shared_ptr<pvl::notes::ItemData> TextItem(const std::string& name, const std::string& value) {
  auto item = std::make_shared<pvl::notes::ItemData>();
  item->name = name;
  item->type = LNITEMTYPE_TEXT;
  item->flags = LNITEMFLAGS_SUMMARY;
  item->value = pvl::notes::TextRecords({value});
  return item;
}

// Only the begin record for the element is written; callers store it as the note row's attributes.
std::string ElementAttributes(const std::string& element, const pvl::notes::Attributes& attrs) {
  std::string out;
  pvl::notes::RecordWriter(&out).Begin(element, attrs);
  return out;
}

// The first element of kept markup and its binary content.
bool FirstElement(const std::string& markup, std::string* name, std::string* bytes) {
  pvl::notes::RecordReader r(markup);
  pvl::notes::Record rec;
  pvl::notes::BeginPayload b;
  bool found = false;
  while (r.Next(&rec)) {
    // Only the first tree-begin record is used and later ones are skipped. The first binary record
    // after it supplies the bytes and ends the scan.
    if (rec.signature == pvl::notes::SIG_TREE_BEGIN && !found && pvl::notes::ParseBegin(rec.payload, &b)) {
      *name = std::string(b.name);
      found = true;
    } else if (rec.signature == pvl::notes::SIG_TREE_BINARY && found) {
      if (bytes) *bytes = std::string(rec.payload);
      return true;
    }
  }
  // With no binary record this still returns true when an element was found, and bytes is left
  // untouched.
  return found;
}

const char* ImageElementFor(const std::string& bytes) {
  // The format is picked by the file's leading signature bytes. Anything unrecognised, including
  // an empty file, is stored under the jpeg element.
  if (bytes.size() >= 6 && (bytes.compare(0, 6, "GIF87a") == 0 || bytes.compare(0, 6, "GIF89a") == 0)) return "gif";
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "png";
  if (bytes.size() >= 2 && bytes.compare(0, 2, "BM") == 0) return "bmp";
  return "jpeg";
}

}  // namespace

LNDatabase::LNDatabase() = default;
LNDatabase::~LNDatabase() = default;
LNDatabase::LNDatabase(const LNDatabase& other) = default;
LNDatabase& LNDatabase::operator=(const LNDatabase& other) = default;
LNDatabase::LNDatabase(std::shared_ptr<DatabaseState> state) : state_(std::move(state)) {}

bool LNDatabase::IsNull() const { return !state_; }
bool LNDatabase::IsOpen() const { return state_ && state_->store; }

// The options argument is ignored. An already open database succeeds without reconnecting, and
// only a server accepted by IsLocalServer can be opened.
LNSTATUS LNDatabase::Open(LNINT) {
  if (!state_) return LnResult(ERR_NOEXIST);
  if (state_->store) return LNNOERROR;
  if (!pvl::notes::IsLocalServer(state_->server)) return LnResult(ERR_SERVER_NOT_RESPONDING);
  return LnResult(pvl::notes::Store::Open(state_->file, &state_->store));
}

LNSTATUS LNDatabase::Close() {
  if (!state_) return LnResult(ERR_DB_NOT_OPEN);
  // This resets the connection that every copy sharing this state uses. Closing a database that is
  // already closed still succeeds.
  state_->store.reset();
  return LNNOERROR;
}

LNString LNDatabase::GetFilepath() const { return state_ ? LNString(state_->path) : LNString(); }
LNString LNDatabase::GetFilename() const {
  if (!state_) return {};
  size_t slash = state_->path.find_last_of('/');
  // For example "mail/inbox.nsf" gives "inbox.nsf"; a path with no slash is returned whole.
  return LNString(slash == std::string::npos ? state_->path : state_->path.substr(slash + 1));
}
LNString LNDatabase::GetServer() const { return state_ ? LNString(state_->server) : LNString(); }

LNString LNDatabase::GetTitle() const { return IsOpen() ? LNString(state_->store->GetInfo("title")) : LNString(); }

LNSTATUS LNDatabase::SetTitle(const LNString& title) {
  if (!IsOpen()) return LnResult(ERR_DB_NOT_OPEN);
  return LnResult(state_->store->SetInfo("title", title.str()));
}

TIMEDATE LNDatabase::GetReplicaID() const {
  if (!IsOpen()) {
    // When the switch is on this throws ERR_DB_NOT_OPEN itself; otherwise a closed database gives
    // a zero TIMEDATE.
    if (LNGetThrowAllErrorsGlobal()) throw static_cast<LNSTATUS>(ERR_DB_NOT_OPEN);
    return TIMEDATE{};
  }
  return state_->store->ReplicaID();
}

LNSTATUS LNDatabase::GetDocument(const UNIVERSALNOTEID& unid, LNDocument* document) {
  if (!document) return LnResult(ERR_BAD_PARAM);
  if (!IsOpen()) return LnResult(ERR_DB_NOT_OPEN);
  auto note = NewNote(state_);
  // The UNID is looked up by its text form. A row found but marked deleted is refused with
  // ERR_NOTE_DELETED.
  if (STATUS st = state_->store->FindUnid(pvl::notes::UnidText(unid), &note->row)) return LnResult(st);
  if (note->row.deleted) return LnResult(ERR_NOTE_DELETED);
  *document = LNDocument(LNNote(note));
  return LNNOERROR;
}

LNSTATUS LNDatabase::GetDocument(const LNUniversalID& unid, LNDocument* document) {
  return GetDocument(unid.GetUNID(), document);
}

LNSTATUS LNDatabase::GetDocument(NOTEID noteID, LNDocument* document) {
  if (!document) return LnResult(ERR_BAD_PARAM);
  if (!IsOpen()) return LnResult(ERR_DB_NOT_OPEN);
  auto note = NewNote(state_);
  if (STATUS st = state_->store->LoadNote(noteID, &note->row, nullptr)) return LnResult(st);
  if (note->row.deleted) return LnResult(ERR_NOTE_DELETED);
  *document = LNDocument(LNNote(note));
  return LNNOERROR;
}

LNSTATUS LNDatabase::CreateDocument(LNDocument* document, const LNString& formName) {
  if (!document) return LnResult(ERR_BAD_PARAM);
  if (!IsOpen()) return LnResult(ERR_DB_NOT_OPEN);
  auto note = NewNote(state_);
  // The note is open and dirty but has no note ID yet; nothing is written to the store here.
  note->open = true;
  note->dirty = true;
  if (!formName.IsNull()) {
    note->items.push_back(TextItem("Form", formName.str()));
    note->AdoptAll();
  }
  *document = LNDocument(LNNote(note));
  return LNNOERROR;
}

LNSTATUS LNDatabase::DeleteDocument(const LNDocument& document) {
  if (!IsOpen()) return LnResult(ERR_DB_NOT_OPEN);
  // A document that was never saved has note ID 0, so it is reported as not found instead of being
  // passed to the store.
  if (document.IsNull() || document.GetNoteID() == 0) return LnResult(ERR_NOTE_NOT_FOUND);
  return LnResult(state_->store->DeleteNote(document.GetNoteID()));
}

LNSTATUS LNDatabase::GetDocuments(std::vector<LNDocument>* documents) {
  if (!documents) return LnResult(ERR_BAD_PARAM);
  if (!IsOpen()) return LnResult(ERR_DB_NOT_OPEN);
  std::vector<pvl::notes::NoteRow> rows;
  // The caller's vector is cleared only after the listing succeeds, so a failed call leaves it as
  // it was. Each row becomes its own note.
  if (STATUS st = state_->store->ListNotes(NOTE_CLASS_DOCUMENT, INT64_MIN, false, &rows)) return LnResult(st);
  documents->clear();
  for (auto& r : rows) {
    auto note = NewNote(state_);
    note->row = std::move(r);
    documents->push_back(LNDocument(LNNote(note)));
  }
  return LNNOERROR;
}

LNSTATUS LNDatabase::GetProfileDocument(const LNString& name, LNProfileDocument* profile, const LNString& userName) {
  if (!profile) return LnResult(ERR_BAD_PARAM);
  if (!IsOpen()) return LnResult(ERR_DB_NOT_OPEN);
  std::string key = name.str();
  // The key is the profile name alone, or name|user: "Prefs" with user "u1" gives "Prefs|u1".
  if (!userName.IsNull()) key += "|" + userName.str();
  NOTEID id = 0;
  auto note = NewNote(state_);
  STATUS st = state_->store->FindDesign("profiledocument", key, NOTE_CLASS_DOCUMENT, &id);
  // An existing profile is loaded. A missing one is created and saved at once so it exists on
  // return, and any other lookup error is returned unchanged.
  if (st == NOERROR) {
    note->row.noteID = id;
    if ((st = note->Load()) != NOERROR) return LnResult(st);
  } else if (st == ERR_DESIGN_NOT_FOUND) {
    note->row.element = "profiledocument";
    note->row.name = key;
    pvl::notes::Attributes attrs{{"name", name.str()}};
    if (!userName.IsNull()) attrs.emplace_back("user", userName.str());
    note->row.attributes = ElementAttributes("profiledocument", attrs);
    if ((st = note->Save()) != NOERROR) return LnResult(st);
  } else {
    return LnResult(st);
  }
  // The note is marked open on both paths.
  note->open = true;
  *profile = LNProfileDocument(LNNote(note));
  return LNNOERROR;
}

LNSTATUS LNDatabase::CreateView(const LNString& name, LNViewFolder* view) {
  if (!view) return LnResult(ERR_BAD_PARAM);
  if (!IsOpen()) return LnResult(ERR_DB_NOT_OPEN);
  auto note = NewNote(state_);
  // The view exists only in memory until its Save. Its name goes into the row name, the element
  // attributes and the $TITLE item.
  note->row.element = "view";
  note->row.noteClass = NOTE_CLASS_VIEW;
  note->row.name = name.str();
  note->row.attributes = ElementAttributes("view", {{"name", name.str()}});
  note->items.push_back(TextItem("$TITLE", name.str()));
  note->AdoptAll();
  note->open = true;
  note->dirty = true;
  *view = LNViewFolder(LNNote(note));
  return LNNOERROR;
}

LNSTATUS LNDatabase::GetViewFolder(const LNString& name, LNViewFolder* view) {
  if (!view) return LnResult(ERR_BAD_PARAM);
  if (!IsOpen()) return LnResult(ERR_DB_NOT_OPEN);
  NOTEID id = 0;
  if (STATUS st = state_->store->FindDesign("", name.str(), NOTE_CLASS_VIEW, &id)) return LnResult(st);
  auto note = NewNote(state_);
  note->row.noteID = id;
  if (STATUS st = note->Load()) return LnResult(st);
  note->open = true;
  *view = LNViewFolder(LNNote(note));
  return LNNOERROR;
}

LNSTATUS LNDatabase::GetACL(LNACL* acl) {
  if (!acl) return LnResult(ERR_BAD_PARAM);
  if (!IsOpen()) return LnResult(ERR_DB_NOT_OPEN);
  // Each call replaces the ACL's state with what LoadAcl gives for this database.
  acl->state_ = pvl::notes::LoadAcl(state_);
  return LNNOERROR;
}

LNSTATUS LNDatabase::GetImages(LNImageResourceArray* images) {
  if (!images) return LnResult(ERR_BAD_PARAM);
  if (!IsOpen()) return LnResult(ERR_DB_NOT_OPEN);
  // The array keeps the database state so operator[] can build notes later. ListElement fills the
  // note ID and name pairs.
  images->db_ = state_;
  return LnResult(state_->store->ListElement("imageresource", &images->entries_));
}

bool LNDatabase::ImageExists(const LNString& name) {
  if (!IsOpen()) return false;
  NOTEID id = 0;
  // Both a NOERROR status and a nonzero ID are needed; any lookup error reads as absent.
  return state_->store->FindDesign("imageresource", name.str(), NOTE_CLASS_FORM, &id) == NOERROR && id != 0;
}

LNSTATUS LNDatabase::DeleteImage(const LNString& name) {
  if (!IsOpen()) return LnResult(ERR_DB_NOT_OPEN);
  NOTEID id = 0;
  STATUS st = state_->store->FindDesign("imageresource", name.str(), NOTE_CLASS_FORM, &id);
  // Design-not-found becomes ERR_IMAGE_NOT_FOUND, and other lookup errors pass through unchanged.
  if (st == ERR_DESIGN_NOT_FOUND) return LnResult(ERR_IMAGE_NOT_FOUND);
  if (st != NOERROR) return LnResult(st);
  return LnResult(state_->store->DeleteNote(id));
}

LNSTATUS LNDatabase::CreateImage(const LNString& name, const LNString& filePath, LNImageResource* image) {
  if (!IsOpen()) return LnResult(ERR_DB_NOT_OPEN);
  if (name.IsNull()) return LnResult(ERR_BAD_PARAM);
  std::ifstream in(filePath.str(), std::ios::binary);
  if (!in) return LnResult(ERR_FILE_READ);
  // The whole file is read into memory. An empty file still yields a resource, stored under the
  // jpeg element.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto note = NewNote(state_);
  note->row.element = "imageresource";
  note->row.noteClass = NOTE_CLASS_FORM;
  note->row.name = name.str();
  note->row.attributes = ElementAttributes("imageresource", {{"name", name.str()}});
  // The markup is one element named after the format, holding the file bytes in a binary record;
  // FirstElement reads this layout back.
  pvl::notes::RecordWriter w(&note->row.markup);
  w.Begin(ImageElementFor(bytes));
  w.Binary(bytes);
  w.End();
  note->items.push_back(TextItem("$TITLE", name.str()));
  note->AdoptAll();
  // The note is saved here, before it is marked open. On failure the image argument is left
  // untouched.
  if (STATUS st = note->Save()) return LnResult(st);
  note->open = true;
  if (image) *image = LNImageResource(LNNote(note));
  return LNNOERROR;
}

LNImageResource LNImageResourceArray::operator[](LNINT index) const {
  // An out-of-range index, or an array that GetImages never filled, gives a null LNImageResource
  // rather than an error.
  if (index < 0 || static_cast<size_t>(index) >= entries_.size() || !db_) return LNImageResource();
  // Only the ID, class, element and name are set. The markup stays empty, so GetImageFormat and
  // GetImageData fetch it from the store.
  auto note = NewNote(db_);
  note->row.noteID = entries_[static_cast<size_t>(index)].first;
  note->row.noteClass = NOTE_CLASS_FORM;
  note->row.element = "imageresource";
  note->row.name = entries_[static_cast<size_t>(index)].second;
  return LNImageResource(LNNote(note));
}

LNString LNViewFolder::GetName() const { return state_ ? LNString(state_->row.name) : LNString(); }

LNSTATUS LNViewFolder::SetIsDefaultViewFolder(bool isDefault) {
  if (!state_) return LnResult(ERR_NOTE_NOT_FOUND);
  // Setting the flag is only remembered here. Clearing it also blanks the stored defaultview at
  // once if that currently names this view.
  state_->makeDefaultView = isDefault;
  if (!isDefault && state_->store && state_->row.noteID != 0 &&
      state_->store->GetInfo("defaultview") == std::to_string(state_->row.noteID))
    return LnResult(state_->store->SetInfo("defaultview", ""));
  return LNNOERROR;
}

bool LNViewFolder::GetIsDefaultViewFolder() const {
  if (!state_ || !state_->store) return false;
  // A pending flag counts as default even before Save. Otherwise the stored defaultview must equal
  // the note ID in decimal, such as "42".
  if (state_->makeDefaultView) return true;
  return state_->row.noteID != 0 && state_->store->GetInfo("defaultview") == std::to_string(state_->row.noteID);
}

LNString LNImageResource::GetName() const { return state_ ? LNString(state_->row.name) : LNString(); }

LNIMAGEFORMAT LNImageResource::GetImageFormat() const {
  if (!state_ || !state_->store) return LNIMAGEFORMAT_UNKNOWN;
  std::string markup = state_->row.markup;
  // A note built by operator[] has no markup in memory, so its row is loaded from the store.
  if (markup.empty()) {
    pvl::notes::NoteRow row;
    if (state_->store->LoadNote(state_->row.noteID, &row, nullptr) != NOERROR) return LNIMAGEFORMAT_UNKNOWN;
    markup = row.markup;
  }
  std::string element;
  if (!FirstElement(markup, &element, nullptr)) return LNIMAGEFORMAT_UNKNOWN;
  // These names match the elements that ImageElementFor writes.
  if (element == "gif") return LNIMAGEFORMAT_GIF;
  if (element == "jpeg") return LNIMAGEFORMAT_JPEG;
  if (element == "bmp") return LNIMAGEFORMAT_BMP;
  if (element == "png") return LNIMAGEFORMAT_PNG;
  return LNIMAGEFORMAT_UNKNOWN;
}

std::string LNImageResource::GetImageData() const {
  if (!state_ || !state_->store) return {};
  pvl::notes::NoteRow row;
  // This reads the store every time and ignores in-memory markup. It returns empty on a load
  // failure or when there is no binary record.
  if (state_->store->LoadNote(state_->row.noteID, &row, nullptr) != NOERROR) return {};
  std::string element, bytes;
  FirstElement(row.markup, &element, &bytes);
  return bytes;
}

LNDatabaseTransaction::LNDatabaseTransaction() = default;
LNDatabaseTransaction::~LNDatabaseTransaction() = default;

LNSTATUS LNDatabaseTransaction::Begin(LNDatabase& database) {
  // A second Begin while active is refused. The object can begin again after Commit or Rollback.
  if (IsActive()) return LnResult(ERR_BAD_PARAM);
  if (!database.IsOpen()) return LnResult(ERR_DB_NOT_OPEN);
  auto shared = std::make_unique<pvl::notes::SharedTransaction>();
  STATUS st = shared->Begin(database.state()->store);
  // shared_ is kept only on success, so a failed Begin leaves the object inactive.
  if (st == NOERROR) shared_ = std::move(shared);
  return LnResult(st);
}

LNSTATUS LNDatabaseTransaction::Commit() {
  if (!IsActive()) return LnResult(ERR_BAD_PARAM);
  STATUS st = shared_->Commit();
  // shared_ is released even when Commit fails, so no transaction stays active afterwards.
  shared_.reset();
  return LnResult(st);
}

LNSTATUS LNDatabaseTransaction::PrepareCommit() {
  if (!IsActive()) return LnResult(ERR_BAD_PARAM);
  return LnResult(shared_->PrepareCommit());
}

void LNDatabaseTransaction::Rollback() {
  // With no transaction begun this only resets the empty pointer.
  if (shared_) shared_->Rollback();
  shared_.reset();
}

// Active needs both the SharedTransaction object and its own IsActive.
bool LNDatabaseTransaction::IsActive() const { return shared_ && shared_->IsActive(); }
