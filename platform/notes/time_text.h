// Points in time of the store: hundredths of a second since 1970-01-01 UTC
// ("ticks"), their TIMEDATE form and their DXL text form.
#pragma once

#include <cstdint>
#include <string>

#include "platform/notes/notes_types.h"

namespace pvl::notes {

int64_t NowTicks();
TIMEDATE TicksToTimedate(int64_t ticks);
int64_t TimedateToTicks(const TIMEDATE& td);
// yyyymmddThhmmss,hh with the local zone offset (+hh or +hhmm).
std::string TicksToDxl(int64_t ticks);
// Parses a DXL date-time that has a date; false otherwise.
bool DxlToTicks(const std::string& text, int64_t* ticks);
// Local zone offset in minutes at a point in time.
int LocalZoneMinutes(int64_t ticks);

}  // namespace pvl::notes
