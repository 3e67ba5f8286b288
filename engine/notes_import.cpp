// ImportImage: finds the document, has the engine analyse it, removes the
// target field, runs the pipeline (which embeds the picture through DXL and
// rolls back on failure), then writes the post-steps into the document as
// the import left it.
#include "engine/notes_import.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "engine/attach_file.h"
#include "engine/engine_platform.h"
#include "engine/import_engine.h"
#include "engine/notes_road_lock.h"
#include "engine/option_language.h"
#include "engine/stopwatch.h"
#include "notes/image_resource_database.h"
#include "notes/notes_utilities.h"
#include "notes/throw_switch.h"

namespace {

constexpr uint32_t kNotesApiVersion = 802;
constexpr const char* kLogItem = "QLPVL_Log";

void RemoveFile(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void DropErrorText(LNSTATUS status) {
  char text[512];
  LNGetErrorMessageText(status, text, sizeof text, 0);
}

// The run's facts as the image-resource step reads them.
class EngineResourceFacts : public pvl::notes::ImageResourceSource {
 public:
  explicit EngineResourceFacts(const CImportEngine& engine) : engine_(engine) {}
  std::string GetOption(const std::string& name) const override { return engine_.GetOption(name); }
  std::string GetImportFilePath() const override { return engine_.GetImportFilePath(); }
  int32_t GetImportWidth() const override { return engine_.GetImportWidth(); }
  int32_t GetImportHeight() const override { return engine_.GetImportHeight(); }
  std::string GetImportTypeName() const override { return engine_.GetImportTypeName(); }

 private:
  const CImportEngine& engine_;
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
// item, per-line items named "<first piece>_<name>", or both.
void WriteLineItems(LNNote& document, const std::string& optionValue, const std::vector<std::string>& lines,
                    bool linesWithoutBar) {
  // Lines can exist while the option is not given (the variables read the
  // metadata too): without a name there is no item to write.
  if (optionValue.empty()) return;
  const std::vector<std::string> pieces = pvl::engine::SplitPieces(optionValue, ",", false, false);
  if (pieces.size() <= 1) {
    WriteListItem(document, optionValue, lines);
    return;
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
    document.CreateItem(pieces[0] + "_" + name, LNText(LNString(value)), kItemFlagsPlain,
                        LNITEMOPTION_DELETE_APPEND);
  }
}

std::string NoteIdText(NOTEID noteId) {
  char text[33];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(noteId));
  return text;
}

// The post-steps on the document as the import left it; true when it changed.
bool WritePostSteps(CImportEngine& engine, LNNotesSession& session, LNDatabase& database, LNDocument& document,
                    const std::string& server, const std::string& noteIdText, CStopwatch& stopwatch) {
  bool changed = false;
  auto attachFrom = [&](const char* option, const std::string& path) {
    if (!engine.IsOptionGiven(option)) return;
    AttachFile(&engine, document, engine.GetOption(option), path);
    changed = true;
  };
  attachFrom("ATTACHORIGINALFILE", engine.GetOriginalFilePath());
  attachFrom("ATTACHIMPORTFILE", engine.GetImportFilePath());
  attachFrom("ATTACHWEBGRABHTMLFILE", engine.GetWebGrabHtmlPath());

  if (!engine.GetPreviewFilePath().empty() && !engine.GetPreviewFieldName().empty()) {
    AttachFile(&engine, document, engine.GetPreviewFieldName(), engine.GetPreviewFilePath());
    document.CreateItem("PreviewFilename", LNText(LNString(engine.GetPreviewFileName())), kItemFlagsPlain,
                        LNITEMOPTION_DELETE_APPEND);
    RemoveFile(engine.GetPreviewFilePath());
    changed = true;
  }

  std::vector<std::string> lines;
  std::string optionValue;
  if (engine.GetIptcFieldLines(lines, optionValue)) {
    WriteLineItems(document, optionValue, lines, true);
    changed = true;
  }
  if (engine.GetExifFieldLines(lines, optionValue)) {
    WriteLineItems(document, optionValue, lines, false);
    changed = true;
  }
  if (engine.GetVariableFieldLines(lines, optionValue)) {
    WriteLineItems(document, optionValue, lines, false);
    changed = true;
  }

  if (engine.IsOptionGiven("ATTACHIMPORTFILEASRESOURCE")) {
    EngineResourceFacts facts(engine);
    CImageResourceDatabase resources(&session, &facts, &document, &database, server, noteIdText,
                                     engine.GetOption("ATTACHIMPORTFILEASRESOURCE"));
    try {
      if (resources.GetIRDb() && resources.InsertIR()) changed = true;
      resources.SaveAndClose();
    } catch (LNSTATUS status) {
      DropErrorText(status);
    }
  }
  // The import file is the image resource's source: it goes only after that step.
  if (!engine.IsOptionGiven("LEAVEIMPORTFILE")) RemoveFile(engine.GetImportFilePath());

  stopwatch.Stop();
  if (engine.IsOptionGiven("PROCESSTIMEFIELD")) {
    LNNumbers seconds;
    AppendNumber(seconds, stopwatch.GetSeconds());
    document.CreateItem(engine.GetOption("PROCESSTIMEFIELD"), seconds, kItemFlagsPlain, LNITEMOPTION_DELETE_APPEND);
    changed = true;
  }

  if (engine.GetLogLines(lines)) {
    WriteListItem(document, kLogItem, lines);
    changed = true;
  }
  return changed;
}

}  // namespace

void InitNotesSession(LNNotesSession& session) { session.Initialize(kNotesApiVersion); }

void GetFormNoteName(LNDocument& document, std::string& formName) { formName = document.GetFormName().str(); }

void AppendText(LNText& value, const std::string& text) { value.Insert(value.GetCount(), LNString(text)); }

void AppendNumber(LNNumbers& value, double number) { value.Insert(value.GetCount(), number); }

namespace pvl::engine {

int RunImportImage(const LibraryFacts& facts, const std::string& server, const std::string& database,
                   const std::string& unidText, const std::string& fieldName, const std::string& sourceFile,
                   const std::string& options) {
  std::lock_guard<std::recursive_mutex> lock(NotesRoadMutex());
  CStopwatch stopwatch(true);
  pvl::notes::ThrowSwitch throwing(true);
  LNNotesSession session;
  std::unique_ptr<CImportEngine> engine;
  int result = 0;
  try {
    engine = std::make_unique<CImportEngine>();
    engine->SetInstanceHandle(facts.moduleHandle);
    engine->SetKitType(facts.kitType);
    engine->SetDatabase(server, database);
    char build[64];
    std::snprintf(build, sizeof build, "Build %u.%u.0.%u", facts.majorVersion, facts.minorVersion,
                  facts.buildNumber);
    engine->SetBuildText(build);

    InitNotesSession(session);
    LNDatabase db;
    OpenNotesDatabase(session, db, server, database);
    UNIVERSALNOTEID unid{};
    ParseUnidText(unidText, unid);
    LNDocument document;
    db.GetDocument(unid, &document);
    const NOTEID noteId = document.GetNoteID();
    const std::string noteIdText = NoteIdText(noteId);

    document.Open();
    if (document.HasItem(kLogItem)) {
      document.DeleteItem(kLogItem);
      document.Save(0);
    }
    std::string formName;
    GetFormNoteName(document, formName);
    document.Close();

    const TIMEDATE replicaId = db.GetReplicaID();
    char replicaIdText[17];
    std::snprintf(replicaIdText, sizeof replicaIdText, "%08X%08X", replicaId.Innards[1], replicaId.Innards[0]);

    if (engine->ParseImportOptions(static_cast<int32_t>(noteId), noteIdText, unidText, options, replicaIdText,
                                   formName) != 0) {
      result = 2001;
    } else {
      document.Open();
      if (document.HasItem(fieldName)) {
        try {
          document.DeleteItem(fieldName);
        } catch (LNSTATUS status) {
          DropErrorText(status);
        }
        document.Save(0);
      }
      document.Close();
      result = engine->RunImport(sourceFile, fieldName, static_cast<int32_t>(noteId), noteIdText, unidText,
                                 replicaIdText, formName);
    }

    LNDocument imported;
    db.GetDocument(unid, &imported);
    imported.Open();
    if (WritePostSteps(*engine, session, db, imported, server, noteIdText, stopwatch)) imported.Save(0);
    imported.Close();
    db.Close();
    session.Term(0);
  } catch (LNSTATUS status) {
    DropErrorText(status);
    session.Term(0);
    result = static_cast<int>(status);
  }
  engine.reset();
  return result;
}

}  // namespace pvl::engine
