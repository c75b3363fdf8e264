/*
 * Measures and draws bitmap-font text, either as a single line read straight from the source
 * string or as a block wrapped to a width. The block path copies the text into TextWorkBuffer,
 * then takes one line at a time from TextBlockPosition, finding where the line ends before any of
 * it is drawn. Font, colour and shadow live in the shared TextDrawState and carry over from line
 * to line, so a block needs PrepareTextBlock and StartDrawState first and must be finished before
 * another text begins. LoadFonts has to succeed before that, since it supplies both the glyph sets
 * and the work buffer.
 */
#include "graphics/fonts.h"

#include <algorithm>

#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "resources/string_tables.h"

GfxResource* FontImageSets[FONT_COUNT];
uint32_t TextColours[TEXT_COLOUR_COUNT] = {0xffb0b0b0, 0xffe0e0e0, 0xff707070, 0xffe0e0e0, 0xff209020, 0xfff02020};
// Pixels the shadow lies right of and below the glyph, by colour index; 0 means no shadow, as for
// colours 4 and 5.
int32_t TextShadowOffsets[TEXT_COLOUR_COUNT] = {2, 2, 1, 2, 0, 0};
TextDrawStateRecord TextDrawState;
char16_t* TextWorkBuffer;
// Index in TextWorkBuffer of the first unit of the next line.
uint32_t TextBlockPosition;

