// The two bitmap fonts and the measuring, line breaking and drawing of
// FormattedText with colours, shadows, font changes and inline images. Every
// glyph and image goes through GraphicsVectors into the caller's surface.
#pragma once

#include <cstdint>

#include "graphics/graphics_vectors.h"
#include "platform/result.h"

constexpr uint32_t FONT_COUNT = 2;
inline constexpr const char16_t* FONT_FILE_NAMES[FONT_COUNT] = {u"engine\\font.gfx", u"engine\\fontk.gfx"};
// Glyph c is frame c; the height of frame 0 is the font's line height.
extern GfxResource* FontImageSets[FONT_COUNT];

// TextStyle: bit 0 right-aligned, bit 1 centred (bit 0 wins), bits 16-18 the
// colour index, bits 24-26 the font index.
using TextStyle = uint32_t;
constexpr TextStyle TEXT_STYLE_RIGHT = 0x1;
constexpr TextStyle TEXT_STYLE_CENTRE = 0x2;
constexpr uint32_t TEXT_STYLE_COLOUR_SHIFT = 16;
constexpr uint32_t TEXT_STYLE_FONT_SHIFT = 24;
constexpr uint32_t TEXT_STYLE_INDEX_MASK = 0x7;
constexpr TextStyle MakeTextStyle(uint32_t font, uint32_t colour, TextStyle alignment = 0) {
  return (font << TEXT_STYLE_FONT_SHIFT) | (colour << TEXT_STYLE_COLOUR_SHIFT) | alignment;
}

constexpr uint32_t TEXT_COLOUR_COUNT = 6;
extern uint32_t TextColours[TEXT_COLOUR_COUNT];
extern int32_t TextShadowOffsets[TEXT_COLOUR_COUNT];
constexpr uint32_t TEXT_SHADOW_COLOUR = 0x7f000000;

struct TextDrawStateRecord {
  uint32_t Font;
  uint32_t Colour;
  int32_t ShadowOffset;
  uint32_t SavedColour;
  int32_t SavedShadowOffset;
};
extern TextDrawStateRecord TextDrawState;

constexpr uint32_t TEXT_WORK_UNITS = 8192;  // 16 KB; at most 8191 units and the end mark
extern char16_t* TextWorkBuffer;
extern uint32_t TextBlockPosition;

struct TextSize {
  int32_t Width;
  int32_t Height;
};
// Where a line goes: its left edge (or right edge or centre by the style) and top.
struct TextPoint {
  int32_t X;
  int32_t Y;
};
struct TextLine {
  int32_t Height;
  bool Last;  // the line ended at the end of the text
};

// Loads both fonts and allocates the TextWorkBuffer; InitFonts hands a failure
// to FatalErrorVector.
Status LoadFonts();
void InitFonts();

TextSize GetGlyphSize(char16_t character);
TextSize GetGlyphSizeForStyle(TextStyle style, char16_t character);
TextSize MeasureText(TextStyle style, const char16_t* text);
void DrawTextAligned(PixelSurface* surface, ClipRect clip, TextStyle style, const char16_t* text, TextPoint at);
// The width is the limit unchanged, the height that of all broken lines.
TextSize MeasureTextBlock(TextStyle style, const char16_t* text, int32_t widthLimit);
void DrawTextBlock(PixelSurface* surface, ClipRect clip, TextStyle style, const char16_t* text, int32_t widthLimit,
                   TextPoint at);

void PrepareTextBlock(const char16_t* text);
TextLine MeasureNextLine(int32_t widthLimit);
TextLine DrawNextLine(PixelSurface* surface, ClipRect clip, int32_t widthLimit, TextPoint at);
// One glyph with its shadow: bottom-aligned on the baseline, or centred in a
// line of the given height that ends at the baseline. Both give the width.
int32_t DrawTextRun(PixelSurface* surface, ClipRect clip, char16_t character, int32_t baseline, int32_t x);
int32_t DrawTextRunShadow(PixelSurface* surface, ClipRect clip, char16_t character, int32_t lineHeight,
                          int32_t baseline, int32_t x);
