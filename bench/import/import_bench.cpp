// ImportImage speed: a 3000 x 2000 JPEG is imported into a rich-text field of
// documents of a note-store database that holds 10,000 documents, through
// libqlpvl.so loaded with dlopen as an outside caller loads it. The work is
// the document analysis and backup, decoding, encoding the import file,
// Base64, building and importing the DXL and the post-steps.
//
// For scale, the same run times the least any such import must do with
// well-known tools: decoding and encoding the picture (djpeg | cjpeg, the
// same quality) and its Base64 text (coreutils base64).
//
//   import_bench [RUNS] [DOCUMENTS]   (defaults 5 and 10000)
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/image_object.h"
#include "platform/notes/dxl_import.h"
#include "platform/notes/note_state.h"
#include "platform/notes/store.h"

namespace {

using Clock = std::chrono::steady_clock;
using ImportImageFn = int (*)(const char*, const char*, const char*, const char*, const char*, const char*);

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double TimeCommand(const std::string& command) {
  auto t = Clock::now();
  int rc = std::system(command.c_str());
  return rc == 0 ? Seconds(t) : -1;
}

// A photo-like picture: smooth gradients with some texture, so the JPEG has
// a realistic size.
bool WritePhoto(const std::string& path, uint32_t width, uint32_t height) {
  CImageObject image;
  if (image.Allocate(width, height, 24) != 0) return false;
  uint8_t* p = image.GetPixels();
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = p + (static_cast<size_t>(y) * width + x) * 3;
      const uint32_t noise = (x * 1103515245u + y * 12345u) >> 27;
      px[0] = static_cast<uint8_t>(x * 255 / width + noise);
      px[1] = static_cast<uint8_t>(y * 255 / height + noise);
      px[2] = static_cast<uint8_t>(((x + y) >> 3) + noise);
    }
  return image.Save(path, CImageObject::kJpg) == 0;
}

std::string LibraryPath(const char* argv0) {
  std::filesystem::path self = std::filesystem::absolute(argv0).parent_path();
  return (self / "libqlpvl.so").string();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int documents = argc > 2 ? std::max(runs, std::atoi(argv[2])) : 10000;

  void* library = ::dlopen(LibraryPath(argv[0]).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load libqlpvl.so: %s\n", ::dlerror());
    return 1;
  }
  auto importImage = reinterpret_cast<ImportImageFn>(::dlsym(library, "ImportImage"));
  if (importImage == nullptr) return 1;

  std::string dir = std::filesystem::temp_directory_path() / "import_bench_XXXXXX";
  if (!mkdtemp(dir.data())) return 1;
  const std::string ini = dir + "/notes.ini";
  std::ofstream(ini) << "[Notes]\r\nKitType=2\r\nDirectory=" << dir << "\r\n";
  ::setenv("PICTAVEL_NOTES_INI", ini.c_str(), 1);
  const std::string work = dir + "/work";
  std::filesystem::create_directories(work);

  // The database: 10,000 documents with a few items each, imported as DXL.
  auto t = Clock::now();
  const std::string database = dir + "/photos.nsf";
  if (pvl::notes::Store::Create(database, "Photos") != NOERROR) return 1;
  std::shared_ptr<pvl::notes::Store> store;
  if (pvl::notes::Store::Open(database, &store) != NOERROR) return 1;
  std::string dxl = "<?xml version='1.0'?>\n<database xmlns='http://www.lotus.com/dxl' version='8.5'>\n";
  for (int i = 0; i < documents; ++i) {
    dxl += "<document form='Photo'><item name='Subject'><text>Photo " + std::to_string(i) +
           "</text></item><item name='Number'><number>" + std::to_string(i) +
           "</number></item><item name='Tags'><textlist><text>beach</text><text>summer</text></textlist></item>"
           "<item name='Body'><richtext><par>Caption of photo " +
           std::to_string(i) + "</par></richtext></item></document>\n";
  }
  dxl += "</database>\n";
  pvl::notes::ImportSettings settings;
  settings.documentsOption = 2;
  settings.replicaRequired = false;
  pvl::notes::ImportResult result;
  if (pvl::notes::ImportDxlText(*store, dxl, settings, &result) != NOERROR) return 1;
  std::vector<std::string> unids;
  for (size_t i = 0; i < result.order.size(); i += std::max<size_t>(1, result.order.size() / runs)) {
    pvl::notes::NoteRow row;
    if (store->LoadNote(result.order[i], &row, nullptr) == NOERROR) unids.push_back(row.unid);
  }
  unids.resize(std::min<size_t>(unids.size(), runs));
  store.reset();
  const double setUp = Seconds(t);

  const std::string photo = dir + "/photo.jpg";
  if (!WritePhoto(photo, 3000, 2000)) return 1;
  const auto photoBytes = std::filesystem::file_size(photo);

  std::vector<double> times;
  for (const std::string& unid : unids) {
    auto start = Clock::now();
    int rc = importImage("", database.c_str(), unid.c_str(), "Body", photo.c_str(),
                         ("WORKINGPATH:" + work + ";DISABLEERRORDIALOG:1").c_str());
    times.push_back(Seconds(start));
    if (rc != 0) {
      std::fprintf(stderr, "ImportImage failed with %d\n", rc);
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double s : times) sum += s;

  const double tools =
      TimeCommand("djpeg '" + photo + "' | cjpeg -quality 75 > '" + dir + "/tools.jpg' && base64 '" + dir +
                  "/tools.jpg' > '" + dir + "/tools.b64'");

  std::printf("database: %d documents, %.1f MB, made in %.2f s\n", documents,
              std::filesystem::file_size(database) / 1048576.0, setUp);
  std::printf("picture: 3000 x 2000 JPEG, %.2f MB\n", photoBytes / 1048576.0);
  std::printf("ImportImage (%zu runs): median %.3f s, best %.3f s, mean %.3f s\n", times.size(),
              times[times.size() / 2], times.front(), sum / static_cast<double>(times.size()));
  if (tools >= 0)
    std::printf("djpeg | cjpeg -quality 75 && base64: %.3f s\n", tools);
  else
    std::printf("djpeg, cjpeg or base64 not available\n");

  std::filesystem::remove_all(dir);
  return 0;
}