namespace {

constexpr char16_t SPACE = u' ';
constexpr char16_t HYPHEN = u'-';

const GfxResource* CurrentFont() {
  // A style can carry font indices 0 to 7 but only 0 and 1 have an image set. The rest give null,
  // which measures as 0 by 0 and draws no glyphs.
  return TextDrawState.Font < FONT_COUNT ? FontImageSets[TextDrawState.Font] : nullptr;
}

ImageSize SizeOf(const GfxResource* gfx, uint32_t frame) {
  if (!gfx) return {0, 0};
  const Result<ImageSize> size = GraphicsVectors.GetImageSize(gfx, frame);
  // A frame whose size cannot be had counts as empty, so a missing glyph does not advance the
  // line.
  return size.Ok() ? size.value : ImageSize{0, 0};
}

int32_t LineHeightOf(const GfxResource* font) { return SizeOf(font, 0).Height; }

uint32_t StyleFont(TextStyle style) { return (style >> TEXT_STYLE_FONT_SHIFT) & TEXT_STYLE_INDEX_MASK; }

// Colour indices 6 and 7 of a style have no entry; they draw as colour 0.
uint32_t StyleColourIndex(TextStyle style) {
  const uint32_t index = (style >> TEXT_STYLE_COLOUR_SHIFT) & TEXT_STYLE_INDEX_MASK;
  return index < TEXT_COLOUR_COUNT ? index : 0;
}

void StartDrawState(TextStyle style) {
  const uint32_t colour = StyleColourIndex(style);
  // The saved colour starts equal to the current one, so a restore item without an earlier save
  // returns to the style's own colour.
  TextDrawState = {StyleFont(style), TextColours[colour], TextShadowOffsets[colour], TextColours[colour],
                   TextShadowOffsets[colour]};
}

bool IsControl(char16_t unit, uint32_t code) { return IsTextControl(unit) && TextCodeOf(unit) == code; }

// The character a unit draws as: itself, or a space for code 16; 0 for none.
char16_t DrawnCharacter(char16_t unit) {
  // Callers try this before comparing control codes, so only units that give 0 reach their control
  // branches.
  if (!IsTextControl(unit)) return unit;
  return TextCodeOf(unit) == TEXT_NO_BREAK_SPACE ? SPACE : 0;
}

// Colour and font items as drawing applies them; other items change nothing.
void ApplyAppearance(const char16_t* item) {
  const uint32_t code = TextCodeOf(*item);
  if (code <= TEXT_COLOUR_LAST) {
    TextDrawState.Colour = TextColours[code];
    TextDrawState.ShadowOffset = TextShadowOffsets[code];
  } else if (code == TEXT_SAVE_COLOUR) {
    TextDrawState.SavedColour = TextDrawState.Colour;
    TextDrawState.SavedShadowOffset = TextDrawState.ShadowOffset;
  } else if (code == TEXT_RESTORE_COLOUR) {
    TextDrawState.Colour = TextDrawState.SavedColour;
    TextDrawState.ShadowOffset = TextDrawState.SavedShadowOffset;
  } else if (code == TEXT_SET_COLOUR) {
    // Only the colour changes here; the shadow keeps the offset of the last indexed or restored
    // colour.
    TextDrawState.Colour = TextItemColour(item);
  } else if (code >= TEXT_FONT_FIRST && code <= TEXT_FONT_LAST) {
    TextDrawState.Font = code - TEXT_FONT_FIRST;
  }
}

const GfxResource* ItemImageSet(const char16_t* item) {
  return static_cast<const GfxResource*>(TextItemReference(item));
}

// Draws an inline image bottom-aligned on the baseline; gives its width.
int32_t DrawInlineImage(PixelSurface* surface, ClipRect clip, const char16_t* item, int32_t baseline, int32_t x) {
  const GfxResource* set = ItemImageSet(item);
  const uint32_t frame = TextItemNumber(item);
  const ImageSize size = SizeOf(set, frame);
  // The baseline is the exclusive bottom edge: with the baseline at 50, an image 20 high starts at
  // y 30 and its last row is 49.
  if (set && size.Width > 0) GraphicsVectors.DrawImage(surface, set, frame, x, baseline - size.Height, clip);
  return size.Width;
}

int32_t DrawGlyphAt(PixelSurface* surface, ClipRect clip, char16_t character, int32_t top, int32_t x) {
  const GfxResource* font = CurrentFont();
  const ImageSize size = SizeOf(font, character);
  if (!font || size.Width <= 0) return std::max(size.Width, 0);
  const int32_t s = TextDrawState.ShadowOffset;
  // The shadow goes first because the glyph overlaps it and has to end up on top.
  if (s != 0) GraphicsVectors.DrawImageTinted(surface, font, character, TEXT_SHADOW_COLOUR, x + s, top + s, clip);
  GraphicsVectors.DrawImageTinted(surface, font, character, TextDrawState.Colour, x, top, clip);
  return size.Width;
}

// The end of one line of the work buffer: where the next line starts, and
// the line's height.
struct LineBreak {
  // The unit just before this index is the one that ended the line: the end mark, a line break, a
  // space or a soft hyphen. EndsText and DrawNextLine rely on that.
  uint32_t next;
  int32_t height;
};

// Finds where the line from TextBlockPosition ends. Font changes are followed
// for the widths and undone at the end, so the caller decides which of them
// the line keeps.
LineBreak FindLineBreak(int32_t widthLimit) {
  const uint32_t savedFont = TextDrawState.Font;
  const char16_t* text = TextWorkBuffer;
  // Starting from the current font gives an empty line a height too.
  int32_t height = LineHeightOf(CurrentFont());
  int32_t width = 0;
  uint32_t breakPoint = 0;  // 0: none yet (a break point always lies after a unit)
  uint32_t position = TextBlockPosition;
  for (;;) {
    const char16_t unit = text[position];
    if (unit == 0 || IsControl(unit, TEXT_LINE_BREAK)) {
      // If the last word fits, the line ends here. Otherwise it falls back to the earlier break
      // point, and the rest is taken as a later line. A word with no break point before it stays
      // whole and runs past the limit.
      if (width <= widthLimit) breakPoint = position + 1;
      if (breakPoint == 0) breakPoint = position + 1;
      break;
    }
    if (unit == SPACE) {
      // The width so far ends with the word before this space. With a limit of 100, words 60 wide
      // and spaces 10 wide, the first space is met at 60 and becomes the break point. The second
      // space is met at 130, so the line ends after the first.
      if (width > widthLimit) {
        if (breakPoint == 0) breakPoint = position + 1;
        break;
      }
      // Added after the test, so the space that ends a line may itself lie beyond the limit.
      width += SizeOf(CurrentFont(), SPACE).Width;
      breakPoint = position + 1;
    } else if (const char16_t c = DrawnCharacter(unit)) {
      width += SizeOf(CurrentFont(), c).Width;
      height = std::max(height, LineHeightOf(CurrentFont()));
    } else if (IsControl(unit, TEXT_IMAGE)) {
      const ImageSize size = SizeOf(ItemImageSet(text + position), TextItemNumber(text + position));
      width += size.Width;
      height = std::max(height, size.Height);
    } else if (IsControl(unit, TEXT_SOFT_HYPHEN)) {
      // A break here makes the hyphen visible, so its width has to fit as well. Without a break it
      // takes no room, and the width stays as it was.
      if (width + SizeOf(CurrentFont(), HYPHEN).Width <= widthLimit) breakPoint = position + 1;
    } else if (TextCodeOf(unit) >= TEXT_FONT_FIRST && TextCodeOf(unit) <= TEXT_FONT_LAST) {
      TextDrawState.Font = TextCodeOf(unit) - TEXT_FONT_FIRST;
    }
    // Steps over the whole item, so that the units of an image reference or colour value are not
    // read as characters.
    position += TextItemUnits(unit);
  }
  TextDrawState.Font = savedFont;
  return {breakPoint, height};
}

bool EndsText(uint32_t next) { return TextWorkBuffer[next - 1] == 0; }

}  // namespace

