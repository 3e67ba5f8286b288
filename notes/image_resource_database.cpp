/*
 * Stores one imported image as an image resource and points a document's rich-text field at it, in
 * the document's own database or in numbered side databases tracked by a profile document. The
 * constructor fixes the file, size, extension and side-database mode from the engine's options.
 * GetIRDb must run first: it opens the profile and opens, makes or takes the current side
 * database. InsertIR then writes the resource and the document's fields, moving to the next side
 * database when one is full. KeepSideChanges commits or rolls back the transactions
 * UseSideDatabase opened, and SaveAndClose saves the profile.
 */
#include "notes/image_resource_database.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text_helpers.h"
#include "notes/notes_utilities.h"
#include "notes/throw_switch.h"
#include "platform/notes/id_text.h"
#include "platform/notes/notes_api.h"
#include "platform/win/path.h"

namespace {

// Every LN call here is checked the same way whether or not the caller
// switched throwing on.
void Check(LNSTATUS status) {
  if (status != 0) throw status;
}

// A text of the store's API, which answers the text's length and copies it
// only when it fits: asked again, with room for it, until it does.
template <typename Call>
std::string ApiText(Call call) {
  // For example, a call that answers 300 first fills nothing useful into the 256-byte buffer, so
  // the buffer becomes 301 bytes; the second call answers 300, which is less than 301, and the
  // text is cut to those 300 characters.
  std::string text(256, '\0');
  for (;;) {
    const size_t length = call(text.data(), text.size());
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    text.assign(length + 1, '\0');
  }
}

// The text is fetched and dropped, the same handling the catch blocks elsewhere use.
void DropErrorText(LNSTATUS status) {
  char buffer[512];
  LNGetErrorMessageText(status, buffer, sizeof buffer, 0);
}

// The format takes one integer conversion; for example, "txt%03dReplID" with 7 gives
// "txt007ReplID", and with 1000 gives "txt1000ReplID".
std::string Numbered(const char* format, int32_t number) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, static_cast<int>(number));
  return buffer;
}

// Keeps a size within the 16-bit fields of the image header: -5 becomes 0 and 70000 becomes 65535.
uint16_t Clamp16(int32_t value) { return static_cast<uint16_t>(std::clamp<int32_t>(value, 0, 0xFFFF)); }

}  // namespace

// The document database starts as the current database and is the one the profile lives in, even
// when resources go to side databases.
CImageResourceDatabase::CImageResourceDatabase(LNNotesSession* session,
                                               const pvl::notes::ImageResourceSource* engine, LNNote* document,
                                               LNDatabase* documentDatabase, const std::string& server,
                                               const std::string& noteIdText, const std::string& fieldBaseName)
    : m_session(session),
      m_document(document),
      m_server(server),
      m_noteIdText(noteIdText),
      m_fieldBaseName(fieldBaseName),
      m_documentDatabase(documentDatabase),
      m_currentDatabase(documentDatabase),
      m_profile(std::make_unique<CLotusNotesProfile>()),
      m_engine(engine) {
  m_profile->SetDatabase(documentDatabase);
  m_imageWidth = engine->GetImportWidth();
  m_imageHeight = engine->GetImportHeight();
  m_imageFilePath = engine->GetImportFilePath();
  // Only when IMAGERESOURCEFILENAME is given do the X and Y options count; an option that does not
  // start with a number becomes 0 through atoi.
  const std::string fileName = engine->GetOption("IMAGERESOURCEFILENAME");
  if (!fileName.empty()) {
    m_imageFilePath = fileName;
    const std::string x = engine->GetOption("IMAGERESOURCEX");
    const std::string y = engine->GetOption("IMAGERESOURCEY");
    if (!x.empty()) m_imageWidth = std::atoi(x.c_str());
    if (!y.empty()) m_imageHeight = std::atoi(y.c_str());
  }
  // The first character of what PathExtension returns is dropped, since ResourceName puts its own
  // "." before the extension.
  std::string_view dotted = pvl::win::PathExtension(m_imageFilePath);
  if (!dotted.empty()) dotted.remove_prefix(1);
  m_extension = dotted;
  // A non-empty USEIMAGERESOURCEDATABASE switches on side databases and is the base of their file
  // names.
  const std::string base = engine->GetOption("USEIMAGERESOURCEDATABASE");
  if (!base.empty()) {
    m_sideDatabaseFlag = 1;
    m_databaseBaseName = base;
  }
}

CImageResourceDatabase::~CImageResourceDatabase() = default;

