/*
 * Imports DXL into a Store in one transaction, and parses single item fragments for the exporter's
 * round-trip check. Importer drives expat and recognises database-level elements by their depth.
 * Each subtree it keeps (an item value, noteinfo, other note markup, the ACL, unknown database
 * settings) goes to a Capture, which turns it into RecordWriter records and decodes Base64
 * content. A note's children are collected in a PendingNote, and ApplyNote applies it when the
 * note element ends, choosing to create, replace, update or skip from the options. An error stops
 * the parser, and Run rolls the whole import back.
 */
#include "platform/notes/dxl_import.h"

#include <expat.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "platform/win/base64.h"
#include "platform/notes/dxl_api.h"
#include "platform/notes/ln_item.h"
#include "platform/notes/note_state.h"
#include "platform/notes/records.h"
#include "platform/notes/time_text.h"

namespace pvl::notes {

// Merges the entries of an imported ACL into a stored one (ln_acl.cpp).
std::string MergeAclRecords(const std::string& stored, const std::string& imported);

namespace {

// No DXL the system or a user writes comes near this nesting; a document
// that goes deeper is refused when it gets there, before each level's
// bookkeeping adds up to many times the document's size.
constexpr int kMaxElementDepth = 1000;

// Only space, tab, CR and LF count; an empty string is blank.
bool IsBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// expat passes names and values alternately, ending with a null; a null array gives no attributes.
Attributes ToAttributes(const XML_Char** attrs) {
  Attributes out;
  for (int i = 0; attrs && attrs[i]; i += 2) out.emplace_back(attrs[i], attrs[i + 1]);
  return out;
}

// Returns the first attribute of that name; a missing attribute and an empty one both give an
// empty string.
std::string AttrOf(const Attributes& attrs, std::string_view name) {
  for (const auto& [n, v] : attrs)
    if (n == name) return v;
  return {};
}

// Accepts only the canonical form of digits followed by px. "640px" gives 640. "0640px" and "640"
// are refused because they fail the round trip through to_string, and "70000px" is refused as over
// 0xFFFF.
bool ParsePixels(const std::string& text, uint16_t* out) {
  std::string t = text;
  if (t.size() > 2 && t.compare(t.size() - 2, 2, "px") == 0) t.resize(t.size() - 2);
  if (t.empty() || t.size() > 5) return false;
  unsigned v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFF || std::to_string(v) + "px" != text) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

// Elements that only hold other elements: white space in them is layout.
bool IsContainer(const std::string& name) {
  static const char* const kNames[] = {"richtext", "textlist", "numberlist", "datetimelist", "datetimepair",
                                       "object", "file", "table", "tablerow", "acl"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

// Builds the records of a subtree. White space that only lays out the markup
// (between elements, outside paragraphs) is dropped; text inside paragraphs,
// runs and leaf elements is kept as it came. Base64 content is decoded.
class Capture {
 public:
  // remainingInput, when given, tells how many bytes of the document are
  // still to come (0 when that is not known).
  Capture(std::string* out, bool rawItemDataIsBinary, std::function<uint64_t()> remainingInput = {})
      : w_(out), rawBinary_(rawItemDataIsBinary), remainingInput_(std::move(remainingInput)) {
    // The bottom frame stands for the capture as a whole; it is never popped, and Finish succeeds
    // only when it is the only frame left.
    stack_.push_back(Frame{});
  }

  bool Start(const std::string& name, Attributes attrs) {
    // An element inside Base64 content turns a picture or file back into text, after which the
    // element is recorded normally; inside rawitemdata it fails.
    if (stack_.back().binary) {
      std::string text = stack_.back().strict ? std::string() : TextAsItCame();
      decoder_.Finish(w_.out());
      if (!KeepAsText("unexpected element <" + name + "> inside Base64 data", std::move(text))) return false;
    }
    // Names and attribute counts over 0xFFFF, and attribute names over 0xFFFF bytes, are refused;
    // the message cuts the element name to 64 bytes.
    if (name.size() > 0xFFFF || attrs.size() > 0xFFFF) return Fail("element <" + name.substr(0, 64) + "> is too large");
    for (const auto& a : attrs)
      if (a.first.size() > 0xFFFF) return Fail("attribute name too long in <" + name + ">");
    // Text gathered before this child is written, or dropped as layout, first, so the records keep
    // document order.
    FlushPending(false);
    stack_.back().hadChild = true;
    Frame f;
    f.name = name;
    f.beginOffset = w_.out()->size();
    w_.Begin(name, attrs);
    // picture and imageref keep their attributes for TryImageResourcePicture when the picture
    // ends.
    if (name == "picture") f.attrs = std::move(attrs);
    else if (name == "imageref") f.attrs = attrs;
    if (name == "par" || name == "run") ++parDepth_;
    // Binary content comes from the elements that IsBinaryElement names, and from rawitemdata only
    // when the capture was made for an item value.
    if (IsBinaryElement(name) || (rawBinary_ && name == "rawitemdata")) {
      f.binary = true;
      f.strict = name == "rawitemdata";
      // binStart is where the binary record begins; decoded bytes follow six bytes after it, which
      // End and TextAsItCame both rely on.
      f.binStart = w_.StartBinary();
      ReserveForBinary();
      raw_.clear();
      keepingRaw_ = false;
      decoder_ = pvl::win::Base64Decoder();
      // Content that turns out to be no Base64 is kept as the text it was:
      // the decoder remembers its layout instead of a copy of it.
      decoder_.KeepLayout(!f.strict);
    }
    // An imageref directly inside a picture hands its attributes to the picture's frame.
    if (name == "imageref" && stack_.back().name == "picture") stack_.back().imageref = f.attrs;
    stack_.push_back(std::move(f));
    return true;
  }

  bool End() {
    if (stack_.size() < 2) return Fail("unbalanced element end");
    if (stack_.back().binary) {
      // When the decoder cannot finish cleanly, a non-strict element keeps its content as text and
      // rawitemdata fails.
      if (decoder_.CanFinish()) {
        decoder_.Finish(w_.out());
      } else {
        std::string text = stack_.back().strict ? std::string() : TextAsItCame();
        decoder_.Finish(w_.out());
        if (!KeepAsText("Base64 data of <" + stack_.back().name + "> is incomplete", std::move(text))) return false;
      }
    }
    // The frame is taken only now because KeepAsText clears the binary flag on the stack, so
    // content that fell back to text goes down the text path below.
    Frame f = std::move(stack_.back());
    if (f.binary) {
      if (w_.out()->size() == f.binStart + 6) w_.out()->resize(f.binStart);  // no data: no record
      else w_.FinishBinary(f.binStart);
      raw_.clear();
    } else {
      FlushPending(true);
    }
    stack_.pop_back();
    if (f.name == "par" || f.name == "run") --parDepth_;
    // A picture rebuilt as an image-resource reference already has its records and gets no end
    // record.
    if (f.name == "picture" && TryImageResourcePicture(f)) return true;
    w_.End();
    return true;
  }

  bool Chars(std::string_view text) {
    if (stack_.back().binary) {
      // After kMaxLayoutRuns runs of layout, the decoder stops recording layout and raw_ keeps the
      // text as it came; rawitemdata never keeps text.
      if (!stack_.back().strict && !keepingRaw_ && decoder_.LayoutRuns() > kMaxLayoutRuns) {
        // An irregular layout: keep the text itself from here on.
        raw_ = TextAsItCame();
        decoder_.KeepLayout(false);
        keepingRaw_ = true;
      }
      if (keepingRaw_) raw_.append(text);
      if (decoder_.Feed(text, w_.out())) return true;
      std::string asText;
      // With raw_ kept, it already holds this chunk; otherwise the rebuilt text is followed by
      // this chunk from the decoder's FailedAt position.
      if (!stack_.back().strict) {
        asText = keepingRaw_ ? std::move(raw_) : TextAsItCame();
        if (!keepingRaw_) asText.append(text.substr(decoder_.FailedAt()));
      }
      decoder_.Finish(w_.out());
      return KeepAsText("invalid Base64 data in <" + stack_.back().name + ">", std::move(asText));
    }
    // expat may split text over several calls, so pending_ gathers it and FlushPending judges the
    // whole run.
    pending_.append(text);
    return true;
  }

  bool Finish() {
    FlushPending(true);
    // False when some element opened in the capture was not closed.
    return stack_.size() == 1;
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    std::string name;
    bool hadChild = false;
    bool binary = false;
    bool strict = false;  // rawitemdata: its content must be Base64
    size_t binStart = 0;
    size_t beginOffset = 0;
    Attributes attrs;
    std::optional<Attributes> imageref;
  };

  // Content of a picture or file element that is no Base64 is kept as the
  // text it was; only an item's raw data must be Base64.
  bool KeepAsText(std::string message, std::string text) {
    Frame& f = stack_.back();
    if (f.strict) return Fail(std::move(message));
    // Cuts off the binary record, header included; the text is then written through pending_ when
    // a child starts or the element closes.
    w_.out()->resize(f.binStart);
    f.binary = false;
    pending_ = std::move(text);
    raw_.clear();
    keepingRaw_ = false;
    return true;
  }

  // A large picture's bytes are decoded into room set aside once, from the
  // length of the text still to come, which bounds them: no growth that
  // copies them again and touches their memory twice. The item gives back
  // what it did not use when it is finished.
  void ReserveForBinary() {
    const uint64_t remaining = remainingInput_ ? remainingInput_() : 0;
    if (remaining < kReserveFrom) return;
    std::string& out = *w_.out();
    // Base64 gives 3 bytes for every 4 characters, so with 8 MiB of input left, room for 6 MiB
    // plus 3 bytes beyond the current size is reserved.
    const uint64_t wanted = out.size() + remaining / 4 * 3 + 3;
    // Nothing is reserved when the room is already there or when the sum reaches max_size.
    if (wanted <= out.capacity() || wanted >= out.max_size()) return;
    try {
      out.reserve(static_cast<size_t>(wanted));
    } catch (const std::bad_alloc&) {
      // Without the room the bytes still fit as they come.
    }
  }

  // The content of the open binary element as it came, before the decoder
  // is finished.
  std::string TextAsItCame() {
    if (keepingRaw_) return raw_;
    const size_t dataStart = stack_.back().binStart + 6;
    return decoder_.RebuildText(std::string_view(*w_.out()).substr(std::min(dataStart, w_.out()->size())));
  }

  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  void FlushPending(bool closing) {
    if (pending_.empty()) return;
    // Blank text outside par and run is layout when a child follows it, or when it closes an
    // element that had children, the capture's top or a container. Blank text that is the whole
    // content of a leaf such as <text> </text> is kept.
    bool drop = parDepth_ == 0 && IsBlank(pending_) &&
                (!closing || stack_.back().hadChild || stack_.size() == 1 || IsContainer(stack_.back().name));
    if (!drop) w_.Text(pending_);
    pending_.clear();
  }

  // A picture that only refers to an image resource is stored as the five
  // rich-text records of such a reference.
  bool TryImageResourcePicture(const Frame& f) {
    // Without an imageref child this is an ordinary picture and keeps its records.
    if (!f.imageref || !f.hadChild) return false;
    // Exactly: <picture width height><imageref .../></picture>.
    RecordReader r(std::string_view(*w_.out()).substr(f.beginOffset));
    Record a, b, c, d;
    // From the picture's start there must be exactly its begin, the imageref begin and the
    // imageref end, because the picture's own end is not written yet; a fourth record means other
    // content.
    if (!r.Next(&a) || !r.Next(&b) || !r.Next(&c) || r.Next(&d)) return false;
    if (b.signature != SIG_TREE_BEGIN || c.signature != SIG_TREE_END) return false;
    ImageResourcePicture pic;
    // The picture may carry only width and height, in canonical px form, and both must be present.
    for (const auto& [n, v] : f.attrs) {
      if (n == "width" && ParsePixels(v, &pic.width)) continue;
      if (n == "height" && ParsePixels(v, &pic.height)) continue;
      return false;
    }
    if (AttrOf(f.attrs, "width").empty() || AttrOf(f.attrs, "height").empty()) return false;
    std::string type;
    // imageref may carry only name, replicaid and imagetype; the replica ID's two halves fill the
    // eight bytes of pic.replicaID.
    for (const auto& [n, v] : *f.imageref) {
      if (n == "name") pic.name = v;
      else if (n == "replicaid") {
        TIMEDATE id;
        if (!ParseReplica(v, &id)) return false;
        std::memcpy(pic.replicaID, &id.Innards[0], 4);
        std::memcpy(pic.replicaID + 4, &id.Innards[1], 4);
      } else if (n == "imagetype") type = v;
      else return false;
    }
    if (pic.name.empty() || pic.name.size() > 0xFF00) return false;
    // The image type comes from the name unless imagetype gives a number of up to five digits.
    pic.imageType = ImageTypeForName(pic.name);
    if (!type.empty()) {
      if (type.size() > 5 || type.find_first_not_of("0123456789") != std::string::npos) return false;
      pic.imageType = static_cast<uint16_t>(std::stoul(type));
    }
    // The begin record of the picture and the imageref records give way to the built records.
    w_.out()->resize(f.beginOffset);
    w_.out()->append(BuildImageResourcePicture(pic));
    return true;
  }

  RecordWriter w_;
  bool rawBinary_;
  std::vector<Frame> stack_;
  std::string pending_;
  // Runs of white space of a kind the decoder keeps for a layout before the
  // text itself is kept instead.
  static constexpr size_t kMaxLayoutRuns = 4096;
  // Room is reserved only when at least 1 MiB of input remains.
  static constexpr uint64_t kReserveFrom = uint64_t{1} << 20;
  std::function<uint64_t()> remainingInput_;
  std::string raw_;  // the Base64 text as it came, once its layout is irregular
  bool keepingRaw_ = false;
  // Depth of open par and run elements; blank text inside them is always kept.
  int parDepth_ = 0;
  pvl::win::Base64Decoder decoder_;
  std::string error_;
};

// The span of the first top-level element of records, or npos.
size_t FirstElementEnd(std::string_view records) {
  RecordReader r(records);
  Record rec;
  int depth = 0;
  while (r.Next(&rec)) {
    if (rec.signature == SIG_TREE_BEGIN) ++depth;
    else if (rec.signature == SIG_TREE_END && --depth == 0) return rec.offset + rec.length;
    // A first record that is not a begin forms the first element by itself. For begin, text, end,
    // begin, end, the span ends after the first end; npos means the records never close.
    if (depth == 0) return rec.offset + rec.length;
  }
  return std::string::npos;
}

uint32_t FlagsOf(const Attributes& attrs) {
  struct F {
    const char* name;
    uint32_t bit;
  };
  static constexpr F kFlags[] = {{"summary", LNITEMFLAGS_SUMMARY}, {"sign", LNITEMFLAGS_SIGN},
                                 {"seal", LNITEMFLAGS_SEAL},       {"protected", LNITEMFLAGS_PROTECTED},
                                 {"names", LNITEMFLAGS_NAMES},     {"readers", LNITEMFLAGS_READERS},
                                 {"authors", LNITEMFLAGS_AUTHORS}, {"placeholder", LNITEMFLAGS_PLACEHOLDER}};
  uint32_t flags = 0;
  for (const auto& f : kFlags)
    if (AttrOf(attrs, f.name) == "true") flags |= f.bit;
  return flags;
}

// Sets the item's type from its value element and unwraps rich text and raw data.
bool FinishItem(ItemData* item, std::string* error) {
  std::string& v = item->value;
  // An item with no value element is an empty text item.
  if (v.empty()) {
    item->type = LNITEMTYPE_TEXT;
    return true;
  }
  RecordReader r(v);
  Record first;
  BeginPayload begin;
  if (!r.Next(&first) || first.signature != SIG_TREE_BEGIN || !ParseBegin(first.payload, &begin)) {
    item->type = LNITEMTYPE_UNSUPPORTED;  // text directly in the item: kept as it came
    return true;
  }
  std::string name(begin.name);
  size_t end = FirstElementEnd(v);
  // single means the value is that one element with nothing after it.
  bool single = end == v.size();
  if (name == "richtext" && single) {
    item->type = LNITEMTYPE_RICHTEXT;
    // Without the richtext start and end, in place: the value may be a
    // picture of many megabytes.
    v.erase(v.size() - 6);
    v.erase(0, first.length);
  } else if (name == "rawitemdata" && single) {
    std::string type;
    for (const auto& [n, val] : begin.attributes)
      if (n == "type") type = std::string(val);
    // The type must be one to five decimal digits and at most 0xFFFF, so std::stoul below is given
    // only such text.
    if (type.empty() || type.size() > 5 || type.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(type) > 0xFFFF) {
      *error = "rawitemdata of item '" + item->name + "' has no valid type";
      return false;
    }
    item->type = static_cast<uint16_t>(std::stoul(type));
    Record data;
    // Without a binary record, for example when the content is empty, the value is empty.
    if (r.Next(&data) && data.signature == SIG_TREE_BINARY) {
      // The bytes moved to the front in place, not copied.
      const size_t at = static_cast<size_t>(data.payload.data() - v.data()), length = data.payload.size();
      v.erase(at + length);
      v.erase(0, at);
    } else {
      v.clear();
    }
  } else if (name == "text" || name == "textlist") {
    item->type = LNITEMTYPE_TEXT;
  } else if (name == "number" || name == "numberlist") {
    item->type = LNITEMTYPE_NUMBERS;
  } else if (name == "datetime" || name == "datetimelist" || name == "datetimepair") {
    item->type = LNITEMTYPE_DATETIMES;
  } else if (name == "object") {
    item->type = LNITEMTYPE_OBJECT;
  } else {
    // Any other element, or a richtext or rawitemdata followed by more content, is marked
    // unsupported and kept as its records.
    item->type = LNITEMTYPE_UNSUPPORTED;
  }
  return true;
}

// kSkip ignores a subtree until the element at captureDepth_ closes; the other kinds tell
// FinishCapture what to do with the records it got.
enum class CaptureKind { kNone, kItem, kNoteInfo, kMarkup, kAcl, kDbMarkup, kSkip };

// depth is the note element's own depth; hasMarkup tells an update whether to replace the stored
// markup.
struct PendingNote {
  std::string element;
  Attributes attrs;
  int depth = 0;
  std::string unid;
  std::string created;
  ItemList items;
  std::string markup;
  bool hasMarkup = false;  // anything besides item slots
};

class Importer {
 public:
  Importer(Store& store, const ImportSettings& settings, ImportResult* result)
      : store_(store), settings_(settings), result_(result) {}

  STATUS Run(const DxlReader& reader, uint64_t inputSize) {
    inputSize_ = inputSize;
    // A null encoding lets expat take the encoding that the document declares.
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p) return ERR_MEMORY;
    parser_ = p;
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &Importer::OnStart, &Importer::OnEnd);
    XML_SetCharacterDataHandler(p, &Importer::OnChars);
    // Entity declarations could expand without bound or reach outside files.
    XML_SetEntityDeclHandler(p, &Importer::OnEntityDecl);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    dbReplica_ = ReplicaText(store_.ReplicaID());

    // Everything up to Commit happens inside this store transaction, so a failed import leaves
    // nothing behind.
    STATUS st = store_.Begin();
    if (st != NOERROR) {
      XML_ParserFree(p);
      result_->log = std::string("DXL import failed: the database cannot be written: ") + StatusText(st);
      result_->errorLogged = true;
      return st;
    }
    bool ok = true;
    constexpr size_t kChunk = 1 << 16;
    for (;;) {
      void* buf = XML_GetBuffer(p, kChunk);
      if (!buf) {
        ok = false;
        Error("out of memory");
        break;
      }
      // A reader that returns more than was asked is clamped to the chunk; a return of 0 makes
      // this parse call the final one, after which the loop ends.
      size_t n = reader(static_cast<char*>(buf), kChunk);
      if (n > kChunk) n = kChunk;
      if (XML_ParseBuffer(p, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
        ok = false;
        // A stop from Error shows up here as a parse failure whose message is already kept.
        if (error_.empty()) Error(XML_ErrorString(XML_GetErrorCode(p)));
        break;
      }
      if (n == 0) break;
    }
    XML_ParserFree(p);
    if (ok && !sawRoot_) {
      ok = false;
      errorLine_ = 1;
      error_ = "no DXL element found";
    }
    if (!ok) {
      store_.Rollback();
      // imported and order are cleared so that a failed import reports no notes.
      result_->imported.clear();
      result_->order.clear();
      result_->log = "DXL import failed at line " + std::to_string(errorLine_) + ", column " +
                     std::to_string(errorColumn_) + ": " + error_;
      result_->errorLogged = true;
      return ERR_DXL_IMPORT;
    }
    st = store_.Commit();
    if (st != NOERROR) {
      result_->imported.clear();
      result_->order.clear();
      result_->log = std::string("DXL import failed while saving: ") + StatusText(st);
      result_->errorLogged = true;
      return st;
    }
    result_->log = "Imported " + std::to_string(result_->imported.size()) + " note(s)";
    return NOERROR;
  }

 private:
  static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
    static_cast<Importer*>(data)->Start(name, attrs);
  }
  static void XMLCALL OnEnd(void* data, const XML_Char* name) { static_cast<Importer*>(data)->End(name); }
  static void XMLCALL OnChars(void* data, const XML_Char* s, int len) {
    static_cast<Importer*>(data)->Chars(std::string_view(s, static_cast<size_t>(len)));
  }
  static void XMLCALL OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Importer*>(data)->Error("entity declarations are not allowed in DXL");
  }

