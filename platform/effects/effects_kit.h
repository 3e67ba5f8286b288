// The effects kit: a contrast mask and a mirrored, faded reflection on
// interleaved 8-bit pixels (red, green, blue first; further bytes of a pixel
// are left alone), with its per-thread start-up and shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

// Flag of AddReflection: blur the reflection with a Gaussian of `blur` sigma.
inline constexpr uint32_t kReflectionBlur = 1;

// Clears the drawing objects of the calling thread (the kit is ready after).
void ClearDrawingObjects();
// Releases the calling thread's kit state.
void ShutdownEffects();
// Drawing objects made since the last clear (kept for the record: the kit
// makes one per operation).
uint32_t GetDrawingObjectCount();

// Lightens the shadows and tones down the highlights: a grey copy of the
// image is blurred with a Gaussian of `sigma`; with top = 255 - blurred grey,
// each colour byte c becomes m + c * (s - m) / 255 where m = top * c / 255
// and s = 255 - (255 - c) * (255 - top) / 255 (integer arithmetic). Mode
// and flags are accepted for callers that pass them (0). False for a bad
// argument (no pixels, fewer than 3 bytes a pixel, a row too short).
bool ContrastMaskImage(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                       size_t rowBytes, int32_t mode, double sigma, uint32_t flags);

// Writes into `target` (width x (keptRows + reflectionRows) pixels of the
// same layout) the first keptRows rows of the source and below them the
// reflection: those rows scaled to reflectionRows, upside down, blended
// toward `colour` (0x00BBGGRR) through a mask that runs from 0 at
// -rows*startFraction to 1 at rows*endFraction, shaped by the ramp type
// (1: half a sine wave, 2: a quarter sine, other: straight). False, with
// the target untouched, for a bad argument (keptRows 0 or above the source's
// height, no reflection rows, rows too short).
bool AddReflection(const uint8_t* source, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                   size_t sourceRowBytes, uint8_t* target, size_t targetRowBytes, uint32_t keptRows,
                   uint32_t reflectionRows, double startFraction, double endFraction, uint32_t colour,
                   int32_t rampType, double blur, int32_t blurSize, uint32_t flags);

namespace pvl::effects {

// The mask byte of reflection row y (0 at its top): the colour's weight.
uint8_t ReflectionMaskByte(uint32_t y, uint32_t rows, double startFraction, double endFraction,
                           int32_t rampType);

// Gaussian blur of one 8-bit channel plane in place (sigma <= 0: unchanged).
void GaussianBlurPlane(uint8_t* plane, uint32_t width, uint32_t height, double sigma);

}  // namespace pvl::effects