std::string CImageResourceDatabase::ResourceName(const std::string& noteIdText, const std::string& fieldBaseName,
                                                 const std::string& extension) {
  std::string padded = noteIdText;
  // Only a shorter ID is padded: "1A2" with field "Photo" and extension "jpg" gives
  // "000001A2Photo.jpg"; a 9-character ID stays as it is.
  if (padded.size() < 8) padded.insert(0, 8 - padded.size(), '0');
  return padded + fieldBaseName + "." + extension;
}

std::string CImageResourceDatabase::SideDatabasePath(int32_t number) const {
  // Beside the document's database; the base name is reduced to a plain
  // file name so that the side database cannot land in another folder.
  const std::string documentPath = m_documentDatabase->GetFilepath().str();
  // Only '/' is looked for, so for "mail/x.nsf" the folder is "mail/"; a path without '/' leaves
  // the side database's name without a folder.
  const size_t slash = documentPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : documentPath.substr(0, slash + 1);
  std::string base(pvl::win::PathFileName(m_databaseBaseName));
  if (base == "." || base == "..") base.clear();
  char suffix[32];
  // Numbers below 1000 get three digits: base "img" and number 1 give "img001.nsf", number 1000
  // gives "img1000.nsf".
  std::snprintf(suffix, sizeof suffix, "%03d.nsf", static_cast<int>(number));
  const std::string file = folder + base + suffix;
  return ApiText([&](char* out, size_t size) { return OSPathDatabaseFile(file.c_str(), out, size); });
}

void CImageResourceDatabase::UseSideDatabase(const LNDatabase& database) {
  // The database is copied into the member before its transaction begins, so the transaction runs
  // on the object that later calls use.
  m_sideDatabase = database;
  m_currentDatabase = &m_sideDatabase;
  auto changes = std::make_unique<LNDatabaseTransaction>();
  // One transaction is kept for each side database made current, in the order they were used, for
  // KeepSideChanges to settle.
  Check(changes->Begin(m_sideDatabase));
  m_sideChanges.push_back(std::move(changes));
}

LNSTATUS CImageResourceDatabase::KeepSideChanges() {
  // Throwing is switched off for this scope so that Commit and Rollback answer a status instead of
  // throwing.
  pvl::notes::ThrowSwitch quiet(false);
  LNSTATUS failed = 0;
  for (const std::unique_ptr<LNDatabaseTransaction>& changes : m_sideChanges) {
    // Once one commit fails, each later transaction is rolled back, not committed.
    if (failed != 0) {
      changes->Rollback();
      continue;
    }
    failed = changes->Commit();
    if (failed != 0) NoteFailure(failed);
  }
  // The list is emptied either way, so a second call has nothing to settle and returns 0.
  m_sideChanges.clear();
  return failed;
}

int CImageResourceDatabase::GetIRDb() {
  // Without side databases the document's own database, current since construction, takes the
  // resource.
  if (!m_sideDatabaseFlag) return 1;
  try {
    // Without the profile the counters and replica IDs could not be kept.
    if (!m_profile->OpenProfile(kProfileForm)) return 0;
    std::string prefix;
    m_profile->GetText("txtDatabasePrefix", prefix, 0);
    // The prefix is written only when the profile holds none, so the first base name used stays
    // recorded.
    if (prefix.empty()) m_profile->SetText("txtDatabasePrefix", m_databaseBaseName);

    double value = 0;
    // A missing "nbrDatabases" item reads as text "", which strtod turns into 0, so a new profile
    // starts at side database 1.
    int32_t number = static_cast<int32_t>(m_profile->GetNumber("nbrDatabases", value));
    if (number < 1) number = 1;
    // A creation of this side database killed after it was named left its
    // temporary name beside it.
    NSFDbRemoveDeadCreations(SideDatabasePath(number).c_str());
    std::string replicaId;
    // The replica ID recorded for this number is preferred to the file name, so a database that
    // has since been renamed is still found.
    m_profile->GetText(Numbered("txt%03dReplID", number), replicaId, 0);
    bool ready = false;
    if (!replicaId.empty()) {
      int opened;
      {
        pvl::notes::ThrowSwitch quiet(false);
        opened = OpenNotesDatabase(*m_session, m_sideDatabase, m_server, replicaId);
      }
      // OpenNotesDatabase answers 1 on any failure; the database is then made, or taken at its
      // file name, under the same number.
      if (opened != 0) {
        ready = CreateNewImageResourceDatabase(number);
      } else {
        UseSideDatabase(m_sideDatabase);
        m_currentReplicaIdText = replicaId;
        ready = true;
      }
    } else {
      ready = CreateNewImageResourceDatabase(number);
    }
    if (!ready) return 0;
    // The count is read only after the database is ready; a negative value is treated as empty.
    m_resourceCount = static_cast<int32_t>(m_profile->GetNumber(Numbered("nbr%03dNbrOfIRs", number), value));
    if (m_resourceCount < 0) m_resourceCount = 0;
    m_currentNumber = number;
    return 1;
  } catch (LNSTATUS status) {
    NoteFailure(status);
    return 0;
  }
}

