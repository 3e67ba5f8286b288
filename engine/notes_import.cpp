// ImportImage: finds the document, has the engine analyse it, removes the
// target field, runs the pipeline (which embeds the picture through DXL and
// rolls back on failure), then writes the post-steps into the document as
// the import left it.
#include "engine/notes_import.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/file_helpers.h"
#include "common/text_helpers.h"
#include "engine/attach_file.h"
#include "engine/import_engine.h"
#include "engine/notes_road_lock.h"
#include "engine/option_language.h"
#include "engine/option_table.h"
#include "engine/stopwatch.h"
#include "notes/image_resource_database.h"
#include "notes/notes_utilities.h"
#include "notes/throw_switch.h"
#include "platform/notes/id_text.h"

namespace {

constexpr uint32_t kNotesApiVersion = 802;
constexpr const char* kLogItem = "QLPVL_Log";

// Items the import keeps itself: the attachments (an item of that name
// takes every attachment with it) and the run's log, which overwrites it.
bool IsKeptItemName(const std::string& name) {
  const std::string upper = pvl::ToUpperAscii(name);
  return upper == "$FILE" || upper == pvl::ToUpperAscii(kLogItem);
}

bool IsBlankName(const std::string& name) { return name.find_first_not_of(" \t\r\n") == std::string::npos; }

// No item name holds a control character: the DXL that carries a name reads
// a tab or a line end as a blank, so the picture would land in another item
// (and replace it), and the other control characters cannot stand in XML.
bool HoldsControlCharacter(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// The item name an option's value gives, as the post-steps write it; false
// when the value names none (a preview without a field is not made).
bool ItemNameOf(pvl::OptionItemName part, const std::string& value, std::string& name) {
  if (part == pvl::OptionItemName::kWholeValue) {
    name = value;
    return true;
  }
  const std::vector<std::string> pieces = SplitString(value, ",", false, false);
  if (part == pvl::OptionItemName::kFirstPiece) {
    name = pieces.size() <= 1 ? value : pieces[0];
    return true;
  }
  if (pieces.size() <= 1) return false;
  name = pieces[1];
  return true;
}

void DropErrorText(LNSTATUS status) {
  char text[512];
  LNGetErrorMessageText(status, text, sizeof text, 0);
}

// The run's facts as the image-resource step reads them.
class EngineResourceFacts : public pvl::notes::ImageResourceSource {
 public:
  explicit EngineResourceFacts(CImportEngine& engine) : engine_(engine) {}
  void Warn(const std::string& text) const override {
    CImportEngine::Log(&engine_, kLogWarning, "%s", text.c_str());
  }
  std::string GetOption(const std::string& name) const override { return engine_.GetOption(name); }
  std::string GetImportFilePath() const override { return engine_.GetImportFilePath(); }
  int32_t GetImportWidth() const override { return engine_.GetImportWidth(); }
  int32_t GetImportHeight() const override { return engine_.GetImportHeight(); }
  std::string GetImportTypeName() const override { return engine_.GetImportTypeName(); }

 private:
  CImportEngine& engine_;
};

// One text list item, expanded on save when it holds lines.
void WriteListItem(LNNote& document, const std::string& name, const std::vector<std::string>& lines) {
  LNText list;
  for (const std::string& line : lines) AppendText(list, line);
  LNItem item;
  document.CreateItem(name, list, kItemFlagsPlain, LNITEMOPTION_DELETE_APPEND, &item);
  if (!lines.empty()) item.SetExpandOnSave(true);
}

// The lines of one source ("name|value") as the option value asks: one list
// item, per-line items named "<first piece>_<name>", or both. False, with
// the error reported, when a line would name an item the import keeps
// itself; what was written stays for the call to roll back.
bool WriteLineItems(CImportEngine& engine, const char* option, LNNote& document, const std::string& optionValue,
                    const std::vector<std::string>& lines, bool linesWithoutBar) {
  // Lines can exist while the option is not given (the variables read the
  // metadata too): without a name there is no item to write.
  if (optionValue.empty()) return true;
  const std::vector<std::string> pieces = SplitString(optionValue, ",", false, false);
  if (pieces.size() <= 1) {
    WriteListItem(document, optionValue, lines);
    return true;
  }
  if (pvl::ToUpperAscii(pieces[1]) == "BOTH") WriteListItem(document, pieces[0], lines);
  for (const std::string& line : lines) {
    const size_t bar = line.find('|');
    if (bar == std::string::npos && !linesWithoutBar) continue;
    const std::string name = line.substr(0, bar);
    std::string value;
    if (bar != std::string::npos) {
      const size_t next = line.find('|', bar + 1);
      value = line.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
    }
    const std::string itemName = pieces[0] + "_" + name;
    if (HoldsControlCharacter(itemName)) {
      CImportEngine::Error(&engine, kErrorOptionControlInItemName, option);
      return false;
    }
    if (IsKeptItemName(itemName)) {
      CImportEngine::Error(&engine, kErrorOptionManagedItemName, option, itemName.c_str());
      return false;
    }
    document.CreateItem(itemName, LNText(LNString(value)), kItemFlagsPlain, LNITEMOPTION_DELETE_APPEND);
  }
  return true;
}

// kResultNothingChanged with a logged error when the call asks for what the road cannot do
// on a document, else 0. PROCESSIMAGE names a file that a processing run
// writes beside its folder and title; on a document it would replace or
// delete that file and skip the embedding, so it is never taken here.
int RefusedCall(CImportEngine& engine, const std::string& fieldName) {
  if (engine.IsOptionGiven("PROCESSIMAGE")) {
    CImportEngine::Error(&engine, kErrorProcessImageOnDocument, engine.GetOption("PROCESSIMAGE").c_str());
    return kResultNothingChanged;
  }
  // A name of blanks only names no item either.
  if (IsBlankName(fieldName)) {
    CImportEngine::Error(&engine, kErrorNoFieldName);
    return kResultNothingChanged;
  }
  if (HoldsControlCharacter(fieldName)) {
    CImportEngine::Error(&engine, kErrorControlInFieldName);
    return kResultNothingChanged;
  }
  // The document's attachments and the run's log are kept by the import
  // itself: a picture there would take every attachment the fields show
  // with it, or be overwritten by the log.
  if (IsKeptItemName(fieldName)) {
    CImportEngine::Error(&engine, kErrorManagedFieldName, fieldName.c_str());
    return kResultNothingChanged;
  }
  // So are the items the post-steps write under names the options give.
  for (const pvl::OptionRow& row : pvl::OptionRows()) {
    if (row.itemName == pvl::OptionItemName::kNone) continue;
    const std::string option(row.name);
    if (!engine.IsOptionGiven(option)) continue;
    std::string name;
    if (!ItemNameOf(row.itemName, engine.GetOption(option), name)) continue;
    if (IsBlankName(name)) {
      CImportEngine::Error(&engine, kErrorOptionNoItemName, option.c_str());
      return kResultNothingChanged;
    }
    if (HoldsControlCharacter(name)) {
      CImportEngine::Error(&engine, kErrorOptionControlInItemName, option.c_str());
      return kResultNothingChanged;
    }
    if (IsKeptItemName(name)) {
      CImportEngine::Error(&engine, kErrorOptionManagedItemName, option.c_str(), name.c_str());
      return kResultNothingChanged;
    }
  }
  return 0;
}

std::string NoteIdText(NOTEID noteId) {
  char text[33];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(noteId));
  return text;
}

// The image-resource post-step. What it writes into side databases is
// kept only by Keep, once the rest of the call is sure to be kept too; the
// destructor undoes it otherwise.
class ImageResourceStep {
 public:
  ImageResourceStep(CImportEngine& engine, LNNotesSession& session, LNDatabase& database, LNDocument& document,
                    const std::string& server, const std::string& noteIdText)
      : engine_(engine),
        facts_(engine),
        resources_(&session, &facts_, &document, &database, server, noteIdText,
                   engine.GetOption("ATTACHIMPORTFILEASRESOURCE")) {}