  // Only the first error counts; its position is where expat stands when it is raised, and the
  // parser stops there.
  void Error(const std::string& message) {
    if (!error_.empty()) return;
    error_ = message;
    errorLine_ = XML_GetCurrentLineNumber(parser_);
    errorColumn_ = XML_GetCurrentColumnNumber(parser_);
    XML_StopParser(parser_, XML_FALSE);
  }

  void StartCapture(CaptureKind kind, std::string* out, bool includeSelf, int depth) {
    kind_ = kind;
    captureDepth_ = depth;
    captureSelf_ = includeSelf;
    std::function<uint64_t()> remaining;
    if (inputSize_ != 0)
      remaining = [this]() -> uint64_t {
        const XML_Index at = XML_GetCurrentByteIndex(parser_);
        return at >= 0 && static_cast<uint64_t>(at) < inputSize_ ? inputSize_ - static_cast<uint64_t>(at) : 0;
      };
    // rawitemdata is decoded as Base64 only in item values.
    capture_ = std::make_unique<Capture>(out, kind == CaptureKind::kItem, std::move(remaining));
  }

  void Start(const char* rawName, const XML_Char** rawAttrs) {
    if (!error_.empty()) return;
    // depth is this element's depth, 0 for the root; depth_ counts every open element, skipped
    // ones included, so End stays in step.
    int depth = depth_++;
    if (depth >= kMaxElementDepth)
      return Error("elements are nested deeper than " + std::to_string(kMaxElementDepth) + " levels");
    std::string name = rawName;
    if (kind_ == CaptureKind::kSkip) return;
    if (capture_) {
      if (!capture_->Start(name, ToAttributes(rawAttrs))) Error(capture_->error());
      return;
    }
    Attributes attrs = ToAttributes(rawAttrs);
    if (note_) {
      // Only a note's direct children start captures; anything deeper belongs to the capture that
      // a child started.
      if (depth != note_->depth + 1) return;
      if (name == "noteinfo") {
        // The UNID is uppercased here for the check and lookup in ApplyNote.
        note_->unid = UpperHex(AttrOf(attrs, "unid"));
        StartCapture(CaptureKind::kNoteInfo, &noteInfo_, false, depth);
      } else if (name == "item") {
        item_ = std::make_shared<ItemData>();
        item_->name = AttrOf(attrs, "name");
        item_->flags = FlagsOf(attrs);
        // A slot record marks where the item stood among the note's markup; export puts items back
        // at the slots in order.
        RecordWriter(&note_->markup).Slot();
        StartCapture(CaptureKind::kItem, &item_->value, false, depth);
      } else {
        note_->hasMarkup = true;
        // Other children are captured together with their own element into the note's markup.
        StartCapture(CaptureKind::kMarkup, &note_->markup, true, depth);
        if (!capture_->Start(name, attrs)) Error(capture_->error());
      }
      return;
    }
    sawRoot_ = true;
    if (depth == 0 && name == "database") {
      dxlReplica_ = UpperHex(AttrOf(attrs, "replicaid"));
      std::string title = AttrOf(attrs, "title");
      if (settings_.replaceDbProperties && !title.empty()) SetTitle(title);
      return;
    }
    if (depth == 1 && name == "databaseinfo") {
      if (dxlReplica_.empty()) dxlReplica_ = UpperHex(AttrOf(attrs, "replicaid"));
      std::string title = AttrOf(attrs, "title");
      if (settings_.replaceDbProperties && !title.empty()) SetTitle(title);
      // The contents of databaseinfo are skipped up to its end.
      kind_ = CaptureKind::kSkip;
      captureDepth_ = depth;
      return;
    }
    // An acl at the root or directly under database; a later one replaces an earlier one in acl_.
    if (depth <= 1 && name == "acl") {
      acl_.clear();
      StartCapture(CaptureKind::kAcl, &acl_, true, depth);
      if (!capture_->Start(name, attrs)) Error(capture_->error());
      return;
    }
    // Only note, the elements that ClassOfElement knows, database and acl can be the root.
    if (depth == 0 && name != "note" && ClassOfElement(name) == 0)
      return Error("<" + name + "> is not a DXL root element");
    // Each such element is stored under "markup:" plus its name, so a second one of the same name
    // replaces the first.
    if (depth == 1 && name != "note" && ClassOfElement(name) == 0) {
      // Database-level settings (launch, full-text ...) and elements the store
      // does not know: kept with the database as they came.
      dbMarkup_.clear();
      dbMarkupName_ = name;
      StartCapture(CaptureKind::kDbMarkup, &dbMarkup_, true, depth);
      if (!capture_->Start(name, attrs)) Error(capture_->error());
      return;
    }
    // A note element at the root or under database starts a PendingNote, and noteInfo_ is reset
    // for it.
    if (depth <= 1) {
      note_ = std::make_unique<PendingNote>();
      note_->element = name;
      note_->attrs = std::move(attrs);
      note_->depth = depth;
      noteInfo_.clear();
      return;
    }
    // Elements deeper than this outside a note are skipped along with their contents.
    kind_ = CaptureKind::kSkip;
    captureDepth_ = depth;
  }

