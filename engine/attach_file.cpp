#include "engine/attach_file.h"

#include <fstream>
#include <set>
#include <vector>

#include "common/text_helpers.h"
#include "engine/import_engine.h"
#include "notes/throw_switch.h"
#include "platform/notes/ln_classes.h"

namespace {

// The attachments the field's content refers to, and no other rich-text
// item of the note: they belong to the field and go when it is replaced.
std::vector<LNString> AttachmentsOnlyOf(const LNNote& note, const std::string& fieldName) {
  std::set<std::string> elsewhere;
  std::vector<LNString> own;
  for (LNINT i = 0; i < note.GetItemCount(); ++i) {
    LNItem item;
    note.GetItem(i, &item);
    if (item.GetType() != LNITEMTYPE_RICHTEXT) continue;
    const bool ofField = pvl::ToUpperAscii(item.GetName().str()) == pvl::ToUpperAscii(fieldName);
    for (const LNString& name : LNRichText(item).GetAttachmentNames()) {
      if (ofField)
        own.push_back(name);
      else
        elsewhere.insert(name.str());
    }
  }
  std::erase_if(own, [&](const LNString& name) { return elsewhere.count(name.str()) != 0; });
  return own;
}

}  // namespace

void DeleteAttachmentsOnlyOf(LNNote& note, const std::string& fieldName) {
  pvl::notes::ThrowSwitch quiet(false);
  for (const LNString& name : AttachmentsOnlyOf(note, fieldName)) note.DeleteAttachment(name);
}

bool AttachFile(CImportEngine* engine, LNNote& note, const std::string& fieldName, const std::string& filePath) {
  CImportEngine::Log(engine, kLogDetail, "Prepare to attach file '%s' to field '%s' ...",
                     filePath.c_str(), fieldName.c_str());
  try {
    // A file that cannot be read leaves the field as it was.
    if (!std::ifstream(filePath, std::ios::binary)) throw static_cast<LNSTATUS>(ERR_FILE_READ);
    // The field is replaced, and so are the files its old content had
    // attached: each attach leaves one file behind, not one more each time.
    const std::vector<LNString> replaced = AttachmentsOnlyOf(note, fieldName);
    LNRichText richText;
    LNSTATUS status = note.CreateItem(fieldName, &richText, LNITEMFLAGS_SUMMARY, LNITEMOPTION_DELETE_APPEND);
    if (status == 0) {
      pvl::notes::ThrowSwitch quiet(false);
      for (const LNString& name : replaced) note.DeleteAttachment(name);
    }
    LNRTCursor cursor;
    if (status == 0) status = richText.GetCursor(&cursor);
    if (status == 0) status = richText.CreateAttachment(filePath, &cursor, filePath, false);
    if (status != 0) throw status;
    CImportEngine::Log(engine, kLogDetail, "Successfully attached file '%s' (%ld)",
                       filePath.c_str(), static_cast<long>(status));
    return true;
  } catch (LNSTATUS status) {
    char text[512];
    LNGetErrorMessageText(status, text, sizeof text, 0);
    CImportEngine::Log(engine, kLogDetail, "Error %ld occured attaching file '%s'. Error message is: %s",
                       static_cast<long>(status), filePath.c_str(), text);
    return false;
  }
}
