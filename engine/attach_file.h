// Attaching a file to a new rich-text item of a note.
#pragma once

#include <string>

class CImportEngine;
class LNNote;

// Creates the rich-text item `fieldName` on the note (replacing one of that
// name) and attaches the file at its start; false, with the Notes failure
// logged, when the file is not attached.
bool AttachFile(CImportEngine* engine, LNNote& note, const std::string& fieldName, const std::string& filePath);

// Deletes the files attached to the note that only the item `fieldName`
// refers to: they go with the field's content. Files another item shows
// stay.
void DeleteAttachmentsOnlyOf(LNNote& note, const std::string& fieldName);
