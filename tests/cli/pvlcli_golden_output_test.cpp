// The files the console program writes for JPEG sources of odd sizes and
// kinds (baseline, progressive 4:4:4 with restart markers, grey) under
// resize, filter and turn commands, checked byte for byte against digests
// recorded from the implementation that decoded every source at full size.
// Reading a JPEG straight into the resize, or any other faster path, must
// give the same files.
//
// After a change that is meant to alter results, rewrite the record with
//   PVL_WRITE_GOLDEN=1 build/bin/cli_tests --gtest_filter='GoldenOutput*'
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/pvlcli_runner.h"
#include "tests/support/golden_record.h"

namespace {

namespace fs = std::filesystem;
using pvl::test::PvlcliSandbox;

using pvl::test::kEngine;
const std::string kRecord = PVL_SOURCE_DIR "/tests/cli/golden/pvlcli_outputs.txt";

// A photograph-like picture: smooth gradients, a bright sky band that a
// resize's white box must not confuse with border, and fine noise.
std::string Ppm(uint32_t w, uint32_t h, bool grey) {
  std::string out = (grey ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  uint32_t state = w * 2654435761u + h;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 28) - 8;
      const int r = static_cast<int>((x * 255) / w) + noise;
      const int g = y < h / 5 ? 250 : static_cast<int>((y * 200) / h) + noise;
      const int b = static_cast<int>(((x + y) * 97) % 256);
      auto clamp = [](int v) { return static_cast<char>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
      if (grey) {
        out += clamp((r + g + b) / 3);
      } else {
        out += clamp(r);
        out += clamp(g);
        out += clamp(b);
      }
    }
  return out;
}

struct Source {
  const char* name;
  uint32_t w, h;
  bool grey;
  const char* cjpegFlags;
};

const Source kSources[] = {
    {"baseline.jpg", 997, 611, false, "-quality 90"},
    {"progressive.jpg", 333, 1001, false, "-quality 95 -progressive -sample 1x1 -restart 3"},
    {"grey.jpg", 401, 299, true, "-quality 85"},
    {"tiny.jpg", 7, 5, false, "-quality 75"},
};

struct Job {
  const char* target;
  const char* options;
  const char* switches;
};

const Job kJobs[] = {
    {"box.jpg", "RESIZE:200,150", ""},
    {"spline.jpg", "RESIZE:200,150;SETRESIZEMETHOD:7", ""},
    {"height.jpg", "RESIZE:-1,77", ""},
    {"square.jpg", "RESIZE:0,64;SETRESIZEMETHOD:1", ""},
    {"larger.jpg", "RESIZE:1100,1100", ""},
    {"noenlarge.jpg", "RESIZE:3000,3000;SETRESIZENOENLARGEMENT:1", ""},
    {"sharpened.jpg", "RESIZE:120,90;SHARPEN:50", ""},
    {"presharpened.jpg", "SHARPEN:30;RESIZE:120,90", ""},
    {"twice.jpg", "RESIZE:120,90;RESIZE:60,60;SETRESIZEMETHOD:9", ""},
    {"turned.jpg", "RESIZE:100,100;ROTATE:90", ""},
    {"picture.bmp", "", "-convert:2"},
    {"lossless.jpg", "", "-rr"},
};

TEST(GoldenOutput, PvlcliWritesTheRecordedFiles) {
  PvlcliSandbox box(kEngine);
  ASSERT_TRUE(box.CreateProductKey());
  std::map<std::string, uint64_t> now;
  for (const Source& s : kSources) {
    const std::string ppm = box.dir().write("source.ppm", Ppm(s.w, s.h, s.grey));
    const std::string jpg = box.work() + "/" + s.name;
    ASSERT_EQ(std::system(("cjpeg " + std::string(s.cjpegFlags) + " -outfile '" + jpg + "' '" + ppm + "'").c_str()), 0);
    for (const Job& job : kJobs) {
      const std::string target = box.work() + "/out-" + job.target;
      std::vector<std::string> args = {s.name, target, job.options};
      if (*job.switches) args.push_back(job.switches);
      const auto run = box.Run(args);
      const std::string key = std::string(s.name) + "/" + job.target;
      EXPECT_EQ(run.exit_code, 0) << key << "\n" << run.output;
      if (fs::exists(target)) {
        const std::string bytes = pvl::test::ReadFileBytes(target);
        now[key] = pvl::test::Fnv1a(bytes.data(), bytes.size());
      } else {
        now[key] = 0;
        ADD_FAILURE() << key << ": no file written";
      }
      fs::remove(target);
    }
  }

  pvl::test::ExpectRecordedDigests(kRecord, now);
}

}  // namespace