  void End(const char*) {
    if (!error_.empty()) return;
    int depth = --depth_;
    if (kind_ == CaptureKind::kSkip) {
      // A skip ends when the element that started it closes, which is when depth equals
      // captureDepth_ again.
      if (depth == captureDepth_) kind_ = CaptureKind::kNone;
      return;
    }
    if (capture_) {
      // The capture's own end is passed on only when its start was; noteinfo and items capture
      // only their contents.
      if (depth > captureDepth_ || (depth == captureDepth_ && captureSelf_)) {
        if (!capture_->End()) return Error(capture_->error());
      }
      if (depth != captureDepth_) return;
      if (!capture_->Finish()) return Error("unbalanced markup");
      capture_.reset();
      CaptureKind kind = kind_;
      kind_ = CaptureKind::kNone;
      FinishCapture(kind);
      return;
    }
    // A note is applied when its own element closes, after its noteinfo and all its items are in.
    if (note_ && depth == note_->depth) {
      ApplyNote();
      note_.reset();
    }
  }

  void Chars(std::string_view text) {
    // Text outside any capture, such as text directly in a note or the database, is ignored.
    if (!error_.empty() || !capture_) return;
    if (!capture_->Chars(text)) Error(capture_->error());
  }

  void FinishCapture(CaptureKind kind) {
    if (kind == CaptureKind::kItem) {
      std::string message;
      if (!FinishItem(item_.get(), &message)) return Error(message);
      // Room set aside for a picture and not used goes back.
      std::string& value = item_->value;
      // Spare room larger than both 1 MiB and an eighth of the value is given back: a 16 MiB value
      // with 20 MiB of room is shrunk (4 MiB spare against 2 MiB), and with 17 MiB of room it is
      // kept.
      if (value.capacity() - value.size() > std::max<size_t>(size_t{1} << 20, value.size() / 8)) value.shrink_to_fit();
      note_->items.push_back(std::move(item_));
    } else if (kind == CaptureKind::kNoteInfo) {
      RecordReader r(noteInfo_);
      Record rec;
      BeginPayload b;
      while (r.Next(&rec)) {
        // The first created element's first datetime text becomes the creation time, kept as text.
        if (rec.signature == SIG_TREE_BEGIN && ParseBegin(rec.payload, &b) && b.name == "created") {
          auto texts = ElementTexts(noteInfo_.substr(rec.offset), "datetime");
          if (!texts.empty()) note_->created = texts[0];
          break;
        }
      }
    } else if (kind == CaptureKind::kAcl) {
      ApplyAcl();
    } else if (kind == CaptureKind::kDbMarkup && settings_.designOption != DXLIMPORTOPTION_IGNORE) {
      STATUS st = store_.SetInfo("markup:" + dbMarkupName_, dbMarkup_);
      if (st != NOERROR) Error(std::string("cannot store <") + dbMarkupName_ + ">: " + StatusText(st));
    }
  }

