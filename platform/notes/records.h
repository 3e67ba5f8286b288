// The stored form of item values and of markup kept from DXL: a sequence of
// records (ods_records.h framing). Besides the rich-text records callers
// write, the store uses four record kinds of its own that encode an XML tree:
// element start (name and attributes), element end, text, and binary data
// (the decoded Base64 content of an element such as jpeg or filedata).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/base64.h"

namespace pvl::notes {

constexpr uint16_t SIG_TREE_BEGIN = 0x00C0;
constexpr uint16_t SIG_TREE_END = 0x00C1;
constexpr uint16_t SIG_TREE_TEXT = 0x00C2;
constexpr uint16_t SIG_TREE_BINARY = 0x00C3;
// Where an item stood among a note's kept markup.
constexpr uint16_t SIG_TREE_SLOT = 0x00C4;

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Appends records to a byte string.
class RecordWriter {
 public:
  explicit RecordWriter(std::string* out) : out_(out) {}
  void Begin(std::string_view name, const Attributes& attributes = {});
  void End();
  void Slot();  // an item's place among kept markup
  void Text(std::string_view text);
  // A binary record whose bytes are appended in pieces: StartBinary, then
  // bytes appended to *out directly, then FinishBinary.
  size_t StartBinary();
  void FinishBinary(size_t start);
  void Binary(std::string_view bytes);
  std::string* out() { return out_; }

 private:
  std::string* out_;
};

// One record as read.
struct Record {
  uint16_t signature = 0;     // the signature word (BSIG: the byte)
  size_t offset = 0;          // of the record's first byte
  size_t length = 0;          // whole record
  std::string_view payload;   // bytes after the header
};

// Walks records; stops (Next false) at the end or at a malformed record, which
// Failed() then reports.
class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}
  bool Next(Record* record);
  bool Failed() const { return failed_; }
  size_t position() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Element start payload.
struct BeginPayload {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> attributes;
};
bool ParseBegin(std::string_view payload, BeginPayload* out);

// XML escaping for single-quoted attribute values and for text.
void AppendEscapedAttribute(std::string_view value, std::string* out);
void AppendEscapedText(std::string_view text, std::string* out);
// True when the text can stand in XML 1.0 as is (valid UTF-8, no control
// characters other than tab, line feed and carriage return).
bool IsXmlSafeText(std::string_view text);
bool IsXmlName(std::string_view name);

// Elements whose content is Base64 and is stored decoded.
bool IsBinaryElement(std::string_view name);
// How DXL writes that content: lines of 76 characters, each ended by a line feed.
inline constexpr pvl::win::Base64Layout kDxlBase64Layout{.lineLength = 76, .lineEnd = "\n"};

// Renders records as DXL markup. False (out partly written) for records the
// markup cannot express exactly; callers then write the bytes as rawitemdata.
bool RenderRecords(std::string_view records, std::string* out, bool lineBreaksAtTop = false);

// Plain text of rich-text records: the text of each paragraph, paragraphs and
// breaks as line feeds.
std::string RecordsPlainText(std::string_view records);

// The picture that refers to an image resource: five records.
struct ImageResourcePicture {
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t imageType = 0;
  uint8_t replicaID[8] = {};
  std::string name;
};
std::string BuildImageResourcePicture(const ImageResourcePicture& picture);
// Reads the five records starting at offset; the length read goes to *length.
std::optional<ImageResourcePicture> ParseImageResourcePicture(std::string_view records, size_t offset,
                                                              size_t* length);
// The image type a resource name's extension suggests (gif 1, otherwise jpeg 2).
uint16_t ImageTypeForName(std::string_view name);

// Text values of tree records: the concatenated text of each element named
// name (e.g. "text", "number", "datetime").
std::vector<std::string> ElementTexts(std::string_view records, std::string_view name);

}  // namespace pvl::notes
