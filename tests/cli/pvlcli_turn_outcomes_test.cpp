// A turn's exit status is true about the files. 0: the target (the source,
// in place) reads whole as the turned picture, every page and frame of it.
// 1: every file the run names is as it was, and no target was made. Sources
// that bend their format are turned in place, to a new name and over an
// existing file, with and without DELETESOURCEFILE. A temporary folder that
// cannot be used changes nothing of that.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/file_snapshot.h"
#include "tests/cli/pvlcli_runner.h"
#include "tests/engine/private_mounts.h"
#include "tests/support/raw_tiff.h"
#include "tests/support/command_output.h"
#include "tests/support/image_magick.h"
#include "tests/support/png_chunks.h"

namespace {

namespace fs = std::filesystem;
using pvl::test::Changed;
using pvl::test::CliRun;
using pvl::test::CliRunOptions;
using pvl::test::PvlcliSandbox;
using pvl::test::ReadFileBytes;
using pvl::test::Snapshot;

void Le(std::string& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}

// A classic little-endian TIFF, written entry by entry as the test says, so
// that a directory can hold what a careful writer never would.
struct TiffEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::string value;  // as stored; an offset is patched in where it is longer than 4 bytes
};

class TiffBuilder {
 public:
  TiffBuilder() { bytes_ = std::string("II*\0\0\0\0\0", 8); }
  // Bytes placed in the file; their offset.
  uint32_t Put(const std::string& data) {
    const auto at = static_cast<uint32_t>(bytes_.size());
    bytes_ += data;
    if (bytes_.size() % 2) bytes_.push_back('\0');
    return at;
  }
  // A directory with its entries in the order given; its offset. Values
  // longer than four bytes follow it.
  uint32_t Directory(const std::vector<TiffEntry>& entries) {
    const auto at = static_cast<uint32_t>(bytes_.size());
    std::string ifd, values;
    const size_t valuesAt = at + 2 + entries.size() * 12 + 4;
    Le(ifd, static_cast<uint32_t>(entries.size()), 2);
    for (const TiffEntry& e : entries) {
      Le(ifd, e.tag, 2), Le(ifd, e.type, 2), Le(ifd, e.count, 4);
      if (e.value.size() <= 4) {
        ifd += e.value + std::string(4 - e.value.size(), '\0');
      } else {
        Le(ifd, static_cast<uint32_t>(valuesAt + values.size()), 4);
        values += e.value;
        if (values.size() % 2) values.push_back('\0');
      }
    }
    nextAt_[at] = at + ifd.size();
    Le(ifd, 0, 4);
    bytes_ += ifd + values;
    return at;
  }
  // The file with the directories given linked as its pages, in their order.
  std::string Pages(const std::vector<uint32_t>& pages) const {
    std::string b = bytes_;
    auto patch = [&b](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    patch(4, pages.front());
    for (size_t i = 0; i + 1 < pages.size(); ++i) patch(nextAt_.at(pages[i]), pages[i + 1]);
    return b;
  }

 private:
  std::string bytes_;
  std::map<uint32_t, size_t> nextAt_;  // where each directory links the next
};

std::string Short(uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string Long(uint32_t v) {
  std::string s;
  Le(s, v, 4);
  return s;
}

// The entries of an 8 x 4 RGB page whose pixels lie at `pixels`.
std::vector<TiffEntry> RgbPage(uint32_t pixels) {
  return {{256, 3, 1, Short(8)},  {257, 3, 1, Short(4)}, {258, 3, 3, Short(8) + Short(8) + Short(8)},
          {259, 3, 1, Short(1)},  {262, 3, 1, Short(2)}, {273, 4, 1, Long(pixels)},
          {277, 3, 1, Short(3)},  {278, 3, 1, Short(4)}, {279, 4, 1, Long(8 * 4 * 3)}};
}

std::string Pixels(int seed) {
  std::string p;
  for (int i = 0; i < 8 * 4 * 3; ++i) p.push_back(static_cast<char>(i * seed));
  return p;
}

// Pages of 8 x 4 pixels; each page (counted from 0) takes the entries
// `extra` gives it (made with the builder), sorted in by tag. An entry
// whose value is four bytes or fewer holds them, so one that points at a
// value put before is written with the offset as its value.
std::string PagesWith(int pages, const std::function<std::vector<TiffEntry>(TiffBuilder&, int)>& extra) {
  TiffBuilder t;
  std::vector<uint32_t> pixels, directories;
  for (int page = 0; page < pages; ++page) pixels.push_back(t.Put(Pixels(page == 0 ? 7 : page + 2)));
  for (int page = 0; page < pages; ++page) {
    std::vector<TiffEntry> entries = RgbPage(pixels[page]);
    for (TiffEntry& e : extra(t, page)) entries.push_back(std::move(e));
    std::stable_sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    directories.push_back(t.Directory(entries));
  }
  return t.Pages(directories);
}

// Two pages; page 2 takes `extra` entries.
std::string TwoPages(const std::function<std::vector<TiffEntry>(TiffBuilder&)>& extra) {
  return PagesWith(2, [&](TiffBuilder& t, int page) { return page == 1 ? extra(t) : std::vector<TiffEntry>{}; });
}

uint32_t ExifDirectory(TiffBuilder& t) {
  return t.Directory({{36867, 2, 20, std::string("2020:01:01 00:00:00\0", 20)},
                      {40962, 4, 1, Long(4)},
                      {40963, 4, 1, Long(8)}});
}

// One page whose description and colour profile run past the end of the file.
std::string CountsPastTheEnd() {
  TiffBuilder t;
  const uint32_t pixels = t.Put(Pixels(5));
  std::vector<TiffEntry> page = RgbPage(pixels);
  page.insert(page.begin() + 4, {270, 2, 100000, std::string(8, 'x')});
  page.push_back({34675, 7, 500000, std::string(8, 'y')});
  return t.Pages({t.Directory(page)});
}

// A GIF of 8 x 4 pixels, frames of four colours each: LZW codes of three
// bits, a clear code before every two pixels so the code size never grows.
std::string GifFrameData() {
  std::vector<int> codes;
  for (int i = 0; i < 32; ++i) {
    if (i % 2 == 0) codes.push_back(4);
    codes.push_back(i % 4);
  }
  codes.push_back(5);
  std::string packed;
  uint32_t bits = 0, have = 0;
  for (int code : codes) {
    bits |= static_cast<uint32_t>(code) << have;
    for (have += 3; have >= 8; have -= 8, bits >>= 8) packed.push_back(static_cast<char>(bits));
  }
  if (have) packed.push_back(static_cast<char>(bits));
  return std::string(1, '\x02') + static_cast<char>(packed.size()) + packed + '\0';
}

std::string Gif(int frames, const std::string& beforeFirst) {
  std::string g = "GIF89a";
  Le(g, 8, 2), Le(g, 4, 2);
  g += std::string("\x81\0\0", 3);                            // a table of four colours
  g += std::string("\0\0\0\xFF\0\0\0\xFF\0\0\0\xFF", 12);
  g += beforeFirst;
  for (int f = 0; f < frames; ++f) {
    if (frames > 1) g += std::string("\x21\xF9\x04\x04\x0A\0\0\0", 8);  // 1/10 s, kept
    g += '\x2C';
    Le(g, 0, 2), Le(g, 0, 2), Le(g, 8, 2), Le(g, 4, 2);
    g += '\0';
    g += GifFrameData();
  }
  return g + ';';
}

std::string Png(const std::vector<std::string>& chunks) {
  std::string ihdr;
  for (uint32_t v : {8u, 4u}) ihdr += pvl::test::BigEndian32(v);
  ihdr += std::string("\x08\x02\0\0\0", 5);
  std::string rows;
  for (int y = 0; y < 4; ++y) rows += '\0' + Pixels(y + 1).substr(0, 24);
  std::string png = "\x89PNG\r\n\x1A\n" + pvl::test::PngChunk("IHDR", ihdr);
  for (const std::string& c : chunks) png += c;
  return png + pvl::test::PngChunk("IDAT", pvl::test::Zlib(rows)) + pvl::test::PngChunk("IEND", "");
}

std::string ZText(const std::string& keyword, size_t zeros) {
  return pvl::test::PngChunk("zTXt", keyword + std::string("\0\0", 2) + pvl::test::ZlibOfZeros(zeros));
}

struct Source {
  const char* name;       // also the file's name, extension and all
  std::string bytes;
  int pictures;           // pages or frames
  int exit;               // what every run of it must end with
  // Chunks or other byte runs the turned file holds as the source did.
  std::vector<std::string> kept;
};

// Each picture's width and height as ImageMagick reads the file; empty when
// it refuses it.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::pair<int, int>> Pictures(const std::string& path) {
  const std::string out = pvl::test::CommandOutput(
      "identify -format '%w %h\\n' '" + path + "' 2>/dev/null || echo refused");
  std::vector<std::pair<int, int>> sizes;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    if (line == "refused") return {};
    int w = 0, h = 0;
    if (std::sscanf(line.c_str(), "%d %d", &w, &h) == 2) sizes.emplace_back(w, h);
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return sizes;
}

class PvlcliTurnOutcomes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pvl::test::ImageMagick().empty()) GTEST_SKIP() << "ImageMagick is the independent reader here";
    ASSERT_TRUE(box_.CreateProductKey());
  }
  std::string W(const std::string& name) const { return box_.work() + "/" + name; }
  PvlcliSandbox box_{pvl::test::kEngine};
};