  void SetTitle(const std::string& title) {
    STATUS st = store_.SetInfo("title", title);
    if (st != NOERROR) Error(std::string("cannot set the title: ") + StatusText(st));
  }

  void ApplyAcl() {
    int option = settings_.aclOption;
    // IGNORE keeps the stored ACL, the two update options merge the imported entries into it, and
    // any other option replaces it with the imported records.
    if (option == DXLIMPORTOPTION_IGNORE) return;
    std::string value = acl_;
    if (option == DXLIMPORTOPTION_UPDATE_ELSE_IGNORE || option == DXLIMPORTOPTION_UPDATE_ELSE_CREATE)
      value = MergeAclRecords(store_.GetInfo("acl"), acl_);
    STATUS st = store_.SetInfo("acl", value);
    if (st != NOERROR) Error(std::string("cannot store the ACL: ") + StatusText(st));
  }

  void ApplyNote() {
    PendingNote& n = *note_;
    // The class comes from the class attribute of a note element, otherwise from the element name.
    uint16_t cls = n.element == "note" ? ClassOfName(AttrOf(n.attrs, "class")) : ClassOfElement(n.element);
    if (cls == 0) cls = NOTE_CLASS_DOCUMENT;  // <note> without a known class
    // Documents follow the documents option; every other class follows the design option.
    int option = cls == NOTE_CLASS_DOCUMENT ? settings_.documentsOption : settings_.designOption;
    if (option == DXLIMPORTOPTION_IGNORE) return;

    // What the note is called (design elements, profiles) and the attributes kept.
    std::string name = AttrOf(n.attrs, "name");
    std::string alias = AttrOf(n.attrs, "alias");
    // With an alias the name becomes name|alias, so name='Main' alias='M' gives "Main|M".
    if (!alias.empty()) name += "|" + alias;
    std::string form;
    Attributes kept;
    for (auto& [k, v] : n.attrs) {
      // A document's form attribute becomes a Form item instead of an attribute; xmlns and noteid
      // are not kept.
      if (cls == NOTE_CLASS_DOCUMENT && k == "form") form = v;
      else if (k != "xmlns" && k != "noteid") kept.emplace_back(k, v);
    }
    if (cls == NOTE_CLASS_DOCUMENT && !form.empty()) {
      bool hasForm = false;
      for (const auto& item : n.items) hasForm = hasForm || SameItemName(item->name, "Form");
      // A Form item is made only when the note has no item of that name.
      if (!hasForm) {
        auto item = std::make_shared<ItemData>();
        item->name = "Form";
        item->type = LNITEMTYPE_TEXT;
        item->flags = LNITEMFLAGS_SUMMARY;
        item->value = TextRecords({form});
        n.items.insert(n.items.begin(), item);
        // Its slot goes first too.
        std::string slot;
        RecordWriter(&slot).Slot();
        // The slot goes first as well, so that slots and items still pair up in order on export.
        n.markup.insert(0, slot);
      }
    }

    NoteRow existing;
    bool found = false, taken = false;
    if (!n.unid.empty()) {
      // After UpperHex a UNID must be exactly 32 uppercase hex digits.
      if (n.unid.size() != 32 || n.unid.find_first_not_of("0123456789ABCDEF") != std::string::npos)
        return Error("invalid universal ID '" + n.unid + "'");
      STATUS st = store_.FindUnid(n.unid, &existing);
      // taken means some row with this UNID exists, live or a deletion stub; found means that row
      // is live.
      if (st == NOERROR) {
        taken = true;
        found = !existing.deleted;
      } else if (st != ERR_NOTE_NOT_FOUND) {
        return Error(std::string("cannot read the database: ") + StatusText(st));
      }
    }
    bool replaceOrUpdate = option == DXLIMPORTOPTION_REPLACE_ELSE_IGNORE || option == DXLIMPORTOPTION_REPLACE_ELSE_CREATE ||
                           option == DXLIMPORTOPTION_UPDATE_ELSE_IGNORE || option == DXLIMPORTOPTION_UPDATE_ELSE_CREATE;
    // A design note not found by UNID may be found by element and name, without the alias, when
    // replacing or updating.
    if (!found && cls != NOTE_CLASS_DOCUMENT && !name.empty() && replaceOrUpdate) {
      NOTEID id = 0;
      if (store_.FindDesign(n.element, AttrOf(n.attrs, "name"), NOTE_CLASS_ALL, &id) == NOERROR && id != 0 &&
          store_.LoadNote(id, &existing, nullptr) == NOERROR)
        found = true;
    }
    if (found && settings_.replicaRequired && replaceOrUpdate && !dxlReplica_.empty() && dxlReplica_ != dbReplica_)
      found = false;  // another database's note never replaces one of this database

    enum { kSkip, kCreate, kReplace, kUpdate } action = kSkip;
    // For example, UPDATE_ELSE_IGNORE with no match skips the note, and REPLACE_ELSE_CREATE with a
    // match replaces it.
    switch (option) {
      case DXLIMPORTOPTION_CREATE: action = kCreate; break;
      case DXLIMPORTOPTION_IGNORE_ELSE_CREATE: action = found ? kSkip : kCreate; break;
      case DXLIMPORTOPTION_REPLACE_ELSE_IGNORE: action = found ? kReplace : kSkip; break;
      case DXLIMPORTOPTION_REPLACE_ELSE_CREATE: action = found ? kReplace : kCreate; break;
      case DXLIMPORTOPTION_UPDATE_ELSE_IGNORE: action = found ? kUpdate : kSkip; break;
      case DXLIMPORTOPTION_UPDATE_ELSE_CREATE: action = found ? kUpdate : kCreate; break;
      default: return Error("invalid import option " + std::to_string(option));
    }
    if (action == kSkip) return;

    NoteRow row;
    ItemList items;
    if (action == kCreate) {
      // A create reuses a deletion stub of the UNID and keeps a free UNID; otherwise the row
      // starts without the DXL's UNID.
      if (taken && existing.deleted && !found) {
        row = existing;  // a deletion stub of that ID comes back to life
      } else if (!taken) {
        row.unid = n.unid;
      }
      if (!n.created.empty()) row.created = n.created;
      items = std::move(n.items);
    } else {
      row = existing;
      if (action == kReplace) {
        items = std::move(n.items);
      } else {
        // An update merges the stored items with the imported ones.
        ItemList old;
        NoteRow dummy;
        STATUS st = store_.LoadNote(existing.noteID, &dummy, &old);
        if (st != NOERROR) return Error(std::string("cannot read the note: ") + StatusText(st));
        items = MergeItems(old, n.items);
      }
    }
    row.noteClass = cls;
    row.element = n.element;
    row.name = name;
    std::string attrRecords;
    RecordWriter(&attrRecords).Begin(n.element, kept);
    // An update keeps the stored attributes when none are imported, and keeps the stored markup
    // when the DXL brought only items.
    if (action != kUpdate || !kept.empty()) row.attributes = attrRecords;
    if (action != kUpdate || n.hasMarkup) row.markup = std::move(n.markup);
    STATUS st = store_.SaveNote(&row, items);
    if (st != NOERROR) return Error(std::string("cannot save the note: ") + StatusText(st));
    // Each note ID is listed once, in first-seen order, even when several DXL notes land on the
    // same note.
    if (result_->imported.insert(row.noteID).second) result_->order.push_back(row.noteID);
  }