bool CImageResourceDatabase::CreateNewImageResourceDatabase(int32_t number) {
  try {
    const std::string path = SideDatabasePath(number);
    // The title is what TakeExistingSideDatabase later compares to recognise a database of ours
    // when the profile has lost its replica ID.
    const std::string title = Numbered("Image Resource Database %03d", number);
    LNDatabase database;
    LNSTATUS created;
    {
      // The database appears under its name whole, with its title: a process
      // killed after that leaves a database that is recognised as ours below.
      LNCreateDatabaseOptions options;
      options.SetTitle(title);
      pvl::notes::ThrowSwitch quiet(false);
      created = m_session->CreateDatabase(path, m_server, options, &database);
    }
    if (created != 0) {
      // Only the "file exists" error leads to taking the existing file; any other failure is noted
      // and ends the attempt.
      if ((created & ERR_MASK) == ERR_FILE_EXISTS) return TakeExistingSideDatabase(number, path, title);
      NoteFailure(created);
      return false;
    }
    UseSideDatabase(database);
    CompleteSideDatabase();

    // The profile records the replica ID, a zero count and the new number only after the access
    // list and view are in place.
    m_currentReplicaIdText = pvl::notes::ReplicaText(m_sideDatabase.GetReplicaID());
    m_profile->SetText(Numbered("txt%03dReplID", number), m_currentReplicaIdText);
    m_profile->SetNumber(Numbered("nbr%03dNbrOfIRs", number), 0);
    m_profile->SetNumber("nbrDatabases", number);
    return true;
  } catch (LNSTATUS status) {
    NoteFailure(status);
    return false;
  }
}

bool CImageResourceDatabase::TakeExistingSideDatabase(int32_t number, const std::string& path,
                                                      const std::string& title) {
  // It is taken when it is a side database of ours - the one the profile
  // recorded under this number, or one titled as we title them (the profile
  // that recorded it may be lost). Any other database of that name keeps its
  // title, access list and contents.
  std::string recorded;
  // An empty text means the profile never recorded a database under this number.
  m_profile->GetText(Numbered("txt%03dReplID", number), recorded, 0);
  LNDatabase database;
  int opened;
  {
    pvl::notes::ThrowSwitch quiet(false);
    opened = OpenNotesDatabase(*m_session, database, m_server, path);
  }
  if (opened != 0) {
    uint16_t kind = 0;
    const std::string whatStands = ApiText([&](char* out, size_t size) {
      return NSFDbFileExamine(path.c_str(), &kind, out, size);
    });
    // A side database left damaged, or holding nothing, is kept under
    // another name and made anew; anything else stays as it is.
    if (!m_setAsideOnce && NSFDbFileMayBeSetAside(kind)) {
      // Set before the recursive call, so one object sets a file aside at most once and the retry
      // cannot loop back here again.
      m_setAsideOnce = true;
      std::string keptAs(path.size() + 24, '\0');
      if (NSFDbFileSetAside(path.c_str(), kind, keptAs.data(), keptAs.size())) {
        keptAs.resize(std::strlen(keptAs.c_str()));
        m_engine->Warn("The image resource database '" + path + "' " + whatStands + ": it was kept as '" + keptAs +
                       "' and made anew.");
      }
      // Moved or not (another call may have done it), the name is tried again.
      return CreateNewImageResourceDatabase(number);
    }
    NoteFailure("'" + path + "' " + whatStands);
    return false;
  }
  const std::string found = pvl::notes::ReplicaText(database.GetReplicaID());
  const std::string foundTitle = database.GetTitle().str();
  // It is taken when either check holds: for example, a recorded ID that differs but a title of
  // "Image Resource Database 003" under number 3 is still accepted.
  if ((recorded.empty() || recorded != found) && foundTitle != title) {
    database.Close();
    NoteFailure("'" + path + "' is another database, titled '" + foundTitle + "'");
    return false;
  }
  UseSideDatabase(database);
  m_currentReplicaIdText = found;
  CompleteSideDatabase();
  // Counting the images here keeps the profile's count right for a database whose earlier records
  // were lost.
  if (recorded != found) {
    // Adopted again: its replica ID and the resources it holds.
    LNImageResourceArray images;
    Check(m_sideDatabase.GetImages(&images));
    m_profile->SetText(Numbered("txt%03dReplID", number), found);
    m_profile->SetNumber(Numbered("nbr%03dNbrOfIRs", number), images.GetCount());
  }
  m_profile->SetNumber("nbrDatabases", number);
  return true;
}

