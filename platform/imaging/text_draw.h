// Text drawing with FreeType glyphs and fonts found through fontconfig.
//
// A font is asked for by face name ("Arial", "DejaVu Sans", ...); fontconfig
// picks the installed font that serves the name best, so a name that is not
// installed still gives a font. Sizes are cell heights in pixels (ascender
// plus descender), text is UTF-8 (a byte that is not part of a valid
// sequence stands for the Latin-1 character of its value), and "\n" starts a
// new line. Text transparency is a setting of the calling thread.
#pragma once

#include <cstdint>

#include "platform/imaging/kit_types.h"
#include "platform/imaging/pixel_view.h"

// Width and height in pixels of a text set in a font of the face name and
// cell height `size`. False (last error 18) when no font can be had, 5 for
// missing arguments.
bool IS40_GetTextLineSize(const char* text, const char* font_name, int32_t size, uint32_t* width,
                          uint32_t* height);

// Opacity of the text that later drawing calls of this thread lay down:
// 1.0 opaque (the default), 0.0 invisible; values outside are clamped.
void IS40_SetTextTransparency(double opacity);
double IS40_GetTextTransparency();

namespace pvl::imaging {

// What a text is drawn in: for 24 and 32-bit images a colour (0x00BBGGRR,
// glyph edges blended), for 8-bit images a palette index and for 1-bit
// images a bit value (pixels at least half covered are set).
struct TextInk {
  uint32_t colour = 0;
  uint8_t index = 0;
};

// Draws text with its top-left corner at (x, y), clipped to the rectangle
// `clip` (right and bottom outside) and the image.
int DrawTextLine(PixelView image, const char* text, const char* font_name, int32_t size, int32_t x, int32_t y,
                 const Rect& clip, TextInk ink);

}  // namespace pvl::imaging
