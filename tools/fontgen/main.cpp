// fontgen: rasterises a TrueType font into a bitmap font 'gfx' whose frame c
// is the glyph of character c (Latin-1, 0 to 255). Every frame is one line
// high with the baseline at the font's ascender, so glyphs drawn bottom-aligned
// on a line share one baseline; its width is the glyph's advance. Pixels are
// coverage indices into one palette of white at alpha = index, so the text
// routines tint them to any colour.
//   fontgen FONT.ttf PIXEL-HEIGHT OUTPUT.gfx
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../gfxtool/gfx_writer.h"

namespace {

constexpr uint32_t GLYPH_COUNT = 256;

bool IsDrawnCharacter(uint32_t c) { return (c >= 0x20 && c < 0x7f) || c >= 0xa0; }

gfxwriter::Frame Glyph(FT_Face face, uint32_t c, int32_t lineHeight, int32_t ascender) {
  gfxwriter::Frame frame;
  frame.Height = lineHeight;
  frame.Palette = 0;
  if (!IsDrawnCharacter(c) || FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return frame;
  const FT_GlyphSlot slot = face->glyph;
  frame.Width = int32_t((slot->advance.x + 32) >> 6);
  const FT_Bitmap& bitmap = slot->bitmap;
  // Rows outside the line are cut; columns may reach past the advance.
  const int32_t top = ascender - slot->bitmap_top;
  const int32_t firstRow = std::max(0, -top);
  const int32_t lastRow = std::min(int32_t(bitmap.rows), lineHeight - top);
  if (bitmap.width == 0 || lastRow <= firstRow) return frame;
  frame.StoredX = slot->bitmap_left;
  frame.StoredY = top + firstRow;
  frame.StoredWidth = bitmap.width;
  frame.StoredHeight = uint32_t(lastRow - firstRow);
  for (int32_t row = firstRow; row < lastRow; ++row)
    for (uint32_t column = 0; column < bitmap.width; ++column)
      frame.Pixels.push_back(bitmap.buffer[row * bitmap.pitch + int32_t(column)]);
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fontgen FONT.ttf PIXEL-HEIGHT OUTPUT.gfx\n");
    return 2;
  }
  const int pixelHeight = std::atoi(argv[2]);
  FT_Library library;
  FT_Face face;
  if (pixelHeight <= 0 || FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelHeight)) != 0) {
    std::fprintf(stderr, "fontgen: cannot open %s at %s pixels\n", argv[1], argv[2]);
    return 1;
  }
  const int32_t ascender = int32_t((face->size->metrics.ascender + 63) >> 6);
  const int32_t descender = int32_t((-face->size->metrics.descender + 63) >> 6);
  const int32_t lineHeight = ascender + descender;

  gfxwriter::ImageSet set;
  gfxwriter::Palette coverage{};
  for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i) coverage[i] = (i << 24) | 0x00ffffffu;
  set.Palettes.push_back(coverage);
  for (uint32_t c = 0; c < GLYPH_COUNT; ++c) set.Frames.push_back(Glyph(face, c, lineHeight, ascender));
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  const std::vector<uint8_t> bytes = gfxwriter::WriteGfx(set);
  const std::string output = argv[3];
  std::ofstream out(output + ".part", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out || std::rename((output + ".part").c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "fontgen: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
