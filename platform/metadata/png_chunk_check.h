// The chunk list of a PNG file, looked at before exiv2 reads it. exiv2
// inflates every colour profile (iCCP) and every compressed text (zTXt,
// compressed iTXt) of a file, each time it reads the file, restarting the
// inflation with a doubled buffer as it goes: a few kilobytes of zeros that
// inflate to many megabytes, repeated in many chunks, cost it minutes. And
// it refuses the whole file for one text that inflates past its buffer's
// cap or does not inflate whole, or whose keyword has no zero to end it,
// whatever the text is.
#pragma once

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/imaging/png_texts.h"

namespace pvl::metadata {

// What the compressed chunks of one file may inflate to, together.
inline constexpr uint64_t kMaxInflatedChunkBytes = pvl::imaging::kMaxPngTextBytes;

// The file's bytes without the chunks exiv2 must not inflate: every colour
// profile but the first, and any after the palette or the image data (the
// format allows one, before both), and every compressed chunk that would
// take what the file's compressed chunks inflate to past
// kMaxInflatedChunkBytes, and every one weighed after it. The texts exiv2
// reads metadata from are weighed first, then the profile, then the other
// texts, each kind in file order. Also without every chunk but those
// metadata texts that exiv2 would refuse: a text that does not inflate
// whole or inflates past what exiv2 inflates a text to, and a profile or
// text whose layout breaks off (a plain text, tEXt, when it holds no zero
// byte to end its keyword, an empty one too). What exiv2 writes gets them
// back as stored.
// nullopt when the file needs no cut (also when it is no PNG; a chunk list
// that breaks off is weighed up to the break, and exiv2 judges the rest).
// Throws what the io throws.
std::optional<std::string> PngWithoutCostlyChunks(Exiv2::BasicIo& io);

}  // namespace pvl::metadata