  // Imported items take the place of the stored items of their names; the
  // other stored items stay where they are; new names follow at the end.
  static ItemList MergeItems(const ItemList& stored, ItemList& imported) {
    ItemList out;
    std::vector<bool> placed(imported.size(), false);
    auto importedHas = [&](const std::string& name) {
      for (const auto& i : imported)
        if (SameItemName(i->name, name)) return true;
      return false;
    };
    // Stored A, B, C with imported C1, X, C2 (C1 and C2 both named C) gives A, B, C1, C2, X. Every
    // imported item of a name goes where the first stored item of that name stood, and further
    // stored items of that name are dropped.
    for (const auto& s : stored) {
      if (!importedHas(s->name)) {
        out.push_back(s);
        continue;
      }
      for (size_t k = 0; k < imported.size(); ++k)
        if (!placed[k] && SameItemName(imported[k]->name, s->name)) {
          out.push_back(imported[k]);
          placed[k] = true;
        }
    }
    for (size_t k = 0; k < imported.size(); ++k)
      if (!placed[k]) out.push_back(imported[k]);
    return out;
  }

  Store& store_;
  const ImportSettings& settings_;
  ImportResult* result_;
  XML_Parser parser_ = nullptr;
  uint64_t inputSize_ = 0;  // of the whole document, 0 when not known
  int depth_ = 0;
  bool sawRoot_ = false;
  std::string error_;
  unsigned long errorLine_ = 0, errorColumn_ = 0;
  std::string dbReplica_, dxlReplica_;

