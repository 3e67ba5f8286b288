// Writes the files bench/tiff_repeated_tags/run.sh turns: two small RGB
// pages (libtiff writes them), and for `exif` or `description` the second
// page's directory written again at the end of the file with a tag repeated:
//   exif         300 EXIF pointers to one directory of 300 entries, whose
//                1,000-byte values are one block they all share
//   description  2,000 ImageDescription entries sharing one 100 KB text
//   shared       one EXIF pointer to a directory of 3,000 entries, whose
//                100 KB values are one block they all share
// and for `profile` six pages whose colour profiles are one 100 KB block
// they all point at, as some writers store them:
//   tiff_repeated_tags_make plain|exif|description|shared|profile OUT
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Entry {
  uint16_t tag, type;
  uint32_t count, field;
};

void Put(std::string& d, uint32_t v, int size) {
  for (int i = 0; i < size; ++i) d.push_back(static_cast<char>(v >> (8 * i)));
}

uint32_t Get(const std::string& b, size_t at, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

uint32_t Append(std::string& b, const std::string& data) {
  if (b.size() & 1) b.push_back('\0');
  const auto at = static_cast<uint32_t>(b.size());
  b += data;
  return at;
}

// A directory of the entries, sorted by tag (copies stay side by side).
uint32_t AppendDirectory(std::string& b, std::vector<Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) { return x.tag < y.tag; });
  std::string d;
  Put(d, static_cast<uint32_t>(entries.size()), 2);
  for (const Entry& e : entries) Put(d, e.tag, 2), Put(d, e.type, 2), Put(d, e.count, 4), Put(d, e.field, 4);
  Put(d, 0, 4);
  return Append(b, d);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "plain" && mode != "exif" && mode != "description" && mode != "shared" && mode != "profile") {
    std::fprintf(stderr, "usage: %s plain|exif|description|shared|profile OUT\n", argv[0]);
    return 2;
  }
  const char* out = argv[2];
  {
    TIFF* tif = TIFFOpen(out, "w");
    if (!tif) return 1;
    for (int page = 0; page < (mode == "profile" ? 6 : 2); ++page) {
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 12);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      std::string strip(16 * 12 * 3, static_cast<char>(60 + 100 * page));
      if (TIFFWriteRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0 || !TIFFWriteDirectory(tif))
        return 1;
    }
    TIFFClose(tif);
  }
  if (mode == "plain") return 0;
  std::string b;
  {
    std::ifstream in(out, std::ios::binary);
    b.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (b.size() < 8 || b.compare(0, 2, "II") != 0) return 1;
  if (mode == "profile") {
    std::string profile(100000, '\0');
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<char>(i * 7);
    profile.replace(12, 8, "mntrRGB ");
    const uint32_t block = Append(b, profile);
    // Each page's directory written again with the profile, linked where
    // the old one was.
    for (size_t link = 4; Get(b, link, 4) != 0;) {
      const uint32_t page = Get(b, link, 4);
      const uint32_t count = Get(b, page, 2);
      std::vector<Entry> entries;
      for (uint32_t i = 0; i < count; ++i) {
        const size_t e = page + 2 + size_t{i} * 12;
        entries.push_back({static_cast<uint16_t>(Get(b, e, 2)), static_cast<uint16_t>(Get(b, e + 2, 2)),
                           Get(b, e + 4, 4), Get(b, e + 8, 4)});
      }
      entries.push_back({34675, 7, 100000, block});
      const uint32_t next = Get(b, page + 2 + size_t{count} * 12, 4);
      const uint32_t directory = AppendDirectory(b, entries);
      for (int i = 0; i < 4; ++i) b[directory + 2 + entries.size() * 12 + i] = static_cast<char>(next >> (8 * i));
      for (int i = 0; i < 4; ++i) b[link + i] = static_cast<char>(directory >> (8 * i));
      link = directory + 2 + entries.size() * 12;
    }
    std::ofstream(out, std::ios::binary | std::ios::trunc).write(b.data(), static_cast<std::streamsize>(b.size()));
    return 0;
  }
  const uint32_t first = Get(b, 4, 4);
  const size_t link = first + 2 + size_t{Get(b, first, 2)} * 12;  // where page 2's offset is stored
  const uint32_t page = Get(b, link, 4);
  std::vector<Entry> entries;
  for (uint32_t i = 0, n = Get(b, page, 2); i < n; ++i) {
    const size_t e = page + 2 + size_t{i} * 12;
    entries.push_back({static_cast<uint16_t>(Get(b, e, 2)), static_cast<uint16_t>(Get(b, e + 2, 2)), Get(b, e + 4, 4),
                       Get(b, e + 8, 4)});
  }
  if (mode == "shared") {
    const uint32_t block = Append(b, std::string(100000, 'x'));
    std::vector<Entry> exif;
    for (uint16_t i = 0; i < 3000; ++i) exif.push_back({static_cast<uint16_t>(0xC000 + i), 7, 100000, block});
    entries.push_back({34665, 4, 1, AppendDirectory(b, exif)});
  } else if (mode == "exif") {
    const uint32_t block = Append(b, std::string(1000, 'x'));
    std::vector<Entry> exif;
    for (uint16_t i = 0; i < 300; ++i) exif.push_back({static_cast<uint16_t>(0xC000 + i), 7, 1000, block});
    const uint32_t directory = AppendDirectory(b, exif);
    for (int i = 0; i < 300; ++i) entries.push_back({34665, 4, 1, directory});
  } else {
    const uint32_t text = Append(b, std::string(99999, 't') + '\0');
    for (int i = 0; i < 2000; ++i) entries.push_back({270, 2, 100000, text});
  }
  const uint32_t directory = AppendDirectory(b, entries);
  for (int i = 0; i < 4; ++i) b[link + i] = static_cast<char>(directory >> (8 * i));
  std::ofstream(out, std::ios::binary | std::ios::trunc).write(b.data(), static_cast<std::streamsize>(b.size()));
  return 0;
}