TEST_F(PvlcliTurnOutcomes, ExitStatusIsTrueAboutEveryFile) {
  const std::string description(10000, 'd');
  const std::vector<Source> sources = {
      {"plain.tif", TwoPages([](TiffBuilder&) { return std::vector<TiffEntry>{}; }), 2, 0, {}},
      {"exif-twice.tif", TwoPages([](TiffBuilder& t) {
         const uint32_t exif = ExifDirectory(t);
         return std::vector<TiffEntry>{{34665, 4, 1, Long(exif)}, {34665, 4, 1, Long(exif)}};
       }), 2, 0, {}},
      {"gps-twice.tif", TwoPages([](TiffBuilder& t) {
         const uint32_t gps = t.Directory({{0, 1, 4, std::string("\2\2\0\0", 4)}, {1, 2, 2, std::string("N\0", 2)}});
         return std::vector<TiffEntry>{{34853, 4, 1, Long(gps)}, {34853, 4, 1, Long(gps)}};
       }), 2, 0, {}},
      {"descriptions.tif", TwoPages([&](TiffBuilder&) {
         return std::vector<TiffEntry>(20, TiffEntry{270, 2, 10000, description});
       }), 2, 0, {}},
      {"counts-past-end.tif", CountsPastTheEnd(), 1, 1, {}},
      {"empty-application.gif", Gif(1, std::string("\x21\xFF\0\0", 4)), 1, 0, {}},
      {"empty-application-frames.gif", Gif(3, std::string("\x21\xFF\0\0", 4)), 3, 0, {}},
      {"empty-comment.gif", Gif(1, std::string("\x21\xFE\0", 3)), 1, 0, {}},
      {"texts.png",
       Png({ZText("a", 2 << 20), ZText("b", 2 << 20), ZText("c", 2 << 20)}),
       1, 0, {ZText("a", 2 << 20), ZText("b", 2 << 20), ZText("c", 2 << 20)}},
      // EXIF that the metadata library cannot read: nothing is turned.
      {"big-exif.png", Png({ZText("Raw profile type exif", 1 << 20)}), 1, 1, {}},
  };
  struct Way {
    const char* name;
    bool inPlace;
    bool existingTarget;
    bool deleteSource;
  };
  const Way ways[] = {{"in place", true, false, false},          {"in place, delete", true, false, true},
                      {"new name", false, false, false},         {"new name, delete", false, false, true},
                      {"over a file", false, true, false},       {"over a file, delete", false, true, true}};
  for (const Source& source : sources) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(source.name) + ", " + way.name);
      for (const auto& entry : fs::directory_iterator(box_.work())) fs::remove_all(entry.path());
      const std::string extension = fs::path(source.name).extension().string();
      const std::string target = way.inPlace ? source.name : "turned" + extension;
      WriteBytes(W(source.name), source.bytes);
      if (way.existingTarget) WriteBytes(W(target), "a file of the user's own");
      const auto before = Snapshot(box_.work());
      std::vector<std::string> args = {source.name};
      if (!way.inPlace) args.push_back(target);
      args.push_back("-rl");
      if (way.deleteSource) args.push_back("DELETESOURCEFILE:1");

      const CliRun run = box_.Run(args);
      EXPECT_EQ(run.exit_code, source.exit) << run.output << run.errors;
      if (run.exit_code != source.exit) continue;
      const auto after = Snapshot(box_.work());
      if (source.exit != 0) {
        EXPECT_TRUE(Changed(before, after).empty());
        continue;
      }
      // Every picture there, turned: 8 x 4 became 4 x 8.
      const auto pictures = Pictures(W(target));
      const std::vector<std::pair<int, int>> upright(source.pictures, {4, 8});
      EXPECT_EQ(pictures, upright);
      const std::string turned = ReadFileBytes(W(target));
      for (const std::string& kept : source.kept) EXPECT_NE(turned.find(kept), std::string::npos);
      // The source goes only when asked and only after a turn into another file.
      EXPECT_EQ(fs::exists(W(source.name)), way.inPlace || !way.deleteSource);
      if (!way.inPlace && !way.deleteSource) {
        EXPECT_EQ(ReadFileBytes(W(source.name)), source.bytes);
      }
      EXPECT_EQ(after.size(), way.inPlace || way.deleteSource ? 1u : 2u);  // nothing else left behind
    }
  }
}

