// CImageResourceDatabase stores the imported image file as an image resource
// (a design note holding the image) and puts a picture that refers to it
// into a rich-text field of the document, with fields for the picture's
// size, the resource's name and, with side databases, the replica ID of the
// database that holds it.
//
// The resources go into the document's own database or, with
// USEIMAGERESOURCEDATABASE, into numbered side databases ("<base>001.nsf",
// ...) beside it, each taking at most 5000 resources, tracked by the profile
// document "ImgResProfileV1" of the document's database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "notes/lotus_notes_profile.h"
#include "platform/notes/ln_classes.h"

namespace pvl::notes {

// What the image-resource step reads from the run that made the import
// file, and where it tells the run what it did besides.
class ImageResourceSource {
 public:
  virtual ~ImageResourceSource() = default;
  // A line for the run's log: something done that the caller should know.
  virtual void Warn(const std::string& text) const = 0;
  // The option's value; empty when it is not given.
  virtual std::string GetOption(const std::string& name) const = 0;
  virtual std::string GetImportFilePath() const = 0;
  virtual int32_t GetImportWidth() const = 0;
  virtual int32_t GetImportHeight() const = 0;
  // "JPG" or "GIF".
  virtual std::string GetImportTypeName() const = 0;
};

}  // namespace pvl::notes

class CImageResourceDatabase {
 public:
  static constexpr int32_t kMaxResourcesPerDatabase = 5000;
  static constexpr const char* kProfileForm = "ImgResProfileV1";

  CImageResourceDatabase() = default;
  CImageResourceDatabase(LNNotesSession* session, const pvl::notes::ImageResourceSource* engine, LNNote* document,
                         LNDatabase* documentDatabase, const std::string& server, const std::string& noteIdText,
                         const std::string& fieldBaseName);
  virtual ~CImageResourceDatabase();
  CImageResourceDatabase(const CImageResourceDatabase&) = delete;
  CImageResourceDatabase& operator=(const CImageResourceDatabase&) = delete;

  // 1 when the database that takes the resource is ready, 0 on a failure.
  int GetIRDb();
  // 1 when the resource, the picture and the fields were written, else 0.
  int InsertIR();
  // Saves the profile and closes the side database.
  void SaveAndClose();
  // True while changes to side databases wait for KeepSideChanges.
  bool HasPendingSideChanges() const { return !m_sideChanges.empty(); }
  // Commits the pending changes of the side databases; the status of the
  // first that fails (its cause noted for WhereNotStored), whose changes
  // and those of the rest are undone.
  LNSTATUS KeepSideChanges();

  // false when no side database could be made or opened under the number.
  bool CreateNewImageResourceDatabase(int32_t number);
  void CreateImageResourceReference(LNImageResource& resource, LNNote& document, LNRichText& richText,
                                    const std::string& resourceName, const std::string& importFormatName);

  // "%08s%s.%s": the note ID text padded with "0" to 8, the field base name, the extension.
  static std::string ResourceName(const std::string& noteIdText, const std::string& fieldBaseName,
                                  const std::string& extension);
  // The file of side database n beside the document's database, resolved
  // as the store resolves a database's name (a relative name lies in the
  // data folder, not in the caller's current folder): every step on it -
  // opening, examining, setting aside, sweeping leftovers - acts on the
  // file the store opens.
  std::string SideDatabasePath(int32_t number) const;

  // Where the resource was not stored and why, to follow "could not be
  // stored": " in an image resource database: '<file>' is a folder"; empty
  // for the document's own database without a known cause.
  std::string WhereNotStored() const;

  int32_t GetCurrentNumber() const { return m_currentNumber; }
  const std::string& GetImageFilePath() const { return m_imageFilePath; }
  int32_t GetImageWidth() const { return m_imageWidth; }
  int32_t GetImageHeight() const { return m_imageHeight; }

 private:
  // The side database's default view and access control list, made when it
  // lacks its view: the steps after its creation, done again for one whose
  // making was cut off.
  void CompleteSideDatabase();
  // Takes side database n found at its name when it opens; otherwise puts
  // it aside and makes it anew where that is safe. False, with the cause
  // noted, when the file is not taken.
  bool TakeExistingSideDatabase(int32_t number, const std::string& path, const std::string& title);
  // The side database becomes the current one, its changes from now on
  // pending until KeepSideChanges.
  void UseSideDatabase(const LNDatabase& database);
  // The first cause of a failure is the one the caller is told.
  void NoteFailure(LNSTATUS status);
  void NoteFailure(const std::string& cause);

  LNNotesSession* m_session = nullptr;
  int32_t m_sideDatabaseFlag = 0;
  LNNote* m_document = nullptr;
  std::string m_databaseBaseName;
  std::string m_unused;
  std::string m_server;
  std::string m_imageFilePath;
  std::string m_noteIdText;
  std::string m_extension;
  std::string m_fieldBaseName;
  LNDatabase* m_documentDatabase = nullptr;
  LNDatabase m_sideDatabase;
  LNDatabase* m_currentDatabase = nullptr;
  std::unique_ptr<CLotusNotesProfile> m_profile;
  int32_t m_imageWidth = 0;
  int32_t m_imageHeight = 0;
  const pvl::notes::ImageResourceSource* m_engine = nullptr;
  int32_t m_currentNumber = 0;
  std::string m_currentReplicaIdText;
  int32_t m_resourceCount = 0;
  std::string m_failure;
  bool m_setAsideOnce = false;
  std::vector<std::unique_ptr<LNDatabaseTransaction>> m_sideChanges;
};