  std::unique_ptr<PendingNote> note_;
  std::string noteInfo_;
  std::string acl_;
  std::string dbMarkup_, dbMarkupName_;
  std::shared_ptr<ItemData> item_;
  std::unique_ptr<Capture> capture_;
  CaptureKind kind_ = CaptureKind::kNone;
  int captureDepth_ = 0;
  bool captureSelf_ = false;
};

}  // namespace

STATUS ImportDxl(Store& store, const DxlReader& reader, const ImportSettings& settings, ImportResult* result,
                 uint64_t inputSize) {
  // The result is reset so that nothing from an earlier call carries over.
  result->imported.clear();
  result->order.clear();
  result->log.clear();
  result->errorLogged = false;
  Importer importer(store, settings, result);
  return importer.Run(reader, inputSize);
}

namespace {

// State of one ParseItemFragment call; depth counts the open elements from the item element down.
struct FragmentParser {
  std::unique_ptr<Capture> capture;
  ItemData* item = nullptr;
  int depth = 0;
  bool ok = true;
  bool sawItem = false;
};

void XMLCALL FragmentStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* f = static_cast<FragmentParser*>(data);
  if (!f->ok) return;
  if (f->depth >= kMaxElementDepth) {
    f->ok = false;
    return;
  }
  if (f->depth++ == 0) {
    // The top element must be item, and there may be only one.
    if (std::strcmp(name, "item") != 0 || f->sawItem) {
      f->ok = false;
      return;
    }
    f->sawItem = true;
    Attributes a = ToAttributes(attrs);
    f->item->name = AttrOf(a, "name");
    f->item->flags = FlagsOf(a);
    f->item->value.clear();
    // rawitemdata is decoded as binary here, the same as in the importer's item values.
    f->capture = std::make_unique<Capture>(&f->item->value, true);
    return;
  }
  f->ok = f->capture->Start(name, ToAttributes(attrs));
}

