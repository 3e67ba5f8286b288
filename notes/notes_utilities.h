// Free functions over the LN classes that the rest of the system uses to reach
// Notes data: opening a database by path or replica ID, universal-ID and
// replica-ID texts, items and profile fields as text or numbers, formulas,
// setting a field through a formula, and the Notes data directory.
//
// They run inside an open session on the caller's thread. Those that catch
// Notes errors fetch the error text and drop it: the documented result tells
// the caller what happened.
#pragma once

#include <cstdint>
#include <string>

#include "platform/notes/ln_classes.h"

// Item types, flags and the item option used when these functions create items.
constexpr uint16_t kItemTypeTextList = 1281;
constexpr uint16_t kItemTypeNumberRange = 769;
constexpr uint16_t kItemTypeTimeRange = 1025;
constexpr uint16_t kItemTypeRichText = 1;
constexpr uint32_t kItemFlagsPlain = 8;
constexpr uint32_t kItemFlagsReaders = 1096;
constexpr uint32_t kItemFlagsAuthors = 104;
constexpr uint32_t kItemOptionCreate = 131072;

// 0 when the database was found and opened, 1 otherwise (with throwing on, a
// failure throws its status instead). A path without a "." is a replica ID.
int OpenNotesDatabase(LNNotesSession& session, LNDatabase& database, const std::string& server,
                      const std::string& pathOrReplica);

// "%08X%08X" (an optional ":" between the halves) to a replica ID; a text
// shorter than 16 characters gives 0.
void ParseReplicaId(const std::string& text, TIMEDATE& replicaId);
// 32 hexadecimal digits to a universal ID; a shorter text leaves it unchanged.
void ParseUnidText(const std::string& text, UNIVERSALNOTEID& unid);
std::string FormatUnid(const UNIVERSALNOTEID& unid);
std::string FormatIsoDateTime(const LNDatetime& dateTime);

// The item's value as text (values joined with ";"); empty when it is
// missing or of another type. Returns the text's length.
int GetItemText(const LNNote& note, std::string& result, const std::string& itemName);
int GetItemTextOfNote(const LNNote& note, const std::string& itemName, std::string& result);
// The item's text read as a number; 0 when missing or no number.
double GetItemNumber(const LNNote& note, const std::string& itemName, double& result);
// Create the item, replacing one of that name; the note is not saved.
void SetItemText(LNNote& note, const std::string& itemName, const std::string& text);
void SetItemNumber(LNNote& note, const std::string& itemName, double number);

int GetProfileFieldText(LNProfileDocument& profile, std::string& result, const std::string& fieldName);
// The first number truncated; -1 on a Notes error.
int GetProfileFieldNumber(LNProfileDocument& profile, const std::string& fieldName);
void SetProfileFieldText(LNProfileDocument& profile, const std::string& text, const std::string& fieldName);
void SetProfileFieldNumber(LNProfileDocument& profile, double number, const std::string& fieldName);

// Evaluates the formula into result; the number of values (1 on an error).
int EvaluateFormula(const std::string& formula, LNItem& result, const LNNote& note);
int EvaluateFormulaWithoutNote(const std::string& formula, LNItem& result);

// Sets the field through a formula (type names TEXT, NUMBER, DATETIME,
// READERS, AUTHORS; an empty value means @Now). 1 when the field changed and
// the note was saved, else 0. An evaluation error is thrown as its status.
int SetFieldsByFormula(LNNote& note, const std::string& fieldName, const std::string& typeName,
                       const std::string& value);
// "name<d>type<d>value0<d>value1..." : sets the field to the value at index.
int SetFieldFromList(LNNote& note, const std::string& listText, const std::string& delimiter, int index);

// The Notes program ("Path") or data ("DataPath") folder from the registry;
// 1 on success, 0 otherwise.
int GetNotesDirectory(std::string& result, int dataFlag);

// The last "/" piece, trimmed of blanks; the whole text when there is none.
std::string GetLastSlashPart(const std::string& text);

// The text through the Notes text translation, 0xFD bytes removed.
std::string TranslateNotesText(const std::string& text);

// Stray bytes 0xA5 and 0xA2 (not part of a UTF-8 sequence) become 0xD8 and 0xF8.
std::string ToPlatformText(const std::string& text);