// Text of `size` bytes, the last one its NUL.
std::string TextOf(size_t size, char fill) { return std::string(size - 1, fill) + '\0'; }

// A value that tells its bytes apart, which colour profiles of RGB
// samples start with.
std::string RgbProfile(size_t size) {
  std::string p;
  for (size_t i = 0; i < size; ++i) p.push_back(static_cast<char>(i * 7));
  p.replace(12, 8, "mntrRGB ");
  return p;
}

// The EXIF and GPS directories of a page, with texts of its own.
std::vector<TiffEntry> ExifAndGps(TiffBuilder& t, int page) {
  const std::string n = std::to_string(page + 1);
  const uint32_t exif = t.Directory({{36867, 2, 20, "2020:01:0" + n + " 00:00:00" + std::string(1, '\0')},
                                     {37510, 7, 24, "ASCII\0\0\0" + std::string("about page ") + n + "....."}});
  const uint32_t gps = t.Directory({{0, 1, 4, std::string("\2\2\0\0", 4)}, {1, 2, 2, std::string("N\0", 2)},
                                    {2, 5, 3, Long(page + 1) + Long(1) + Long(2) + Long(1) + Long(3) + Long(1)}});
  return {{270, 2, 12, "About page " + n}, {34665, 4, 1, Long(exif)}, {34853, 4, 1, Long(gps)}};
}