Status LoadFonts() {
  for (uint32_t i = 0; i < FONT_COUNT; ++i) {
    const Result<GfxResource*> font = GraphicsVectors.LoadGfxFile(FONT_FILE_NAMES[i]);
    // The first failure is handed on at once, before the work buffer is allocated; the block
    // functions then find it null and report no lines to draw.
    if (font.Failed()) return font;
    FontImageSets[i] = font.value;
  }
  const Result<void*> buffer = KernelVectors.MemoryVectors.Allocate(TEXT_WORK_UNITS * sizeof(char16_t));
  if (buffer.Failed()) return buffer;
  TextWorkBuffer = static_cast<char16_t*>(buffer.value);
  // An empty text, so that a line taken before the first PrepareTextBlock ends immediately.
  TextWorkBuffer[0] = 0;
  TextBlockPosition = 0;
  return Success();
}

void InitFonts() { FatalErrorVector(LoadFonts()); }

TextSize GetGlyphSize(char16_t character) {
  const GfxResource* font = CurrentFont();
  return {SizeOf(font, character).Width, LineHeightOf(font)};
}

TextSize GetGlyphSizeForStyle(TextStyle style, char16_t character) {
  const uint32_t font = StyleFont(style);
  // Looks the font up directly and leaves TextDrawState alone, so it can be called in the middle
  // of a block.
  const GfxResource* set = font < FONT_COUNT ? FontImageSets[font] : nullptr;
  return {SizeOf(set, character).Width, LineHeightOf(set)};
}

TextSize MeasureText(TextStyle style, const char16_t* text) {
  // Overwrites the shared font, and font items in the text change it further. Whoever draws
  // afterwards has to set the state up again, as DrawTextAligned does.
  TextDrawState.Font = StyleFont(style);
  TextSize size{0, 0};
  FormattedTextReader reader(text);
  while (const char16_t* item = reader.Next()) {
    const char16_t unit = *item;
    if (IsControl(unit, TEXT_LINE_BREAK)) break;
    if (const char16_t c = DrawnCharacter(unit)) {
      size.Width += SizeOf(CurrentFont(), c).Width;
      // The height starts at 0 and grows only with characters and images, so a text without either
      // measures 0 high, unlike an empty line of a block.
      size.Height = std::max(size.Height, LineHeightOf(CurrentFont()));
    } else if (IsControl(unit, TEXT_IMAGE)) {
      const ImageSize image = SizeOf(ItemImageSet(item), TextItemNumber(item));
      size.Width += image.Width;
      size.Height = std::max(size.Height, image.Height);
    } else if (TextCodeOf(unit) >= TEXT_FONT_FIRST && TextCodeOf(unit) <= TEXT_FONT_LAST) {
      TextDrawState.Font = TextCodeOf(unit) - TEXT_FONT_FIRST;
    }
  }
  return size;
}

void DrawTextAligned(PixelSurface* surface, ClipRect clip, TextStyle style, const char16_t* text, TextPoint at) {
  const TextSize size = MeasureText(style, text);
  // The tallest font or image of the line sets the baseline, and smaller items stand on it: with a
  // top of 10 and a height of 20, a glyph 12 high starts at y 18.
  const int32_t baseline = at.Y + size.Height;
  int32_t x = at.X;
  if (style & TEXT_STYLE_RIGHT)
    x -= size.Width;
  else if (style & TEXT_STYLE_CENTRE)
    x -= size.Width >> 1;
  // Has to follow MeasureText, which leaves behind the font of the last font item it met.
  StartDrawState(style);
  FormattedTextReader reader(text);
  while (const char16_t* item = reader.Next()) {
    const char16_t unit = *item;
    if (IsControl(unit, TEXT_LINE_BREAK)) break;
    if (const char16_t c = DrawnCharacter(unit))
      x += DrawTextRun(surface, clip, c, baseline, x);
    else if (IsControl(unit, TEXT_IMAGE))
      x += DrawInlineImage(surface, clip, item, baseline, x);
    else
      ApplyAppearance(item);
  }
}

void PrepareTextBlock(const char16_t* text) {
  TextBlockPosition = 0;
  if (!TextWorkBuffer) return;
  uint32_t used = 0;
  FormattedTextReader reader(text);
  while (const char16_t* item = reader.Next()) {
    const char16_t unit = *item;
    const uint32_t code = TextCodeOf(unit);
    // These control items are left out of the copy, so the line functions never meet them.
    if (IsTextControl(unit) && (code == 7 || (code >= 19 && code <= TEXT_STATE_LAST) || code > TEXT_IMAGE)) continue;
    // Items are copied whole or not at all, because the line functions step by item length. With
    // 8190 units used, one unit is left beside the end mark, so an item of two units ends the
    // copy.
    const uint32_t units = TextItemUnits(unit);
    // The beginning of an over-long text is kept, up to the last item that fits.
    if (units > TEXT_WORK_UNITS - 1 - used) break;
    for (uint32_t i = 0; i < units; ++i) TextWorkBuffer[used++] = item[i];
  }
  TextWorkBuffer[used] = 0;
}