void CImageResourceDatabase::CompleteSideDatabase() {
  LNViewFolder view;
  bool viewFound;
  {
    pvl::notes::ThrowSwitch quiet(false);
    // A view found without the default flag is kept and reused below, so it does not get a
    // duplicate.
    viewFound = m_sideDatabase.GetViewFolder("", &view) == 0;
    if (viewFound && view.GetIsDefaultViewFolder()) return;
  }
  // The access list first, the view last: the view tells that both are done.
  LNACL sourceAcl;
  LNACL targetAcl;
  Check(m_documentDatabase->GetACL(&sourceAcl));
  Check(m_sideDatabase.GetACL(&targetAcl));
  LNACLEntryArray entries;
  Check(sourceAcl.GetEntries(&entries));
  // Each entry is copied on its own; an entry that fails is skipped and the rest are still copied.
  for (LNINT i = 0; i < entries.GetCount(); ++i) {
    try {
      pvl::notes::ThrowSwitch quiet(false);
      targetAcl.CreateEntry(entries[i]);
    } catch (LNSTATUS status) {
      DropErrorText(status);
    }
  }
  Check(targetAcl.Save());
  // A view that a killed run saved without making it the default is made
  // the default, not joined by a second one.
  if (!viewFound) Check(m_sideDatabase.CreateView("", &view));
  // Setting the default flag and saving are the last steps, so a view found with the flag means
  // the access list was already saved.
  Check(view.SetIsDefaultViewFolder(true));
  Check(view.Save(0));
}

int CImageResourceDatabase::InsertIR() {
  try {
    LNImageResourceArray images;
    Check(m_currentDatabase->GetImages(&images));
    int32_t count = images.GetCount();
    // With 5000 resources already stored, 5001 exceeds the limit and the next side database is
    // used; in the document's own database the insert fails instead.
    if (count + 1 > kMaxResourcesPerDatabase) {
      if (!m_sideDatabaseFlag) return 0;
      // Only a side database that differs from the document's database is closed here.
      if (m_currentDatabase == &m_sideDatabase && m_sideDatabase.IsOpen() &&
          m_sideDatabase != *m_documentDatabase)
        m_sideDatabase.Close();
      // The counter moves on before the attempt, so after a failure it names the number that could
      // not be made.
      ++m_currentNumber;
      if (!CreateNewImageResourceDatabase(m_currentNumber)) return 0;
      count = 0;
    }

    const std::string name = ResourceName(m_noteIdText, m_fieldBaseName, m_extension);
    // A resource of the same name, left by an earlier import of this field, is replaced.
    if (m_currentDatabase->ImageExists(name)) Check(m_currentDatabase->DeleteImage(name));
    LNImageResource resource;
    Check(m_currentDatabase->CreateImage(name, m_imageFilePath, &resource));
    Check(resource.Save(0));

    // The rich-text field is made anew, so the document holds one picture for this field.
    if (m_document->HasItem(m_fieldBaseName)) Check(m_document->DeleteItem(m_fieldBaseName));
    LNRichText richText;
    Check(m_document->CreateItem(m_fieldBaseName, &richText, 4, 65536));
    CreateImageResourceReference(resource, *m_document, richText, name,
                                 pvl::ToUpperAscii(m_engine->GetImportTypeName()));
    resource.Close();

    Check(m_document->CreateItem(m_fieldBaseName + "Width", LNNumbers(m_imageWidth), kItemFlagsPlain,
                                 kItemOptionCreate));
    Check(m_document->CreateItem(m_fieldBaseName + "Height", LNNumbers(m_imageHeight), kItemFlagsPlain,
                                 kItemOptionCreate));
    // Only side databases record a replica ID field, since the document's own database needs none.
    if (m_sideDatabaseFlag)
      Check(m_document->CreateItem(m_fieldBaseName + "ImgResDbReplID", LNText(LNString(m_currentReplicaIdText)),
                                   kItemFlagsPlain, kItemOptionCreate));
    Check(m_document->CreateItem(m_fieldBaseName + "Filename", LNText(LNString(name)), kItemFlagsPlain,
                                 kItemOptionCreate));

    // The count is that of the database the resource went into, reset to 1 after a switch to a new
    // side database.
    m_resourceCount = count + 1;
    m_profile->SetNumber(Numbered("nbr%03dNbrOfIRs", m_currentNumber), m_resourceCount);
    return 1;
  } catch (LNSTATUS status) {
    NoteFailure(status);
    return 0;
  }
}

