// The credits picture "gfx\panel\credits.gfx": grey frames of one byte per
// pixel that the front end blends one into the next. Each page of the text
// source (pages apart by a blank line) becomes a frame, its lines in large
// block letters on a soft vignette; the frames are padded to the fourteen the
// blend walks through by repeating the last page.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "recipes.h"

namespace gfxtool {

namespace {

constexpr uint32_t kWidth = 640, kHeight = 360;
constexpr uint32_t kFrames = 14;
constexpr uint32_t kGlyphColumns = 5, kGlyphRows = 7;

// 5 x 7 glyphs: seven rows of five cells ('#' lit).
struct Glyph {
  // Letters exist only as capitals, which is why ReadPages raises its text to upper case.
  char letter;
  const char* rows[kGlyphRows];
};
constexpr Glyph kGlyphs[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "#   #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "  ## ", " #   ", "#    ", "#####"}},
    {'3', {" ### ", "#   #", "    #", "  ## ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {" ### ", "#    ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "    #", " ### "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", "  ## ", "  ## "}},
    {',', {"     ", "     ", "     ", "     ", "  ## ", "  ## ", " #   "}},
    {'-', {"     ", "     ", "     ", " ### ", "     ", "     ", "     "}},
    {'&', {" ##  ", "#  # ", "# #  ", " #   ", "# # #", "#  # ", " ## #"}},
    {'\'', {"  #  ", "  #  ", " #   ", "     ", "     ", "     ", "     "}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
};

const char* const* GlyphOf(char c) {
  for (const Glyph& g : kGlyphs)
    if (g.letter == c) return g.rows;
  return nullptr;  // a space or an unknown character: a gap
}

bool Lit(const char* const* rows, uint32_t column, uint32_t row) { return rows[row][column] == '#'; }

// The pages of the source: lines of text, pages apart by blank lines; '#'
// starts a comment line.
std::vector<std::vector<std::string>> ReadPages(const std::string& source) {
  // Binary mode keeps carriage returns, which are trimmed below with trailing spaces. A source
  // that cannot be opened gives no pages, and CreditsGraphics reports that.
  std::ifstream in(source, std::ios::binary);
  // Starts with one empty page so that pages.back() is valid from the first line on.
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Tested before the blank line, so a comment inside a page does not split it.
    if (!line.empty() && line[0] == '#') continue;
    if (line.empty()) {
      // A new page is opened only after one with text, so several blank lines in a row count as
      // one break.
      if (!pages.back().empty()) pages.emplace_back();
      continue;
    }
    // toupper is defined only for values of unsigned char and EOF, so a negative char has to be
    // cast first.
    for (char& c : line) c = char(std::toupper(static_cast<unsigned char>(c)));
    pages.back().push_back(line);
  }
  // Blank lines at the end leave an empty page open. It is removed, and a source without text thus
  // gives an empty list.
  if (pages.back().empty()) pages.pop_back();
  return pages;
}

void DrawLine(std::vector<uint8_t>& grey, const std::string& text, uint32_t scale, int32_t top) {
  const int32_t advance = int32_t((kGlyphColumns + 1) * scale);
  // The gap after the last character is not counted: ten characters at scale 5 are 10 * 30 - 5 =
  // 295 pixels wide and start at column 172.
  const int32_t width = int32_t(text.size()) * advance - int32_t(scale);
  const int32_t left = (int32_t(kWidth) - width) / 2;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* const* rows = GlyphOf(text[i]);
    // The position comes from the index i, so a skipped character still takes its full width.
    if (rows == nullptr) continue;
    // Cells and pixels run left to right and top to bottom, while the shadow falls down and right.
    // A lit pixel is therefore painted after any shadow of the same line that falls on it, and the
    // letters stay whole.
    for (uint32_t r = 0; r < kGlyphRows; ++r)
      for (uint32_t c = 0; c < kGlyphColumns; ++c) {
        if (!Lit(rows, c, r)) continue;
        for (uint32_t dy = 0; dy < scale; ++dy)
          for (uint32_t dx = 0; dx < scale; ++dx) {
            const int32_t x = left + int32_t(i) * advance + int32_t(c * scale + dx);
            const int32_t y = top + int32_t(r * scale + dy);
            // A shadow down and right, then the letter.
            if (x + 2 < int32_t(kWidth) && y + 2 < int32_t(kHeight) && x >= 0 && y >= 0)
              grey[size_t(y + 2) * kWidth + size_t(x + 2)] = std::min<uint8_t>(grey[size_t(y + 2) * kWidth + size_t(x + 2)], 12);
            // The letter's pixel has its own bounds test, since near the right or bottom edge it
            // can be visible while its shadow is not. This also clips lines that start above the
            // frame.
            if (x >= 0 && y >= 0 && x < int32_t(kWidth) && y < int32_t(kHeight)) grey[size_t(y) * kWidth + size_t(x)] = 236;
          }
      }
  }
}

// The index only places the vignette, while the text comes from lines alone.
std::vector<uint8_t> Page(const std::vector<std::string>& lines, uint32_t index) {
  std::vector<uint8_t> grey(kWidth * kHeight);
  // A vignette brightest at a point that wanders from page to page.
  const int32_t cx = int32_t(kWidth / 2) + int32_t(index % 3) * 60 - 60, cy = int32_t(kHeight / 2);
  // The centre column cycles through 260, 320 and 380 as the index grows.
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const int32_t dx = int32_t(x) - cx, dy = int32_t(y) - cy;
      // Vertical distance counts double, so the light is a flat ellipse. 180 rows from the centre
      // d is 72 and the grey 20, while 300 columns away d is 100 and the floor of 16 applies.
      const int32_t d = (dx * dx + 2 * dy * dy) / 900;
      grey[y * kWidth + x] = uint8_t(std::max(16, 92 - d));
    }
  // The first line large, the others smaller, the block centred.
  const uint32_t firstScale = 8, otherScale = 5, gap = 14;
  // Adds up the block's height before drawing so it can be centred. Three lines take 56 + 49 + 49
  // = 154 rows, so the first starts at row 103.
  uint32_t height = 0;
  for (size_t i = 0; i < lines.size(); ++i) height += (i == 0 ? firstScale : otherScale) * kGlyphRows + (i ? gap : 0);
  int32_t top = (int32_t(kHeight) - int32_t(height)) / 2;
  for (size_t i = 0; i < lines.size(); ++i) {
    const uint32_t scale = i == 0 ? firstScale : otherScale;
    // A line too wide for the frame at its scale is drawn smaller.
    uint32_t fit = scale;
    while (fit > 1 && lines[i].size() * (kGlyphColumns + 1) * fit > kWidth - 16) --fit;
    // The scale shrinks until the line leaves 16 pixels free: 25 characters need 750 pixels at
    // scale 5 but 600 at scale 4. The smaller line is then lowered by half the height it lost,
    // here 3 rows, to sit in the middle of its slot.
    DrawLine(grey, lines[i], fit, top + int32_t((scale - fit) * kGlyphRows / 2));
    // Advances by the full scale even for a shrunken line, in step with the height added up above.
    top += int32_t(scale * kGlyphRows + gap);
  }
  return grey;
}

}  // namespace

// Adds one palette and the frames to set. When the source has no pages it returns false and leaves
// set unchanged.
bool CreditsGraphics(const std::string& source, gfxwriter::ImageSet& set) {
  const std::vector<std::vector<std::string>> pages = ReadPages(source);
  if (pages.empty()) {
    std::fprintf(stderr, "gfxtool: %s has no credits pages\n", source.c_str());
    return false;
  }
  gfxwriter::Palette grey{};
  // Entry i is the opaque grey of level i, such as 0xff404040 for 0x40, so the grey bytes of a
  // page serve directly as palette indices.
  for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i) grey[i] = 0xFF000000u | (i & 0xff) * 0x010101u;
  set.Palettes.push_back(grey);
  // Fourteen is the least number of frames. A source with more pages gets one frame for each.
  for (uint32_t f = 0; f < std::max<uint32_t>(kFrames, uint32_t(pages.size())); ++f) {
    // With three pages, frames 0 to 2 show them in turn and frames 3 to 13 repeat page 2.
    const uint32_t page = std::min<uint32_t>(f, uint32_t(pages.size()) - 1);
    // The page number is passed and not the frame number, so repeats have the same vignette and
    // blending between them changes nothing.
    set.Frames.push_back(gfxwriter::Frame::Indexed(kWidth, kHeight, 0, Page(pages[page], page)));
  }
  return true;
}

}  // namespace gfxtool
