// Resize and rotation speed against ImageMagick's convert on the same pixels.
//
// A 6000 x 4000 24-bit picture (smooth gradients with fine detail) is made
// in memory and written as a PPM file; our operations are timed through the
// image object (best of several runs, each making its own result image),
// then `convert` is run on the file with the same filter. convert's figure is its whole run minus a run that only reads
// the file, so both columns show the operation alone.
//
// Usage: resample_bench [--runs N] [--convert PATH]   (run.sh installs
// ImageMagick for the benchmark when it is missing).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "image/image_object.h"
#include "platform/imaging/resample.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kWidth = 6000, kHeight = 4000;
constexpr uint32_t kOutWidth = 800, kOutHeight = 533;

std::vector<uint8_t> MakePicture() {
  std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 3);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = px.data() + static_cast<size_t>(y) * kWidth * 3;
    for (uint32_t x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>((seed >> 24) & 31) - 16;
      const double fx = x / 6000.0, fy = y / 4000.0;
      const int r = static_cast<int>(255 * fx) + noise;
      const int g = static_cast<int>(127.5 + 127.5 * std::sin(fx * 40 + fy * 25)) + noise;
      const int b = static_cast<int>(255 * fy) + ((x / 8 + y / 8) % 2 ? 20 : -20);
      row[x * 3 + 0] = static_cast<uint8_t>(std::clamp(r, 0, 255));
      row[x * 3 + 1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      row[x * 3 + 2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
    }
  }
  return px;
}

void WritePpm(const std::string& path, const std::vector<uint8_t>& px) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
  f.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
}

// Best wall time of f over the runs; an f that returns a double times itself
// (to leave its preparation out).
template <typename F>
double BestSeconds(int runs, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    double t;
    if constexpr (std::is_same_v<decltype(f()), double>) {
      t = f();
    } else {
      f();
      t = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    best = std::min(best, t);
  }
  return best;
}

// Runs a program with arguments (no shell); returns its wall time or -1.
double TimeProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double BestProgram(int runs, const std::vector<std::string>& args) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const double t = TimeProgram(args);
    if (t < 0) return -1;
    best = std::min(best, t);
  }
  return best;
}

std::string FindConvert(const std::string& given) {
  if (!given.empty()) return given;
  // The distribution's own binary first: a wrapper earlier in PATH would add its start-up to every figure.
  for (const char* p : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"})
    if (access(p, X_OK) == 0) return p;
  return "convert";
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string convert;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--convert") && i + 1 < argc) convert = argv[++i];
  }
  convert = FindConvert(convert);

  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pvl-resample-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string input = (dir / "input.ppm").string();
  const std::vector<uint8_t> picture = MakePicture();
  WritePpm(input, picture);

  using namespace pvl::imaging;
  CImageObject source;
  source.Allocate(kWidth, kHeight, 24);
  std::copy(picture.begin(), picture.end(), source.GetPixels());

  struct ResizeCase { const char* name; int method; std::vector<std::string> im_filter; };
  const ResizeCase resizes[] = {
      {"resize bicubic (Catmull-Rom, method 13)", kResampleCatmullRom, {"-filter", "Catrom"}},
      {"resize cubic B-spline (method 7)", kResampleBSpline2, {"-filter", "Cubic"}},
      {"resize Lanczos 3 (method 8)", kResampleLanczos, {"-filter", "Lanczos"}},
  };
  // The kit's bicubic convolution interpolates without widening the kernel
  // when reducing; convert's counterpart is its interpolative resize.
  const ResizeCase interpolations[] = {
      {"resize bicubic convolution (method 17)", kResampleBicubic, {"-interpolate", "bicubic"}},
  };

  const double im_read = BestProgram(runs, {convert, input, "null:"});
  if (im_read < 0) std::fprintf(stderr, "convert (%s) did not run; its column stays empty\n", convert.c_str());
  std::printf("6000x4000 24-bit, best of %d runs; convert = %s (its time minus %.3f s for reading the file)\n",
              runs, convert.c_str(), im_read);
  std::printf("%-48s %10s %12s %8s\n", "operation", "ours (s)", "convert (s)", "ratio");

  auto report = [&](const char* name, double ours, std::vector<std::string> im_args) {
    double theirs = -1;
    if (im_read >= 0) {
      std::vector<std::string> args{convert, input};
      args.insert(args.end(), im_args.begin(), im_args.end());
      args.push_back("null:");
      const double t = BestProgram(runs, args);
      if (t >= 0) theirs = std::max(t - im_read, 1e-6);
    }
    if (theirs > 0)
      std::printf("%-48s %10.3f %12.3f %8.2f\n", name, ours, theirs, theirs / ours);
    else
      std::printf("%-48s %10.3f %12s %8s\n", name, ours, "-", "-");
  };

  for (const ResizeCase& rc : resizes) {
    const double ours = BestSeconds(runs, [&] {
      CImageObject out;
      out.Resize(source, kOutWidth, kOutHeight, rc.method, false);
    });
    std::vector<std::string> im = rc.im_filter;
    im.insert(im.end(), {"-resize", "800x533!"});
    report(rc.name, ours, im);
  }
  for (const ResizeCase& rc : interpolations) {
    const double ours = BestSeconds(runs, [&] {
      CImageObject out;
      out.Resize(source, kOutWidth, kOutHeight, rc.method, false);
    });
    std::vector<std::string> im = rc.im_filter;
    im.insert(im.end(), {"-interpolative-resize", "800x533!"});
    report(rc.name, ours, im);
  }

  CImageObject work;
  const double ours90 = BestSeconds(runs, [&] {
    work.CopyFrom(source);
    const auto t0 = Clock::now();
    work.Rotate90(90);
    return std::chrono::duration<double>(Clock::now() - t0).count();
  });
  report("rotate 90 degrees", ours90, {"-rotate", "90"});

  const double ours17 = BestSeconds(runs, [&] {
    work.CopyFrom(source);
    const auto t0 = Clock::now();
    work.RotateAngle(17.0 * 3.14159265358979323846 / 180.0, 0xFFFFFF, false);
    return std::chrono::duration<double>(Clock::now() - t0).count();
  });
  report("rotate 17 degrees (bicubic, white background)", ours17, {"-background", "white", "-rotate", "17"});

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