  // 0 when the resource, its picture and its items were written, else the
  // error reported.
  int Store() {
    bool stored = false;
    try {
      stored = resources_.GetIRDb() && resources_.InsertIR();
      resources_.SaveAndClose();
    } catch (LNSTATUS status) {
      DropErrorText(status);
    }
    // A resource that was asked for and is not there fails the call.
    return stored ? 0 : Failed();
  }
  bool HasPendingChanges() const { return resources_.HasPendingSideChanges(); }
  // 0 when the side databases kept the call's changes, else the error reported.
  int Keep() { return resources_.KeepSideChanges() == 0 ? 0 : Failed(); }

 private:
  int Failed() {
    CImportEngine::Error(&engine_, kErrorImageResourceNotStored, engine_.GetOption("ATTACHIMPORTFILEASRESOURCE").c_str(),
                         resources_.WhereNotStored().c_str());
    return kErrorImageResourceNotStored.number;
  }

  CImportEngine& engine_;
  EngineResourceFacts facts_;
  CImageResourceDatabase resources_;
};

// The post-steps on the document as the import left it, the log item aside;
// true when it changed. The first post-step that fails sets the result and
// ends them: what the call wrote goes with the rollback, and a later step
// would only touch more (a side database) to no purpose.
bool WritePostSteps(CImportEngine& engine, LNNotesSession& session, LNDatabase& database, LNDocument& document,
                    const std::string& server, const std::string& noteIdText, CStopwatch& stopwatch,
                    std::optional<ImageResourceStep>& resourceStep, int& result) {
  bool changed = false;
  // An attachment the call was asked for and could not make fails it.
  auto attach = [&](const std::string& field, const std::string& path) {
    if (result != 0) return;
    changed = true;
    if (AttachFile(&engine, document, field, path)) return;
    CImportEngine::Error(&engine, kErrorFileNotAttached, path.c_str(), field.c_str());
    result = kErrorFileNotAttached.number;
  };
  // A source that made no such file (a web page's HTML for a file source)
  // has nothing to attach.
  auto attachFrom = [&](const char* option, const std::string& path) {
    if (engine.IsOptionGiven(option) && !path.empty()) attach(engine.GetOption(option), path);
  };
  // The source as it was found, which may be in a folder of the search path.
  attachFrom("ATTACHORIGINALFILE", engine.GetLocatedSourcePath());
  attachFrom("ATTACHIMPORTFILE", engine.GetImportFilePath());
  attachFrom("ATTACHWEBGRABHTMLFILE", engine.GetWebGrabHtmlPath());

  if (!engine.GetPreviewFilePath().empty() && !engine.GetPreviewFieldName().empty()) {
    attach(engine.GetPreviewFieldName(), engine.GetPreviewFilePath());
    if (result != 0) return changed;
    document.CreateItem("PreviewFilename", LNText(LNString(engine.GetPreviewFileName())), kItemFlagsPlain,
                        LNITEMOPTION_DELETE_APPEND);
    changed = true;
  }

  std::vector<std::string> lines;
  std::string optionValue;
  auto writeLines = [&](const char* option, bool linesWithoutBar) {
    changed = true;
    if (!WriteLineItems(engine, option, document, optionValue, lines, linesWithoutBar))
      result = kErrorOptionManagedItemName.number;
  };
  if (result == 0 && engine.GetIptcFieldLines(lines, optionValue)) writeLines("EXTRACTIPTCTOFIELD", true);
  if (result == 0 && engine.GetExifFieldLines(lines, optionValue)) writeLines("EXTRACTEXIFTOFIELD", false);
  if (result == 0 && engine.GetVariableFieldLines(lines, optionValue))
    writeLines("EXTRACTIMAGEVARIABLESTOFIELD", false);
  if (result != 0) return changed;

  if (engine.IsOptionGiven("ATTACHIMPORTFILEASRESOURCE")) {
    resourceStep.emplace(engine, session, database, document, server, noteIdText);
    result = resourceStep->Store();
    if (result != 0) return changed;
    changed = true;
  }
  stopwatch.Stop();
  if (engine.IsOptionGiven("PROCESSTIMEFIELD")) {
    LNNumbers seconds;
    AppendNumber(seconds, stopwatch.GetSeconds());
    document.CreateItem(engine.GetOption("PROCESSTIMEFIELD"), seconds, kItemFlagsPlain, LNITEMOPTION_DELETE_APPEND);
    changed = true;
  }

  return changed;
}

// The run's lines as the document's log item; true when it was written.
bool WriteLogItem(CImportEngine& engine, LNDocument& document) {
  std::vector<std::string> lines;
  if (!engine.GetLogLines(lines)) return false;
  WriteListItem(document, kLogItem, lines);
  return true;
}

}  // namespace

