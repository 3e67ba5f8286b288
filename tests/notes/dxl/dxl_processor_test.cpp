// The processor against the note store: import from text and file, export to
// memory and file, database opening by path, replica ID and URL, status texts.
#include "notes/dxl/dxl_processor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/notes/dxl/dxl_processor_fixture.h"

namespace pvl::test {
namespace {

// Exposes the reader's inputs, as an import sets them.
class ReaderProcessor : public DXLProcessor {
 public:
  void Hold(const std::string& text) {
    m_dxlText = text;
    m_dxlLength = static_cast<int32_t>(text.size());
  }
  void Source(const std::string& path) { m_outputFileName = path; }
  bool FileOpen() const { return m_fileOpen != 0 || m_outputFile != nullptr; }
};

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(DxlProcessorTest, ExportToMemoryAndFileAndImportBackKeepEveryItem) {
  const std::string a = NewDatabase("a.nsf");
  const NOTEID id = ImportText(a, kMemoDxl);
  ASSERT_NE(id, 0u);
  const auto original = ItemsOf(a, id);
  ASSERT_GE(original.size(), 5u);

  std::string readable, exact;
  const std::string file = dir_.file("memo.dxl");
  {
    DXLProcessor processor;
    processor.SetNotesInitialised(1);
    processor.SetDatabase(a, "");
    processor.SetOutput(1, "");
    ASSERT_EQ(processor.ExportNote(id), 0) << processor.GetLastErrorText();
    readable = processor.GetDXL();
    processor.ExportOptions().SetRichtextOption(0);
    ASSERT_EQ(processor.ExportNote(id), 0) << processor.GetLastErrorText();
    exact = processor.GetDXL();
    // The second export holds the second run's DXL alone.
    EXPECT_NE(readable, exact);
    EXPECT_EQ(exact.find("<?xml"), exact.rfind("<?xml"));
    EXPECT_NE(readable.find("Quenlor DXLProcessor Version 1.2"), std::string::npos);
    EXPECT_EQ(processor.GetExportNoteCount(), 1);

    processor.SetOutput(0, file);
    processor.ExportOptions().SetRichtextOption(1);
    ASSERT_EQ(processor.ExportNote(id), 0) << processor.GetLastErrorText();
    EXPECT_EQ(ReadFileBytes(file), readable);
  }

  struct Case {
    const char* database;
    std::string dxl;
    int32_t option;
    bool fromFile;
  } cases[] = {
      {"b.nsf", readable, 10, false},
      {"c.nsf", exact, 6, false},
      {"d.nsf", file, 6, true},
  };
  for (const auto& c : cases) {
    NewDatabase(c.database);
    DXLProcessor importer;
    importer.SetDatabase(c.database, "");
    importer.ImportOptions().SetDocumentsImportOption(c.option);
    importer.ImportOptions().SetInputValidationOption(0);
    importer.ImportOptions().SetReplicaRequiredForReplaceOrUpdate(0);
    int32_t result = c.fromFile ? importer.ImportFile(c.dxl) : importer.Import(c.dxl);
    ASSERT_EQ(result, 0) << c.database << ": " << importer.GetLastErrorText();
    int32_t index = -1;
    NOTEID copy = importer.ImportOptions().GetFirstImportedNote(index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(ItemsOf(c.database, copy), original) << c.database;
  }
}

TEST_F(DxlProcessorTest, ReplaceAndUpdateOfAnExistingNote) {
  const std::string a = NewDatabase("a.nsf");
  const NOTEID id = ImportText(a, kMemoDxl);
  std::string changed = kMemoDxl;
  changed.replace(changed.find("<item name='Tags'>"), 0, "<item name='Extra'><text>x</text></item>");
  changed.replace(changed.find("Photos from"), 11, "Pictures of");

  EXPECT_EQ(ImportText(a, changed, 10), id);  // update: same note, items merged
  auto items = ItemsOf(a, id);
  ASSERT_FALSE(items.empty());
  ASSERT_GE(items.size(), 7u);
  EXPECT_EQ(items[1], "Subject|1281|Pictures of <Paris> & more");
  EXPECT_EQ(items.back(), "Extra|1281|x");

  EXPECT_EQ(ImportText(a, kMemoDxl, 6), id);  // replace: exactly the imported items
  items = ItemsOf(a, id);
  for (const auto& item : items) EXPECT_EQ(item.find("Extra|"), std::string::npos);
}

TEST_F(DxlProcessorTest, TheReaderDeliversTextInTheRequestedPieces) {
  std::string text(100000, ' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  ReaderProcessor processor;
  processor.Hold(text);
  std::string delivered;
  unsigned char buffer[4096];
  for (uint32_t length : {4096u, 1u, 333u, 4096u}) {
    uint32_t n = DXLProcessor::ReadDXLFromString(buffer, length, &processor);
    EXPECT_EQ(n, length);
    delivered.append(reinterpret_cast<char*>(buffer), n);
  }
  for (uint32_t n; (n = DXLProcessor::ReadDXLFromString(buffer, sizeof buffer, &processor)) != 0;) {
    delivered.append(reinterpret_cast<char*>(buffer), n);
  }
  EXPECT_EQ(delivered, text);
  EXPECT_EQ(DXLProcessor::ReadDXLFromString(buffer, sizeof buffer, &processor), 0u);
}

TEST_F(DxlProcessorTest, TheFileReaderReadsCrLfAsLfAcrossPieces) {
  std::string lines;
  for (int i = 0; i < 500; ++i) lines += "line " + std::to_string(i) + "\r\n";
  lines += "lone\rcr\r";
  const std::string path = dir_.write("in.dxl", lines);
  ReaderProcessor processor;
  processor.Source(path);
  std::string delivered;
  unsigned char buffer[7];  // pieces that split CR LF pairs
  for (uint32_t n; (n = DXLProcessor::ReadDXLFromFile(buffer, sizeof buffer, &processor)) != 0;) {
    delivered.append(reinterpret_cast<char*>(buffer), n);
  }
  std::string expected;
  for (int i = 0; i < 500; ++i) expected += "line " + std::to_string(i) + "\n";
  expected += "lone\rcr\r";
  EXPECT_EQ(delivered, expected);
  EXPECT_FALSE(processor.FileOpen());
}

TEST_F(DxlProcessorTest, ALargeImportArrivesWhole) {
  const std::string a = NewDatabase("a.nsf");
  std::string dxl = kMemoDxl;
  std::string big(100000 - dxl.size(), 'x');
  dxl.replace(dxl.find("Photos from"), 0, big.substr(0, big.size()));
  ASSERT_GE(dxl.size(), 100000u);
  const NOTEID id = ImportText(a, dxl);
  auto items = ItemsOf(a, id);
  ASSERT_FALSE(items.empty());
  ASSERT_GE(items.size(), 2u);
  EXPECT_NE(items[1].find(big), std::string::npos);
}

TEST_F(DxlProcessorTest, AMalformedImportGivesTheFailureTextWithTheImportersLog) {
  const std::string a = NewDatabase("a.nsf");
  std::string broken = kMemoDxl;
  broken.replace(broken.find("</item>"), 7, "</itm>");
  {
    DXLProcessor processor;
    processor.SetDatabase(a, "");
    int32_t result = processor.Import(broken);
    EXPECT_NE(result, 0);
    EXPECT_EQ(processor.GetLastStatus(), result);
    const std::string text = processor.GetLastErrorText();
    EXPECT_EQ(text.rfind("DXLImport failed with code " + std::to_string(result) + ": ", 0), 0u) << text;
    EXPECT_NE(text.find(". Import log: "), std::string::npos) << text;
  }

  // The same from a file: the input file is closed although the importer
  // stopped reading early.
  const std::string path = dir_.write("broken.dxl", broken + std::string(200000, ' '));
  const size_t before = OpenDescriptors();
  DXLProcessor fromFile;
  fromFile.SetDatabase(a, "");
  EXPECT_NE(fromFile.ImportFile(path), 0);
  EXPECT_NE(fromFile.GetLastErrorText().find(". Import log: "), std::string::npos) << fromFile.GetLastErrorText();
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(DxlProcessorTest, AFileThatCannotBeOpenedDeliversNothing) {
  const std::string a = NewDatabase("a.nsf");
  DXLProcessor processor;
  processor.SetDatabase(a, "");
  int32_t result = processor.ImportFile(dir_.file("missing.dxl"));
  EXPECT_NE(result, 0);
  EXPECT_EQ(processor.GetLastErrorText().rfind("DXLImport failed with code", 0), 0u) << processor.GetLastErrorText();
}

TEST_F(DxlProcessorTest, DatabaseModesWhenTheDatabaseIsMissing) {
  {
    DXLProcessor strict;
    strict.SetDatabase("missing.nsf", "");
    EXPECT_EQ(strict.Import(kMemoDxl), 1);
    EXPECT_EQ(strict.GetLastErrorText().rfind("NSFDbOpen failed with error ", 0), 0u) << strict.GetLastErrorText();
    EXPECT_FALSE(std::filesystem::exists(dataDir_ + "/missing.nsf"));
  }

  DXLProcessor creating;
  creating.SetDatabase("created.nsf", "");
  creating.ImportOptions().SetDatabaseMode(2);
  creating.ImportOptions().SetReplicaRequiredForReplaceOrUpdate(0);
  EXPECT_EQ(creating.Import(kMemoDxl), 0) << creating.GetLastErrorText();
  EXPECT_TRUE(std::filesystem::exists(dataDir_ + "/created.nsf"));
  EXPECT_EQ(creating.ImportOptions().GetImportedNoteCount(), 1);
}

TEST_F(DxlProcessorTest, OpeningByPathReplicaIDAndNotesURL) {
  const std::string a = NewDatabase("pictures.nsf");
  LNNotesSession session;
  session.Init();
  LNDatabase db;
  session.GetDatabase("pictures.nsf", &db);
  db.Open();
  const TIMEDATE rid = db.GetReplicaID();
  db.Close();
  char hex[40];
  std::snprintf(hex, sizeof hex, "%08X%08X", rid.Innards[1], rid.Innards[0]);
  const std::string plain = hex;
  const std::string colon = plain.substr(0, 8) + ":" + plain.substr(8);

  TIMEDATE parsed{};
  DXLProcessor::ParseReplicaID(colon, &parsed);
  EXPECT_EQ(parsed.Innards[1], rid.Innards[1]);
  EXPECT_EQ(parsed.Innards[0], rid.Innards[0]);
  DXLProcessor::ParseReplicaID(plain.substr(0, 15), &parsed);
  EXPECT_EQ(parsed.Innards[0] | parsed.Innards[1], 0u);

  struct Case {
    std::string database;
    std::string server;
    int32_t result;
  } cases[] = {
      {a, "", 0},
      {dataDir_ + "/" + a, "Local", 0},
      {plain, "", 0},
      {colon, "local", 0},
      {"notes://Local/__" + plain + ".nsf/view", "", 0},
      {"NOTES://localHOST:1352/" + a, "", 4},  // no "." left: a replica ID on another server
      {plain.substr(0, 15), "", 3},
      {"missing.nsf", "", 6},
      {a, "Other/Acme", 6},
      {plain, "Other/Acme", 4},
  };
  for (const auto& c : cases) {
    DXLProcessor processor;
    processor.SetDatabase(c.database, c.server);
    EXPECT_EQ(processor.OpenDatabase(), c.result) << c.database << " on " << c.server << ": "
                                                  << processor.GetLastErrorText();
    processor.CloseDatabase();
  }

  std::string server, database, view, note;
  EXPECT_EQ(DXLProcessor::ParseNotesURL("notes://srv:1352/__852568d8005db6e1.nsf/view", server, database, view, note, true),
            DXLProcessor::kNotesURLDatabase);
  EXPECT_EQ(server, "srv1352");
  EXPECT_EQ(database, "__852568d8005db6e1.nsf");
  EXPECT_EQ(view, "view");
  EXPECT_EQ(note, "");
}

TEST_F(DxlProcessorTest, StatusTextsFillTheTemplates) {
  DXLProcessor processor;
  EXPECT_EQ(processor.SetNotesError(0x8000 | ERR_NOTE_NOT_FOUND, "step %s failed with code $(ERRCODE): $(ERRMSG) [$(ERRCODE)]", "x"),
            0x8000 | ERR_NOTE_NOT_FOUND);
  const std::string expected = "step x failed with code " + std::to_string(0x8000 | ERR_NOTE_NOT_FOUND) + ": " +
                               pvl::notes::StatusText(ERR_NOTE_NOT_FOUND) + " [" +
                               std::to_string(0x8000 | ERR_NOTE_NOT_FOUND) + "]";
  EXPECT_EQ(processor.GetLastErrorText(), expected);
}

TEST_F(DxlProcessorTest, ASecondLiveProcessorIsRefusedAndTheFirstGoesOn) {
  const std::string a = NewDatabase("a.nsf");
  DXLProcessor first;
  first.SetDatabase(a, "");
  first.SetOutput(1, "");
  {
    DXLProcessor second;
    second.SetDatabase(a, "");
    second.SetOutput(1, "");
    EXPECT_EQ(second.GetLastStatus(), DXLProcessor::kProcessorBusy);
    EXPECT_EQ(second.Import(kMemoDxl), DXLProcessor::kProcessorBusy);
    EXPECT_EQ(second.ExportDatabase(), DXLProcessor::kProcessorBusy);
    EXPECT_FALSE(second.GetLastErrorText().empty());
  }
  EXPECT_EQ(first.Import(kMemoDxl), 0) << first.GetLastErrorText();
  EXPECT_EQ(first.ExportDatabase(), 0) << first.GetLastErrorText();
  EXPECT_NE(first.GetDXL().find("<document"), std::string::npos);
}

TEST_F(DxlProcessorTest, SelectionsThatExportNothingOrFail) {
  const std::string a = NewDatabase("a.nsf");
  ImportText(a, kMemoDxl);
  {
    DXLProcessor processor;
    processor.SetDatabase(a, "");
    processor.SetOutput(1, "");
    EXPECT_EQ(processor.ExportDXL(), 0);  // mode never set: nothing selected
    EXPECT_EQ(processor.GetDXL(), "");
    EXPECT_EQ(processor.ExportNoteByUNID("00000000000000000000000000000001"), 0);
    EXPECT_EQ(processor.GetDXL(), "");
    EXPECT_EQ(processor.ExportNoteByUNID("4afe5e8c2e3b0c6ac12575cc004c3b1a"), 0) << processor.GetLastErrorText();
    EXPECT_NE(processor.GetDXL().find("Paris"), std::string::npos);
  }
  {
    DXLProcessor processor;
    processor.SetDatabase(a, "");
    processor.SetOutput(1, "");
    int32_t result = processor.ExportDesignElement("No such form");
    EXPECT_NE(result, 0);
    EXPECT_EQ(processor.GetLastErrorText().rfind("NIFFindDesignNote failed when looking for design element \"No such form\" with code " +
                                                     std::to_string(result) + ": ", 0),
              0u)
        << processor.GetLastErrorText();
  }
  {
    DXLProcessor processor;
    processor.SetDatabase(a, "");
    processor.SetOutput(1, "");
    processor.ExportOptions().SetBannerComments(std::string(300, 'b'));
    ASSERT_EQ(processor.ExportNoteClass(NOTE_CLASS_DOCUMENT), 0) << processor.GetLastErrorText();
    const std::string dxl = processor.GetDXL();
    EXPECT_NE(dxl.find(std::string(255, 'b')), std::string::npos);
    EXPECT_EQ(dxl.find(std::string(256, 'b')), std::string::npos);
    EXPECT_NE(dxl.find("Paris"), std::string::npos);
  }
  {
    DXLProcessor processor;
    processor.SetDatabase("missing.nsf", "");
    processor.SetOutput(1, "");
    EXPECT_EQ(processor.ExportDatabase(), 1);
  }
  {
    DXLProcessor processor;
    processor.SetDatabase(a, "");
    processor.SetOutput(0, dir_.file("no/such/folder/out.dxl"));
    EXPECT_EQ(processor.ExportDatabase(), DXLProcessor::kExportFileError);
    EXPECT_NE(processor.GetLastErrorText().find("out.dxl"), std::string::npos);
  }
}

TEST_F(DxlProcessorTest, ItemNameListsLimitTheExport) {
  const std::string a = NewDatabase("a.nsf");
  const NOTEID id = ImportText(a, kMemoDxl);
  DXLProcessor processor;
  processor.SetDatabase(a, "");
  processor.SetOutput(1, "");
  processor.ExportOptions().AddOmitItemNames("Body, Tags");
  ASSERT_EQ(processor.ExportNote(id), 0) << processor.GetLastErrorText();
  std::string dxl = processor.GetDXL();
  EXPECT_EQ(dxl.find("name='Body'"), std::string::npos) << dxl;
  EXPECT_EQ(dxl.find("name=\"Body\""), std::string::npos);
  EXPECT_NE(dxl.find("Paris"), std::string::npos);

  DHANDLE hList = NULLHANDLE;
  EXPECT_TRUE(processor.BuildTextList(&hList, "a, ,b", ","));
  void* list = OSLockObject(hList);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ListGetNumEntries(list, false), 2);
  const char* text = nullptr;
  uint16_t length = 0;
  ASSERT_EQ(ListGetText(list, false, 1, &text, &length), NOERROR);
  EXPECT_EQ(std::string(text, length), "b");
  OSUnlockObject(hList);
  OSMemFree(hList);
  EXPECT_FALSE(processor.BuildTextList(&hList, "", ","));
}

TEST_F(DxlProcessorTest, HistoryIsStrippedFromACopyNeverFromTheSource) {
  const std::string a = NewDatabase("a.nsf");
  std::string text = std::string(kMemoDxl);
  text.replace(text.find("<item name='Tags'>"), 0, "<logentry>edited</logentry><wassignedby><name>x</name></wassignedby>");
  std::string copy = text;
  DXLProcessor().StripHistoryItems(copy, "");
  EXPECT_EQ(copy.find("updatedby"), std::string::npos);
  EXPECT_EQ(copy.find("wassignedby"), std::string::npos);
  EXPECT_EQ(copy.find("logentry"), std::string::npos);
  EXPECT_NE(copy.find("<item name='Tags'>"), std::string::npos);

  // A file import with stripping works on a fresh copy in the temporary
  // folder; something already lying under the copy's name is not written
  // through, and the source keeps its history.
  const std::string tmp = dir_.file("tmp");
  std::filesystem::create_directories(tmp);
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous ? previous : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const std::string victim = dir_.write("victim.txt", "keep");
  std::filesystem::create_symlink(victim, tmp + "/NFuncTmp.dxl");
  const std::string source = dir_.write("history.dxl", text);
  DXLProcessor importer;
  importer.SetDatabase(a, "");
  importer.ImportOptions().SetStripHistoryItems(1);
  importer.ImportOptions().SetReplicaRequiredForReplaceOrUpdate(0);
  EXPECT_EQ(importer.ImportFile(source), 0) << importer.GetLastErrorText();
  EXPECT_EQ(ReadFileBytes(victim), "keep");
  EXPECT_EQ(ReadFileBytes(source), text);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp + "/NFuncTmp.dxl")));
  if (previous) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace pvl::test