void CImageResourceDatabase::CreateImageResourceReference(LNImageResource& /*resource*/, LNNote& /*document*/,
                                                          LNRichText& richText, const std::string& resourceName,
                                                          const std::string& importFormatName) {
  try {
    LNCompositeData records;

    // The records run begin, graphic, image header, resource reference, end; the begin and end
    // records both name the graphic signature.
    CDBEGINRECORD begin{};
    begin.Header.Signature = SIG_CD_BEGIN;
    begin.Header.Length = static_cast<uint8_t>(ODSLength(ODS_CDBEGINRECORD));
    begin.Version = 0;
    begin.Signature = SIG_CD_GRAPHIC;
    Check(records.WriteODS(ODS_CDBEGINRECORD, &begin));

    CDGRAPHIC graphic{};
    graphic.Header.Signature = SIG_CD_GRAPHIC;
    graphic.Header.Length = ODSLength(ODS_CDGRAPHIC);
    graphic.Version = 1;
    Check(records.WriteODS(ODS_CDGRAPHIC, &graphic));

    CDIMAGEHEADER header{};
    header.Header.Signature = SIG_CD_IMAGEHEADER;
    header.Header.Length = ODSLength(ODS_CDIMAGEHEADER);
    // Any format name other than "GIF" is written as JPEG.
    header.ImageType = importFormatName == "GIF" ? CDIMAGETYPE_GIF : CDIMAGETYPE_JPEG;
    header.Width = Clamp16(m_imageWidth);
    header.Height = Clamp16(m_imageHeight);
    Check(records.WriteODS(ODS_CDIMAGEHEADER, &header));

    // The name is capped so the reference record's 16-bit length still fits with its fixed part
    // and the 8-byte replica ID.
    const uint16_t nameLength = static_cast<uint16_t>(std::min<size_t>(resourceName.size(), 0xFFFF - 64));
    CDRESOURCE reference{};
    reference.Header.Signature = SIG_CD_HREF;
    // For a 17-character name the length is the record's own size plus 8 bytes of replica ID plus
    // 17.
    reference.Header.Length = static_cast<uint16_t>(ODSLength(ODS_CDRESOURCE) + 8 + nameLength);
    reference.Flags = 0;
    reference.Type = CDRESOURCE_TYPE_NAMEDELEMENT;
    reference.ResourceClass = CDRESOURCE_CLASS_IMAGE;
    reference.Length1 = nameLength;
    Check(records.WriteODS(ODS_CDRESOURCE, &reference));
    TIMEDATE holder{};
    // In the document's own database the replica ID stays all zero.
    if (m_sideDatabaseFlag) holder = m_currentDatabase->GetReplicaID();
    Check(records.Write(&holder, 8));
    Check(records.Write(resourceName.data(), nameLength));

    CDENDRECORD end{};
    end.Header.Signature = SIG_CD_END;
    end.Header.Length = static_cast<uint8_t>(ODSLength(ODS_CDENDRECORD));
    end.Version = 0;
    end.Signature = SIG_CD_GRAPHIC;
    Check(records.WriteODS(ODS_CDENDRECORD, &end));

    // A failure anywhere in building or appending the records ends this method without reaching
    // InsertIR.
    Check(richText.Append(records));
    Check(richText.Append(LNString("")));
  } catch (LNSTATUS status) {
    DropErrorText(status);
  }
}

void CImageResourceDatabase::NoteFailure(LNSTATUS status) {
  char buffer[512];
  LNGetErrorMessageText(status, buffer, sizeof buffer, 0);
  NoteFailure(std::string(buffer));
}

void CImageResourceDatabase::NoteFailure(const std::string& cause) {
  // Later causes are ignored, so the cause reported is the first one noted.
  if (m_failure.empty()) m_failure = cause;
}

std::string CImageResourceDatabase::WhereNotStored() const {
  std::string where = m_sideDatabaseFlag ? " in an image resource database" : "";
  if (!m_failure.empty()) where += ": " + m_failure;
  return where;
}

void CImageResourceDatabase::SaveAndClose() {
  // The profile is saved even without side databases, since it is opened only by GetIRDb.
  if (m_profile) m_profile->Save();
  if (m_sideDatabaseFlag && m_sideDatabase.IsOpen() && m_documentDatabase != nullptr &&
      m_sideDatabase != *m_documentDatabase)
    m_sideDatabase.Close();
}