void InitNotesSession(LNNotesSession& session) { session.Initialize(kNotesApiVersion); }

void GetFormNoteName(LNDocument& document, std::string& formName) { formName = document.GetFormName().str(); }

void AppendText(LNText& value, const std::string& text) { value.Insert(value.GetCount(), LNString(text)); }

void AppendNumber(LNNumbers& value, double number) { value.Insert(value.GetCount(), number); }

namespace {

// The engine of one call, told about the library and the database.
std::unique_ptr<CImportEngine> MakeRunEngine(const pvl::engine::LibraryFacts& facts, const std::string& server,
                                             const std::string& database) {
  auto engine = std::make_unique<CImportEngine>();
  engine->SetInstanceHandle(facts.moduleHandle);
  engine->SetKitType(facts.kitType);
  engine->SetDatabase(server, database);
  char build[64];
  std::snprintf(build, sizeof build, "Build %u.%u.0.%u", facts.majorVersion, facts.minorVersion, facts.buildNumber);
  engine->SetBuildText(build);
  return engine;
}

// The target document's identity in the forms the run's steps take.
struct TargetDocument {
  UNIVERSALNOTEID unid{};
  NOTEID noteId = 0;
  std::string noteIdText;
  std::string formName;
  std::string replicaIdText;
  uint32_t sequence = 0;  // the saves of the document when it was read
};

// A universal ID is 32 hexadecimal digits and nothing else: a text with more
// would find the document by its first 32 and then fail in the DXL that
// names it.
bool IsUnidText(const std::string& text) {
  return text.size() == 32 && text.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

// Finds the document (a status is thrown when it is not there) and reads
// its identity.
TargetDocument FindTargetDocument(LNDatabase& db, const std::string& unidText, LNDocument& document) {
  TargetDocument target;
  ParseUnidText(unidText, target.unid);
  db.GetDocument(target.unid, &document);
  target.noteId = document.GetNoteID();
  target.noteIdText = NoteIdText(target.noteId);
  document.Open();
  // Only a data document takes a picture: the import would turn an image
  // resource or a design note into a document and lose what it was.
  if (document.GetNoteClass() != NOTE_CLASS_DOCUMENT) {
    document.Close();
    throw static_cast<LNSTATUS>(ERR_NOTE_NOT_FOUND);
  }
  target.sequence = document.GetSequenceNumber();
  GetFormNoteName(document, target.formName);
  document.Close();
  const TIMEDATE replicaId = db.GetReplicaID();
  target.replicaIdText = pvl::notes::ReplicaText(replicaId);
  return target;
}

// The image work, while nothing in the document changes: the private
// folder, the document recorded, the import file made. kResultNothingChanged
// when the folder or the backup cannot be written, else MakeImportFile's
// result.
int MakePicture(CImportEngine& engine, const TargetDocument& target, const std::string& unidText,
                const std::string& sourceFile, bool& embed) {
  embed = false;
  if (engine.OpenRunFolder() != 0 ||
      engine.AnalyseCurrentDocument(static_cast<int32_t>(target.noteId), target.noteIdText, unidText,
                                    target.replicaIdText, target.formName) != 0)
    return kResultNothingChanged;
  return engine.MakeImportFile(sourceFile, embed);
}

// Opens the document inside the call's transaction. When another writer
// saved it after the run recorded it, the record is made again from what the
// transaction sees, so that the import, which writes the recorded items
// back, never turns another writer's change back. 0, or kResultNothingChanged
// when the new record cannot be written.
int OpenCurrentDocument(CImportEngine& engine, LNDocument& document, const TargetDocument& target,
                        const std::string& unidText) {
  document.Open();
  if (document.GetSequenceNumber() == target.sequence) return 0;
  CImportEngine::Log(&engine, 5, "The document was saved by another writer since it was read: it is read again.");
  return engine.AnalyseCurrentDocument(static_cast<int32_t>(target.noteId), target.noteIdText, unidText,
                                       target.replicaIdText, target.formName) != 0
             ? kResultNothingChanged
             : 0;
}

// The log item of an earlier run goes: this run writes its own.
void RemoveEarlierLog(LNDocument& document) {
  if (!document.HasItem(kLogItem)) return;
  document.DeleteItem(kLogItem);
  document.Save(0);
}

// The target field goes before the picture's field is imported. When the
// picture replaces the field's whole content, the files that only the field
// showed go with it; an attach replaces them itself, and a replaced
// variable keeps the rest of the field.
void RemoveTargetField(CImportEngine& engine, LNDocument& document, const std::string& fieldName) {
  if (!document.HasItem(fieldName)) return;
  try {
    if (!engine.IsOptionGiven("ATTACHIMAGE") && !engine.IsOptionGiven("REPLACEWITHVARIABLE"))
      DeleteAttachmentsOnlyOf(document, fieldName);
    document.DeleteItem(fieldName);
  } catch (LNSTATUS status) {
    DropErrorText(status);
  }
  document.Save(0);
}

// A Notes status that ended the call: nothing the call wrote stays. The
// status is reported and answered.
int EndWithStatus(LNSTATUS status, CImportEngine* engine, LNDatabaseTransaction& transaction,
                  LNNotesSession& session) {
  char text[512];
  LNGetErrorMessageText(status, text, sizeof text, 0);
  transaction.Rollback();
  if (engine != nullptr) CImportEngine::Error(engine, static_cast<int32_t>(status), "Notes error: %s", text);
  session.Term(0);
  return static_cast<int>(status);
}

void (*g_documentReadHook)() = nullptr;

}  // namespace

namespace pvl::engine {

void SetDocumentReadHook(void (*hook)()) { g_documentReadHook = hook; }

int RunImportImage(const LibraryFacts& facts, const std::string& server, const std::string& database,
                   const std::string& unidText, const std::string& fieldName, const std::string& sourceFile,
                   const std::string& options, std::span<const pvl::AddedOptionEntry> ownEntries) {
  std::lock_guard<std::recursive_mutex> lock(NotesRoadMutex());
  CStopwatch stopwatch(true);
  pvl::notes::ThrowSwitch throwing(true);
  LNNotesSession session;
  // The engine's work files go with it, on every way out: the kept ones
  // move out into the work folder, the rest are removed.
  std::unique_ptr<CImportEngine> engine;
  // Every change to the document is made inside one transaction of its
  // database, after the image work: a process that dies at any point leaves
  // the document as it was or as the run made it, never in between. A call
  // that fails keeps none of its changes but its log item; a Notes status
  // that ends the call keeps none at all.
  LNDatabaseTransaction transaction;
  try {
    engine = MakeRunEngine(facts, server, database);
    InitNotesSession(session);
    if (!IsUnidText(unidText)) throw static_cast<LNSTATUS>(ERR_BAD_UNID);
    LNDatabase db;
    OpenNotesDatabase(session, db, server, database);
    LNDocument document;
    const TargetDocument target = FindTargetDocument(db, unidText, document);

    // A call that cannot be carried out is refused before anything changes.
    engine->ParseOptionText(options, ownEntries);
    if (const int refused = RefusedCall(*engine, fieldName); refused != 0) {
      db.Close();
      session.Term(0);
      return refused;
    }

    bool embed = false;
    int result = MakePicture(*engine, target, unidText, sourceFile, embed);
    if (g_documentReadHook != nullptr) g_documentReadHook();

    transaction.Begin(db);
    if (result == 0) result = OpenCurrentDocument(*engine, document, target, unidText);
    else document.Open();
    RemoveEarlierLog(document);
    // The call's own changes, kept only when it succeeds.
    LNDatabaseTransaction changes;
    changes.Begin(db);
    const bool documentChanged = embed && result == 0;
    if (documentChanged) RemoveTargetField(*engine, document, fieldName);
    document.Close();
    if (embed)
      result = engine->FinishImport(result, sourceFile, fieldName, target.noteIdText, unidText, target.replicaIdText,
                                    target.formName, documentChanged);

    LNDocument imported;
    db.GetDocument(target.unid, &imported);
    imported.Open();
    std::optional<ImageResourceStep> resourceStep;
    bool changed = result == 0 && WritePostSteps(*engine, session, db, imported, server, target.noteIdText,
                                                 stopwatch, resourceStep, result);
    bool saved = false;
    if (result == 0 && resourceStep && resourceStep->HasPendingChanges()) {
      // Two databases cannot commit as one: the side databases commit
      // first, and only once the document's commit cannot fail for want of
      // space. The document is written whole before, so that its commit
      // adds nothing; a side database that fails to commit fails the call.
      WriteLogItem(*engine, imported);
      imported.Save(0);
      transaction.PrepareCommit();
      result = resourceStep->Keep();
      saved = result == 0;
    }
    if (result != 0) {
      // What the call wrote goes, in the side databases first (one may
      // share the document's database, its changes nested in the call's);
      // the document is read again as it was.
      resourceStep.reset();
      changes.Rollback();
      imported.Close();
      imported.Open();
      changed = false;
    }
    if (!saved) {
      if (WriteLogItem(*engine, imported)) changed = true;
      if (changed) imported.Save(0);
    }
    imported.Close();
    if (changes.IsActive()) changes.Commit();
    transaction.Commit();
    db.Close();
    session.Term(0);
    return result;
  } catch (LNSTATUS status) {
    return EndWithStatus(status, engine.get(), transaction, session);
  }
}

}  // namespace pvl::engine