void XMLCALL FragmentEnd(void* data, const XML_Char*) {
  auto* f = static_cast<FragmentParser*>(data);
  if (!f->ok) return;
  if (--f->depth == 0) {
    std::string message;
    // The item's end finishes the capture and sets the item's type the same way an import would.
    f->ok = f->capture->Finish() && FinishItem(f->item, &message);
    return;
  }
  f->ok = f->capture->End();
}

void XMLCALL FragmentChars(void* data, const XML_Char* s, int len) {
  auto* f = static_cast<FragmentParser*>(data);
  // Text before the item element has no capture yet and is ignored.
  if (f->ok && f->capture) f->ok = f->capture->Chars(std::string_view(s, static_cast<size_t>(len)));
}

}  // namespace

bool ParseItemFragment(std::string_view xml, ItemData* item) {
  // The fragment is read as UTF-8, the only encoding the exporter writes.
  XML_Parser p = XML_ParserCreate("UTF-8");
  if (!p) return false;
  FragmentParser f;
  f.item = item;
  XML_SetUserData(p, &f);
  XML_SetElementHandler(p, FragmentStart, FragmentEnd);
  XML_SetCharacterDataHandler(p, FragmentChars);
  bool parsed = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(p);
  // True only for exactly one item element, fully closed and captured without error.
  return parsed && f.ok && f.sawItem && f.depth == 0;
}

STATUS ImportDxlText(Store& store, std::string_view dxl, const ImportSettings& settings, ImportResult* result) {
  size_t pos = 0;
  // The text's size is passed as the input size so that large Base64 content can have its room
  // reserved.
  return ImportDxl(
      store,
      [&](char* buf, size_t length) {
        // Hands out the text in pieces of at most length bytes, then 0, which ends the import.
        size_t n = std::min(length, dxl.size() - pos);
        std::memcpy(buf, dxl.data() + pos, n);
        pos += n;
        return n;
      },
      settings, result, dxl.size());
}

}  // namespace pvl::notes
