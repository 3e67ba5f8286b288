// The text forms of replica and universal note IDs: eight upper-case
// hexadecimal digits per 32-bit word, high word first.
#pragma once

#include <cstdint>
#include <string>

#include "platform/notes/notes_types.h"

namespace pvl::notes {

// One word as "%08X".
std::string WordText(uint32_t word);

// "%08X%08X" of Innards[1], Innards[0].
std::string ReplicaText(const TIMEDATE& id);
// 16 hexadecimal digits (either case), optionally with a ':' after the
// eighth; false otherwise.
bool ParseReplica(const std::string& text, TIMEDATE* id);

// "%08X%08X%08X%08X" of File.Innards[1], File.Innards[0], Note.Innards[1],
// Note.Innards[0].
std::string UnidText(const UNIVERSALNOTEID& unid);
// 32 hexadecimal digits (either case); false otherwise.
bool ParseUnid(const std::string& text, UNIVERSALNOTEID* unid);

}  // namespace pvl::notes