// Sources whose pages hold values that a turn or a metadata write must
// keep: values pages share, a first page whose entries cost the second
// nothing, later pages' EXIF and GPS directories, PNG texts the metadata
// library refuses, and a page -re turns in two steps. Each is turned
// (-rr), set upright (-re) and given an orientation (-eo), in place and to
// a new name, with and without DELETESOURCEFILE, where the temporary
// folder cannot be used. On exit 0 the file reads whole, every page keeps
// every value its source page held (but what tells how its samples are
// stored, and the orientation), and every chunk; on exit 1 no file
// changed.
TEST_F(PvlcliTurnOutcomes, EveryPageKeepsWhatItHolds) {
  const std::string empty;
  const std::vector<Source> sources = {
      {"profile-shared.tif", PagesWith(6, [at = uint32_t{0}](TiffBuilder& t, int page) mutable {
         if (page == 0) at = t.Put(RgbProfile(100000));
         return std::vector<TiffEntry>{{34675, 7, 100000, Long(at)}};
       }), 6, 0, {}},
      {"exif-shared.tif", PagesWith(4, [exif = uint32_t{0}](TiffBuilder& t, int page) mutable {
         if (page == 0)
           exif = t.Directory({{36867, 2, 20, TextOf(20, '2')}, {37500, 7, 65536, Long(t.Put(RgbProfile(65536)))}});
         return std::vector<TiffEntry>{{34665, 4, 1, Long(exif)}};
       }), 4, 0, {}},
      {"make-past-end.tif", PagesWith(2, [](TiffBuilder& t, int page) {
         // Fewer bytes than the file holds, but far past its end.
         if (page == 0) return std::vector<TiffEntry>{{271, 2, 3000, Long(0x7FFFFFF0)}};
         std::vector<TiffEntry> own = ExifAndGps(t, page);
         own.push_back({315, 2, 3000, TextOf(3000, 'a')});
         return own;
       }), 2, 0, {}},
      {"text-shared.tif", PagesWith(2, [](TiffBuilder& t, int page) {
         if (page == 1) return std::vector<TiffEntry>{{270, 2, 60000, TextOf(60000, 'd')}};
         const uint32_t at = t.Put(TextOf(60000, 's'));
         return std::vector<TiffEntry>{{270, 2, 60000, Long(at)}, {315, 2, 60000, Long(at)}};
       }), 2, 0, {}},
      {"exif-gps.tif", PagesWith(2, ExifAndGps), 2, 0, {}},
      {"empty-text.png", Png({pvl::test::PngChunk("tEXt", empty)}), 1, 0, {pvl::test::PngChunk("tEXt", empty)}},
      {"endless-keyword.png", Png({pvl::test::PngChunk("tEXt", "Title without its end")}), 1, 0,
       {pvl::test::PngChunk("tEXt", "Title without its end")}},
      // The description and profile run past the end of the file.
      {"counts-past-end.tif", CountsPastTheEnd(), 1, 1, {}},
      // -re turns it in two steps.
      {"orientation-5.tif", PagesWith(1, [](TiffBuilder& t, int page) {
         std::vector<TiffEntry> own = ExifAndGps(t, page);
         own.push_back({274, 3, 1, Short(5)});
         return own;
       }), 1, 0, {}},
  };
  const std::set<std::string> turnedByOrientation = {"orientation-5.tif"};
  struct Command {
    const char* name;
    bool turns;
    bool namesTarget;  // -eo changes each file itself
  };
  const Command commands[] = {{"-rr", true, true}, {"-re", false, true}, {"-eo:6", false, false}};
  // What a write gives every page anew: how its samples are stored, and
  // its orientation.
  const std::vector<uint16_t> storage = {254, 256, 257, 258, 259, 262, 273, 274, 277, 278, 279, 282, 283, 284, 296,
                                         40962, 40963};
  for (const Source& source : sources) {
    for (const Command& command : commands) {
      for (const bool inPlace : {true, false}) {
        for (const bool deleteSource : {false, true}) {
          if (!command.namesTarget && (!inPlace || deleteSource)) continue;
          SCOPED_TRACE(std::string(source.name) + " " + command.name + (inPlace ? ", in place" : ", new name") +
                       (deleteSource ? ", delete" : ""));
          for (const auto& entry : fs::directory_iterator(box_.work())) fs::remove_all(entry.path());
          const std::string extension = fs::path(source.name).extension().string();
          const std::string target = inPlace ? source.name : "written" + extension;
          WriteBytes(W(source.name), source.bytes);
          const auto before = Snapshot(box_.work());
          std::vector<std::string> args = {source.name};
          if (!inPlace) args.push_back(target);
          args.push_back(command.name);
          if (deleteSource) args.push_back("DELETESOURCEFILE:1");

          // The metadata writer keeps no more than four pages of a TIFF: a
          // metadata write into more is refused.
          const int exit = !command.turns && source.pictures > 4 ? 1 : source.exit;
          // A temporary folder no one may write stops nothing.
          const CliRun run = box_.Run(args, {"TMPDIR=/proc"});
          EXPECT_EQ(run.exit_code, exit) << run.output << run.errors;
          if (run.exit_code != exit) continue;
          if (exit != 0) {
            EXPECT_TRUE(Changed(before, Snapshot(box_.work())).empty());
            continue;
          }
          const bool turned =
              command.turns || (std::string(command.name) == "-re" && turnedByOrientation.count(source.name));
          const std::pair<int, int> size = turned ? std::pair{4, 8} : std::pair{8, 4};
          const std::vector<std::pair<int, int>> sizes(source.pictures, size);
          EXPECT_EQ(Pictures(W(target)), sizes);
          const std::string written = ReadFileBytes(W(target));
          for (const std::string& kept : source.kept) EXPECT_NE(written.find(kept), std::string::npos);
          if (extension == ".tif") {
            const pvl::test::RawTiff was(source.bytes), is(written);
            for (int page = 0; page < source.pictures; ++page) {
              const auto held = pvl::test::PageValues(was, page, storage);
              const auto kept = pvl::test::PageValues(is, page, storage);
              for (const auto& [key, value] : held) {
                if (value == "(outside the file)") continue;
                EXPECT_EQ(kept.count(key) ? kept.at(key) : "(missing)", value) << "page " << page + 1 << ", tag " << key;
              }
            }
          }
          EXPECT_EQ(fs::exists(W(source.name)), inPlace || !deleteSource);
          if (!inPlace && !deleteSource) {
            EXPECT_EQ(ReadFileBytes(W(source.name)), source.bytes);
          }
          EXPECT_EQ(Snapshot(box_.work()).size(), inPlace || deleteSource ? 1u : 2u);  // nothing else left behind
        }
      }
    }
  }
}

