// Rich text: an ordered sequence of records (ods_records.h). LNRichText
// appends text, records and attachments; LNRTCursor marks a place in it.
#pragma once

#include <string>
#include <vector>

#include "platform/notes/ln_item.h"
#include "platform/notes/ods_records.h"

class LNRichText;

// Bytes of records, written in order, to be appended to rich text.
class LNCompositeData {
 public:
  LNCompositeData() = default;
  // Appends the record of the ODS type from its in-memory struct; ERR_ODS_TYPE
  // for a type the store does not know.
  LNSTATUS WriteODS(uint16_t type, const void* record);
  // Appends bytes as they are (variable data after a record).
  LNSTATUS Write(const void* bytes, LNINT length);
  const std::string& GetData() const { return bytes_; }
  void Clear() { bytes_.clear(); }

 private:
  std::string bytes_;
};

// A place in a rich-text item: before the record at a byte offset.
class LNRTCursor {
 public:
  LNRTCursor() = default;
  LNINT GetOffset() const { return offset_; }
  bool IsNull() const { return !item_; }

 private:
  friend class LNRichText;
  std::shared_ptr<pvl::notes::ItemData> item_;
  LNINT offset_ = 0;
};

class LNRTAttachment {
 public:
  LNString GetAttachmentName() const { return name_; }
  bool IsNull() const { return name_.IsNull(); }

 private:
  friend class LNRichText;
  LNString name_;
};

class LNRichText : public LNItem {
 public:
  LNRichText();
  LNRichText(const LNItem& item);  // NOLINT: shares a rich-text item
  LNRichText& operator=(const LNItem& item);

  // Appends text as paragraphs (a line feed starts a new one); empty text adds nothing.
  LNSTATUS Append(const LNString& text);
  // Appends records as they are.
  LNSTATUS Append(const LNCompositeData& records);
  LNSTATUS Insert(const LNCompositeData& records, LNRTCursor* cursor);
  // Plain text: the paragraphs' text, joined with line feeds.
  LNSTATUS GetText(LNString* text) const;
  LNSTATUS GetCursor(LNRTCursor* cursor);     // at the start
  LNSTATUS GetEndCursor(LNRTCursor* cursor);  // after the last record
  // Attaches a file to the note that holds this item (a $FILE item with the
  // file's bytes) and puts a reference to it at the cursor. The stored name is
  // the last part of attachmentName (or of the path when it is empty), so that
  // it names a file, never a folder. hide: no reference in the text.
  LNSTATUS CreateAttachment(const LNString& path, LNRTCursor* cursor, const LNString& attachmentName,
                            bool hide, LNRTAttachment* attachment = nullptr);
  // The names of the attachments the text refers to, in their order.
  std::vector<LNString> GetAttachmentNames() const;
  // The stored records.
  std::string GetRecords() const;
};