TextLine MeasureNextLine(int32_t widthLimit) {
  // Reporting the last line ends the loops of the block functions when there is no buffer.
  if (!TextWorkBuffer) return {0, true};
  const LineBreak line = FindLineBreak(widthLimit);
  // The line keeps the font changes before its end, as drawing it would.
  for (uint32_t p = TextBlockPosition; p < line.next && TextWorkBuffer[p]; p += TextItemUnits(TextWorkBuffer[p]))
    if (TextCodeOf(TextWorkBuffer[p]) >= TEXT_FONT_FIRST && TextCodeOf(TextWorkBuffer[p]) <= TEXT_FONT_LAST &&
        IsTextControl(TextWorkBuffer[p]))
      TextDrawState.Font = TextCodeOf(TextWorkBuffer[p]) - TEXT_FONT_FIRST;
  // After the last line this lies past the end mark, so PrepareTextBlock has to run before another
  // line is taken.
  TextBlockPosition = line.next;
  return {line.height, EndsText(line.next)};
}

TextLine DrawNextLine(PixelSurface* surface, ClipRect clip, int32_t widthLimit, TextPoint at) {
  if (!TextWorkBuffer) return {0, true};
  const LineBreak line = FindLineBreak(widthLimit);
  const int32_t baseline = at.Y + line.height;
  int32_t x = at.X;
  // FindLineBreak has put the font back, so this walk starts with the font the line starts with
  // and applies each change where it occurs.
  for (uint32_t p = TextBlockPosition; p < line.next; p += TextItemUnits(TextWorkBuffer[p])) {
    const char16_t* item = TextWorkBuffer + p;
    const char16_t unit = *item;
    const bool atBreak = p + 1 == line.next;
    if (unit == 0 || IsControl(unit, TEXT_LINE_BREAK)) break;
    // A space that ends the line is neither drawn nor advanced over.
    if (unit == SPACE && atBreak) break;
    if (IsControl(unit, TEXT_SOFT_HYPHEN)) {
      // A soft hyphen shows only where the line was broken at it; elsewhere it draws nothing.
      if (atBreak) x += DrawTextRunShadow(surface, clip, HYPHEN, line.height, baseline, x);
      continue;
    }
    if (const char16_t c = DrawnCharacter(unit))
      x += DrawTextRunShadow(surface, clip, c, line.height, baseline, x);
    else if (IsControl(unit, TEXT_IMAGE))
      x += DrawInlineImage(surface, clip, item, baseline, x);
    else
      ApplyAppearance(item);
  }
  TextBlockPosition = line.next;
  return {line.height, EndsText(line.next)};
}

TextSize MeasureTextBlock(TextStyle style, const char16_t* text, int32_t widthLimit) {
  PrepareTextBlock(text);
  StartDrawState(style);
  int32_t height = 0;
  // Each line takes at least one unit, so the loop reaches the end mark even when the limit is
  // zero or negative.
  for (;;) {
    const TextLine line = MeasureNextLine(widthLimit);
    height += line.Height;
    if (line.Last) break;
  }
  return {widthLimit, height};
}

void DrawTextBlock(PixelSurface* surface, ClipRect clip, TextStyle style, const char16_t* text, int32_t widthLimit,
                   TextPoint at) {
  PrepareTextBlock(text);
  StartDrawState(style);
  int32_t y = at.Y;
  for (;;) {
    const TextLine line = DrawNextLine(surface, clip, widthLimit, {at.X, y});
    y += line.Height;
    if (line.Last) break;
  }
}

int32_t DrawTextRun(PixelSurface* surface, ClipRect clip, char16_t character, int32_t baseline, int32_t x) {
  // The glyph's own height, not the line height of its font, so that its bottom row rests on the
  // baseline.
  const int32_t height = SizeOf(CurrentFont(), character).Height;
  return DrawGlyphAt(surface, clip, character, baseline - height, x);
}

int32_t DrawTextRunShadow(PixelSurface* surface, ClipRect clip, char16_t character, int32_t lineHeight,
                          int32_t baseline, int32_t x) {
  const int32_t height = SizeOf(CurrentFont(), character).Height;
  // The line's top is baseline - lineHeight, and half the spare height goes above the glyph. For
  // baseline 50, line height 20 and glyph height 12 the top is 30 + 4 = 34.
  return DrawGlyphAt(surface, clip, character, baseline - lineHeight + ((lineHeight - height) >> 1), x);
}