// A turn needs no folder but its target's: both steps of a turn by the
// orientation, and the metadata of an upright picture set upright in its
// copy, are worked in memory. Whatever keeps the temporary folder from being
// used, the run writes the file it writes with a usable one, the source goes
// only when asked, and nothing is left behind.
TEST_F(PvlcliTurnOutcomes, ATurnNeedsNoTemporaryFolder) {
  // A photo of whole blocks, so that no turn trims it, at each orientation;
  // its turn with a usable temporary folder is the file to expect.
  fs::copy_file(pvl::test::kSample, W("big.jpg"));
  ASSERT_EQ(box_.Run({"big.jpg", "photo.jpg", "RESIZE:64,48"}).exit_code, 0);
  struct Source {
    int orientation;
    std::pair<int, int> upright;
    std::string bytes, turned;
  };
  std::vector<Source> sources = {{3, {64, 48}, {}, {}}, {5, {48, 64}, {}, {}}, {7, {48, 64}, {}, {}},
                                 {1, {64, 48}, {}, {}}};
  for (Source& source : sources) {
    const std::string eo = "-eo:" + std::to_string(source.orientation);
    fs::copy_file(W("photo.jpg"), W("src.jpg"), fs::copy_options::overwrite_existing);
    ASSERT_EQ(box_.Run({"src.jpg", eo}).exit_code, 0);
    ASSERT_EQ(box_.Run({"src.jpg", "turned.jpg", "-re"}).exit_code, 0);
    const std::vector<std::pair<int, int>> upright = {source.upright};
    EXPECT_EQ(Pictures(W("turned.jpg")), upright);
    EXPECT_EQ(pvl::test::CommandOutput("identify -format '%[orientation]' '" + W("turned.jpg") + "'"), "TopLeft");
    source.bytes = ReadFileBytes(W("src.jpg"));
    source.turned = ReadFileBytes(W("turned.jpg"));
  }

  const bool root = ::geteuid() == 0;
  const std::string locked = box_.dir().file("locked"), mount = box_.dir().file("mnt");
  fs::create_directories(locked);
  fs::create_directories(mount);
  fs::permissions(locked, fs::perms(0500));
  const std::string own = "/tmp/pictavel-" + std::to_string(::geteuid());
  struct Place {
    const char* what;
    std::string tmpdir;
    std::function<bool()> prepare;  // in the run's child; null: nothing to do
    bool possible = true;
  } places[] = {
      // Not even root may make a folder there.
      {"a folder no one may write", "/proc", nullptr},
      // Root may write there: for root the folder above stands in.
      {"a folder the user may not write", locked, nullptr, !root},
      {"a full file system", mount,
       [&] { return pvl::test::EnterPrivateMounts() && pvl::test::MountSmall(mount, "256k") && pvl::test::Fill(mount); }},
      {"a read-only file system", mount,
       [&] {
         return pvl::test::EnterPrivateMounts() && pvl::test::MountSmall(mount, "4m") &&
                ::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
       }},
      // No TMPDIR, and the private folder in /tmp is another user's.
      {"another user's private folder", "",
       [&] {
         return pvl::test::EnterPrivateMounts() && (::mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) &&
                ::mount("tmpfs", own.c_str(), "tmpfs", 0, "size=64k,uid=65534,mode=0700") == 0;
       }},
  };
  std::string skipped;
  for (const Place& place : places) {
    bool unavailable = !place.possible;
    for (const bool overFileAndDelete : {false, true}) {
      if (unavailable) break;
      for (const Source& source : sources) {
        SCOPED_TRACE(std::string(place.what) + ", orientation " + std::to_string(source.orientation) +
                     (overFileAndDelete ? ", over a file, DELETESOURCEFILE" : ", new name"));
        for (const auto& entry : fs::directory_iterator(box_.work())) fs::remove_all(entry.path());
        WriteBytes(W("src.jpg"), source.bytes);
        ASSERT_EQ(::chmod(W("src.jpg").c_str(), 0600), 0);
        if (overFileAndDelete) WriteBytes(W("turned.jpg"), "a file of the user's own");
        const auto before = Snapshot(box_.work());
        std::vector<std::string> args = {"src.jpg", "turned.jpg", "-re"};
        if (overFileAndDelete) args.push_back("DELETESOURCEFILE:1");
        CliRunOptions options;
        options.env = {"TMPDIR=" + place.tmpdir};
        options.in_child = place.prepare;

        const CliRun run = box_.Run(args, options);
        if (run.exit_code == 126) {
          skipped += std::string(place.what) + " (cannot be set up here); ";
          unavailable = true;
          break;
        }
        EXPECT_EQ(run.exit_code, 0) << run.output << run.errors;
        EXPECT_EQ(ReadFileBytes(W("turned.jpg")), source.turned);
        const auto changed = Changed(before, Snapshot(box_.work()));
        const std::set<std::string> expected =
            overFileAndDelete ? std::set<std::string>{"src.jpg", "turned.jpg"} : std::set<std::string>{"turned.jpg"};
        EXPECT_EQ(changed, expected);  // nothing else left behind
        EXPECT_EQ(fs::exists(W("src.jpg")), !overFileAndDelete);
        if (!overFileAndDelete) {
          EXPECT_EQ(ReadFileBytes(W("src.jpg")), source.bytes);
        }
        // An upright picture's new target is its copy, of the source's mode.
        if (!overFileAndDelete && source.orientation == 1) {
          EXPECT_EQ(fs::status(W("turned.jpg")).permissions(), fs::perms(0600));
        }
      }
    }
  }
  EXPECT_TRUE(fs::is_empty(locked));
  EXPECT_TRUE(fs::is_empty(mount));
  if (!skipped.empty()) GTEST_SKIP() << "not possible here: " << skipped;
}

}  // namespace
