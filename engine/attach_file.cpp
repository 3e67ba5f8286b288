#include "engine/attach_file.h"

#include "engine/import_engine.h"
#include "platform/notes/ln_classes.h"

void AttachFile(CImportEngine* engine, LNNote& note, const std::string& fieldName, const std::string& filePath) {
  CImportEngine::Log(engine, 5, "Prepare to attach file '%s' to field '%s' ...", filePath.c_str(), fieldName.c_str());
  try {
    LNRichText richText;
    LNSTATUS status = note.CreateItem(fieldName, &richText, LNITEMFLAGS_SUMMARY, LNITEMOPTION_DELETE_APPEND);
    LNRTCursor cursor;
    if (status == 0) status = richText.GetCursor(&cursor);
    if (status == 0) status = richText.CreateAttachment(filePath, &cursor, filePath, false);
    if (status != 0) throw status;
    CImportEngine::Log(engine, 5, "Successfully attached file '%s' (%ld)", filePath.c_str(), static_cast<long>(status));
  } catch (LNSTATUS status) {
    char text[512];
    LNGetErrorMessageText(status, text, sizeof text, 0);
    CImportEngine::Log(engine, 5, "Error %ld occured attaching file '%s'. Error message is: %s",
                       static_cast<long>(status), filePath.c_str(), text);
  }
}
