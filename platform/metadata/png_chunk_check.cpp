#include "platform/metadata/png_chunk_check.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace pvl::metadata {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A chunk's length field, its type and its check sum.
constexpr uint64_t kChunkFrame = 12;
// The format caps a chunk's length at 2^31 - 1.
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
// A text's keyword has at most 79 bytes, then its zero.
constexpr uint32_t kKeywordBytes = 80;

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// How exiv2 takes a chunk it may inflate: the chunk's layout, which it
// refuses when it breaks off, and where the zlib stream starts (none in an
// uncompressed iTXt, which it reads as it stands).
struct Exiv2Reading {
  bool refused = false;
  std::optional<size_t> streamAt;
};

Exiv2Reading HowExiv2Reads(const char* type, const std::vector<unsigned char>& data) {
  const auto end = data.end();
  auto keywordEnd = std::find(data.begin(), end, 0);
  if (keywordEnd == end) return {true, std::nullopt};
  size_t at = static_cast<size_t>(keywordEnd - data.begin()) + 1;
  if (std::memcmp(type, "iTXt", 4) != 0) {
    // A compression method byte; a profile's method is not looked at.
    if (at >= data.size()) return {true, std::nullopt};
    if (std::memcmp(type, "zTXt", 4) == 0 && data[at] != 0) return {true, std::nullopt};
    return {false, at + 1};
  }
  // iTXt: compression flag and method, language tag, translated keyword.
  if (at + 2 > data.size() || data[at] > 1) return {true, std::nullopt};
  const bool compressed = data[at] == 1;
  if (compressed && data[at + 1] != 0) return {true, std::nullopt};
  at += 2;
  for (int text = 0; text < 2; ++text) {
    auto textEnd = std::find(data.begin() + static_cast<std::ptrdiff_t>(at), end, 0);
    if (textEnd == end) return {true, std::nullopt};
    at = static_cast<size_t>(textEnd - data.begin()) + 1;
  }
  return {false, compressed ? std::optional(at) : std::nullopt};
}

// exiv2 inflates a text into a buffer twice the size of the chunk's rest
// from the stream on, doubles it while the text does not fit and tries
// this size once more when the doubling would pass it: a text that
// inflates past the larger of the two it refuses, and with it the file.
constexpr uint64_t kExiv2TextBufferCap = 128 * 1024;

uint64_t Exiv2RefusesTextPast(size_t streamBytes) { return std::max(kExiv2TextBufferCap, uint64_t{2} * streamBytes); }

bool IsType(const unsigned char* header, const char* type) { return std::memcmp(header + 4, type, 4) == 0; }

// A compressed chunk the check weighs, and how early: the texts exiv2 reads
// metadata from come first, so that no other chunk crowds them out; then
// the colour profile, part of the picture; then the other texts.
enum class Rank { kMetadataText, kProfile, kOtherText };

struct Candidate {
  uint64_t at = 0;
  uint32_t length = 0;
  char type[4] = {};
  Rank rank = Rank::kMetadataText;
};

bool StartsWith(const std::vector<unsigned char>& data, std::string_view prefix) {
  return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

// Reads the chunk's data, or as much of its start as `most`; false when the
// io cannot give it.
bool ReadChunkData(Exiv2::BasicIo& io, const Candidate& chunk, std::vector<unsigned char>& data,
                   uint32_t most = kMaxChunkLength) {
  data.resize(std::min(chunk.length, most));
  if (data.empty()) return true;
  return io.seek(static_cast<long>(chunk.at + 8), Exiv2::BasicIo::beg) == 0 &&
         io.read(data.data(), static_cast<long>(data.size())) == static_cast<long>(data.size());
}

// The text chunks exiv2 takes metadata from, by how their keyword starts,
// as exiv2 knows them, on reading and on writing alike (and so does
// WithPngChunksKept): one it refuses cannot be kept from it, or what
// exiv2 writes would drop it as a text of its own.
bool NamesMetadata(const std::vector<unsigned char>& data) {
  return StartsWith(data, std::string_view("Raw profile type ")) ||
         StartsWith(data, std::string_view("XML:com.adobe.xmp"));
}

// exiv2 takes a plain text's keyword up to the chunk's first zero byte and
// refuses the file when the chunk holds none, an empty chunk too. It sets
// the keyword no length, so the search goes on past the bytes a keyword
// may have, a piece at a time. `start` holds the chunk's first bytes.
// false when the io cannot give the rest: exiv2 judges it then.
bool Exiv2RefusesPlainText(Exiv2::BasicIo& io, const Candidate& chunk, const std::vector<unsigned char>& start) {
  if (std::find(start.begin(), start.end(), 0) != start.end()) return false;
  constexpr uint32_t kPiece = 64 * 1024;
  std::vector<unsigned char> piece;
  for (uint32_t searched = static_cast<uint32_t>(start.size()); searched < chunk.length;) {
    piece.resize(std::min(kPiece, chunk.length - searched));
    if (io.seek(static_cast<long>(chunk.at + 8 + searched), Exiv2::BasicIo::beg) != 0 ||
        io.read(piece.data(), static_cast<long>(piece.size())) != static_cast<long>(piece.size()))
      return false;
    if (std::find(piece.begin(), piece.end(), 0) != piece.end()) return false;
    searched += static_cast<uint32_t>(piece.size());
  }
  return true;
}

}  // namespace

