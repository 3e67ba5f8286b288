// DXL speed: a document whose rich-text picture holds 20 MB of Base64 is
// imported into a fresh database and exported again, through the same API
// the DXL processor uses (pull reader, writer callback). For scale, the same
// Base64 text is decoded and the bytes encoded again by coreutils base64 in
// the same run, and the DXL is checked by xmllint --stream when present.
//
//   dxl_bench [MEGABYTES_OF_BASE64]   (default 20)
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/notes/dxl_api.h"
#include "platform/notes/notes_api.h"
#include "platform/notes/records.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Source {
  const std::string* text;
  size_t pos = 0;
};
uint32_t Read(unsigned char* buf, uint32_t length, void* action) {
  auto* s = static_cast<Source*>(action);
  size_t n = std::min<size_t>(length, s->text->size() - s->pos);
  std::memcpy(buf, s->text->data() + s->pos, n);
  s->pos += n;
  return static_cast<uint32_t>(n);
}
void Write(const unsigned char* bytes, uint32_t length, void* action) {
  static_cast<std::string*>(action)->append(reinterpret_cast<const char*>(bytes), length);
}

double TimeCommand(const std::string& command) {
  auto t = Clock::now();
  int rc = std::system(command.c_str());
  double s = Seconds(t);
  return rc == 0 ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 20.0;
  size_t base64Size = static_cast<size_t>(megabytes * 1024 * 1024);
  size_t rawSize = base64Size / 4 * 3 * 76 / 77;  // line feeds count towards the 20 MB

  std::string dir = std::filesystem::temp_directory_path() / "dxl_bench_XXXXXX";
  if (!mkdtemp(dir.data())) return 1;
  std::string ini = dir + "/notes.ini";
  std::ofstream(ini) << "[Notes]\nDirectory=" << dir << "\n";
  setenv("PICTAVEL_NOTES_INI", ini.c_str(), 1);

  std::string jpeg(rawSize, '\0');
  std::mt19937 rng(42);
  for (auto& c : jpeg) c = static_cast<char>(rng());
  std::string b64;
  pvl::win::AppendBase64(jpeg, pvl::notes::kDxlBase64Layout, &b64);
  std::string dxl =
      "<?xml version='1.0' encoding='utf-8'?>\n<database xmlns='http://www.lotus.com/dxl' version='1.01'>\n"
      "<document form='Memo'>\n<noteinfo unid='0123456789ABCDEF0123456789ABCDEF'/>\n"
      "<item name='Body'><richtext>\n<pardef id='1'/>\n<par def='1'><picture height='3000px' width='4000px'><jpeg>\n" +
      b64 + "</jpeg></picture></par></richtext></item>\n</document>\n</database>\n";
  std::printf("DXL of %.1f MB (%.1f MB of Base64, %.1f MB picture)\n", dxl.size() / 1048576.0,
              b64.size() / 1048576.0, jpeg.size() / 1048576.0);

  if (NSFDbCreate("bench.nsf", DBCLASS_BY_EXTENSION, false) != NOERROR) return 1;
  DBHANDLE db = 0;
  if (NSFDbOpen("bench.nsf", &db) != NOERROR) return 1;

  double importBest = 1e9, exportBest = 1e9;
  std::string out;
  for (int round = 0; round < 3; ++round) {
    DXLIMPORTHANDLE imp = 0;
    DXLCreateImporter(&imp);
    int32_t option = 10;
    DXLSetImporterProperty(imp, DXL_IMPORT_DOCUMENTS_OPTION, &option);
    Source src{&dxl};
    auto t = Clock::now();
    STATUS st = DXLImport(imp, Read, db, &src);
    importBest = std::min(importBest, Seconds(t));
    DHANDLE table = 0;
    DXLGetImporterProperty(imp, DXL_IMPORT_IMPORTED_NOTE_LIST, &table);
    DHANDLE ids = 0;
    IDCreateTable(4, &ids);
    NOTEID id = 0;
    if (IDScan(table, true, &id)) IDInsert(ids, id, nullptr);
    DXLDeleteImporter(imp);
    if (st != NOERROR) {
      std::printf("import failed: %u\n", st);
      return 1;
    }
    DXLEXPORTHANDLE exp = 0;
    DXLCreateExporter(&exp);
    out.clear();
    out.reserve(dxl.size() + 4096);
    t = Clock::now();
    st = DXLExportIDTable(exp, Write, db, ids, &out);
    exportBest = std::min(exportBest, Seconds(t));
    DXLDeleteExporter(exp);
    IDDestroyTable(ids);
    if (st != NOERROR || out.find(b64.substr(0, 1000)) == std::string::npos) {
      std::printf("export failed\n");
      return 1;
    }
  }
  NSFDbClose(db);
  std::printf("note store import  (DXL parse, Base64 decode, SQLite save): %.3f s\n", importBest);
  std::printf("note store export  (SQLite load, Base64 encode, DXL write):  %.3f s\n", exportBest);

  std::ofstream(dir + "/pic.b64", std::ios::binary).write(b64.data(), static_cast<std::streamsize>(b64.size()));
  std::ofstream(dir + "/pic.bin", std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
  std::ofstream(dir + "/doc.dxl", std::ios::binary).write(dxl.data(), static_cast<std::streamsize>(dxl.size()));
  double decode = TimeCommand("base64 -d '" + dir + "/pic.b64' > /dev/null");
  double encode = TimeCommand("base64 -w 76 '" + dir + "/pic.bin' > /dev/null");
  std::printf("coreutils base64 -d  of the same Base64:                     %.3f s\n", decode);
  std::printf("coreutils base64 -w76 of the same bytes:                     %.3f s\n", encode);
  if (access("/usr/bin/xmllint", X_OK) == 0) {
    double lint = TimeCommand("xmllint --huge --stream --noout '" + dir + "/doc.dxl'");
    std::printf("xmllint --huge --stream of the same DXL (parse only):        %.3f s\n", lint);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
