// Codec benchmark: decodes and encodes a large JPEG, PNG and TIFF made here
// and reports megapixels per second. JPEG decoding is compared in the same
// run with libjpeg-turbo's own `djpeg` on the same file (writing PPM, which
// is the same colour conversion our reader does); ours must stay within
// 1.3 times djpeg's time. Each figure is the best of several runs.
//
// Usage: codec_bench [width height [runs]]   (default 6000 x 4000, 5 runs)
#include <sys/wait.h>
#include <spawn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "image/image_object.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double BestSeconds(int runs, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Runs djpeg on the file with its output thrown away.
bool RunDjpeg(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"djpeg", "-outfile", "/dev/null", path.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "djpeg", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A photo-like picture: smooth gradients, edges and some noise.
void MakePicture(CImageObject& image, uint32_t w, uint32_t h) {
  image.Allocate(w, h, 24);
  std::mt19937 random(7);
  uint8_t* p = image.GetPixels();
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x, p += 3) {
      int noise = static_cast<int>(random() % 17) - 8;
      bool stripe = ((x / 97) + (y / 61)) % 5 == 0;
      p[0] = static_cast<uint8_t>(std::clamp(int(x * 255 / w) + noise, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(int(y * 255 / h) + noise + (stripe ? 60 : 0), 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(int((x + y) * 255 / (w + h)) - noise, 0, 255));
    }
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t width = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[1])) : 6000;
  uint32_t height = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 4000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  const double megapixels = double(width) * height / 1e6;

  std::string dir = std::filesystem::temp_directory_path() / ("pvl-codec-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  CImageObject picture;
  MakePicture(picture, width, height);
  std::printf("picture %u x %u (%.1f MP), best of %d runs\n\n", width, height, megapixels, runs);
  std::printf("%-6s %12s %12s %12s\n", "format", "encode MP/s", "decode MP/s", "file MB");

  struct Format { const char* name; int32_t code; } formats[] = {
      {"JPEG", CImageObject::kJpg}, {"PNG", CImageObject::kPng}, {"TIFF", CImageObject::kTif}};
  std::string jpegPath;
  double ourJpegDecode = 0;
  for (const auto& f : formats) {
    std::string path = dir + "/bench." + f.name;
    double encode = BestSeconds(runs, [&] {
      if (picture.Save(path, f.code) != 0) std::abort();
    });
    CImageObject loaded;
    double decode = BestSeconds(runs, [&] {
      if (loaded.Load(path) != 0) std::abort();
    });
    std::printf("%-6s %12.1f %12.1f %12.1f\n", f.name, megapixels / encode, megapixels / decode,
                std::filesystem::file_size(path) / 1e6);
    if (f.code == CImageObject::kJpg) {
      jpegPath = path;
      ourJpegDecode = decode;
    }
  }

  double djpeg = BestSeconds(runs, [&] {
    if (!RunDjpeg(jpegPath)) {
      std::fprintf(stderr, "djpeg could not be run (libjpeg-turbo-progs)\n");
      std::exit(2);
    }
  });
  double ratio = ourJpegDecode / djpeg;
  std::printf("\nJPEG decode: ours %.3f s (%.1f MP/s), djpeg %.3f s (%.1f MP/s), ratio %.2f (limit 1.30): %s\n",
              ourJpegDecode, megapixels / ourJpegDecode, djpeg, megapixels / djpeg, ratio,
              ratio <= 1.3 ? "PASS" : "FAIL");
  std::filesystem::remove_all(dir);
  return ratio <= 1.3 ? 0 : 1;
}