std::optional<std::string> PngWithoutCostlyChunks(Exiv2::BasicIo& io) {
  if (io.open() != 0) return std::nullopt;
  Exiv2::IoCloser closer(io);
  const uint64_t size = static_cast<uint64_t>(io.size());
  unsigned char signature[8];
  if (io.read(signature, 8) != 8 || std::memcmp(signature, kSignature, 8) != 0) return std::nullopt;

  std::vector<std::pair<uint64_t, uint64_t>> cuts;  // [from, to) of the file
  std::vector<Candidate> candidates;
  bool profileSeen = false, imageDataSeen = false;
  std::vector<unsigned char> data;
  for (uint64_t at = 8; at + kChunkFrame <= size;) {
    unsigned char header[8];
    if (io.seek(static_cast<long>(at), Exiv2::BasicIo::beg) != 0 || io.read(header, 8) != 8) break;
    const uint32_t length = BigEndian32(header);
    if (length > kMaxChunkLength || length > size - at - kChunkFrame) break;
    const uint64_t next = at + kChunkFrame + length;
    if (IsType(header, "IEND")) break;
    if (IsType(header, "PLTE") || IsType(header, "IDAT")) imageDataSeen = true;
    Candidate chunk{at, length, {}, Rank::kMetadataText};
    std::memcpy(chunk.type, header + 4, 4);
    if (IsType(header, "iCCP")) {
      if (profileSeen || imageDataSeen) {
        cuts.emplace_back(at, next);
      } else {
        profileSeen = true;
        chunk.rank = Rank::kProfile;
        candidates.push_back(chunk);
      }
    } else if (IsType(header, "zTXt") || IsType(header, "iTXt")) {
      if (!ReadChunkData(io, chunk, data, kKeywordBytes)) break;
      chunk.rank = NamesMetadata(data) ? Rank::kMetadataText : Rank::kOtherText;
      candidates.push_back(chunk);
    } else if (IsType(header, "tEXt")) {
      // Nothing to inflate: only a layout exiv2 refuses is kept from it,
      // and, as with the other texts, not a metadata text's.
      if (ReadChunkData(io, chunk, data, kKeywordBytes) && !NamesMetadata(data) &&
          Exiv2RefusesPlainText(io, chunk, data))
        cuts.emplace_back(at, next);
    }
    at = next;
  }

  uint64_t budget = kMaxInflatedChunkBytes;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
  for (const Candidate& chunk : candidates) {
    if (!ReadChunkData(io, chunk, data)) throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
    const auto cut = [&] { cuts.emplace_back(chunk.at, chunk.at + kChunkFrame + chunk.length); };
    // exiv2 needs no chunk but the metadata texts to read the metadata: a
    // chunk it would refuse otherwise is kept from it, to come back into
    // what it writes as stored. A metadata text it refuses fails the read.
    const bool mayHide = chunk.rank != Rank::kMetadataText;
    const Exiv2Reading reading = HowExiv2Reads(chunk.type, data);
    if (reading.refused && mayHide) cut();
    if (reading.refused || !reading.streamAt) continue;
    const size_t streamBytes = data.size() - *reading.streamAt;
    const bool text = chunk.rank == Rank::kOtherText;
    const uint64_t refusedPast = text ? Exiv2RefusesTextPast(streamBytes) : budget;
    const pvl::imaging::PngInflation inflation =
        pvl::imaging::InflatePngStream(data.data() + *reading.streamAt, streamBytes, std::min(budget, refusedPast));
    if (inflation.produced > budget) {
      cut();
      // What is left goes to no later chunk: each would cost as much again
      // to find that it does not fit either.
      budget = 0;
      continue;
    }
    budget -= inflation.produced;
    if (text && (inflation.produced > refusedPast || !inflation.ended)) cut();
  }
  if (cuts.empty()) return std::nullopt;

  std::sort(cuts.begin(), cuts.end());
  std::string kept;
  uint64_t from = 0;
  cuts.emplace_back(size, size);
  for (const auto& [cutFrom, cutTo] : cuts) {
    const size_t piece = static_cast<size_t>(cutFrom - from);
    const size_t have = kept.size();
    kept.resize(have + piece);
    if (piece != 0 && (io.seek(static_cast<long>(from), Exiv2::BasicIo::beg) != 0 ||
                       io.read(reinterpret_cast<Exiv2::byte*>(kept.data() + have), static_cast<long>(piece)) !=
                           static_cast<long>(piece)))
      throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
    from = cutTo;
  }
  return kept;
}

}  // namespace pvl::metadata
