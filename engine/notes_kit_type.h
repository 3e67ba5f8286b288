// The kit type of the Notes installation: "KitType" in section "Notes" of
// NOTES.INI, 1 (the client) when the file or the key is missing.
#pragma once

int GetNotesKitType();
