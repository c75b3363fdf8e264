/*
 * Checks text measuring, aligned drawing, block breaking and block preparation against fonts built
 * in memory, so that expected widths and pixels follow from simple sums. MakeFont writes each font
 * as a gfx image, and the fixture prepares two of them and hands them to the text routines through
 * the globals FontImageSets and TextWorkBuffer. Those globals refer to vectors the fixture owns,
 * so TearDown clears them. Drawing goes to a surface in memory filled with one grey, and a pixel
 * counts as drawn once it differs from that grey.
 */
#include "graphics/fonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/graphics_fixture.h"
#include "resources/string_tables.h"

namespace {

// Two small fonts with known metrics. Font 0: line height 8, letters 4 wide
// and solid, space 3, "-" 3 wide with only its middle row set. Font 1: line
// height 12, every drawn character 6 wide.
constexpr int32_t LINE0 = 8, LETTER0 = 4, SPACE0 = 3, HYPHEN0 = 3;
constexpr int32_t LINE1 = 12, LETTER1 = 6;

std::vector<uint8_t> MakeFont(int32_t line, int32_t letter, int32_t space, int32_t hyphen) {
  gfxwriter::ImageSet set;
  gfxwriter::Palette coverage{};
  // Entry i is white with alpha i, so a pixel's palette index is its coverage: 255 is solid.
  for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i) coverage[i] = (i << 24) | 0xffffffu;
  set.Palettes.push_back(coverage);
  for (uint32_t c = 0; c < 128; ++c) {
    gfxwriter::Frame f;
    f.Height = line;
    f.Palette = 0;
    if (c == ' ') {
      f.Width = space;
    } else if (c == '-') {
      // Only one row of pixels is stored. Height and StoredY then place it in a full-height glyph:
      // for font 0 that is row 4 of 8.
      f = gfxwriter::Frame::Indexed(uint32_t(hyphen), 1, 0, std::vector<uint8_t>(size_t(hyphen), 255));
      f.Height = line;
      f.StoredY = line / 2;
    } else if (c > ' ') {
      f = gfxwriter::Frame::Indexed(uint32_t(letter), uint32_t(line), 0,
                                    std::vector<uint8_t>(size_t(letter * line), 255));
    }
    // Every code gets a frame, drawn or not, because a character's code is its frame index. Codes
    // of 128 and above have no frame.
    set.Frames.push_back(f);
  }
  return gfxwriter::WriteGfx(set);
}

class FontTest : public test_support::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // The layout is chosen before the fonts are prepared; a test that changes it has to prepare
    // its font again.
    UseLayout(test_support::Layout::Rgb32);
    font0_ = MakeFont(LINE0, LETTER0, SPACE0, HYPHEN0);
    font1_ = MakeFont(LINE1, LETTER1, LETTER1, LETTER1);
    ASSERT_TRUE(GraphicsVectors.PrepareGfx(AsGfx(font0_)).Ok());
    ASSERT_TRUE(GraphicsVectors.PrepareGfx(AsGfx(font1_)).Ok());
    FontImageSets[0] = AsGfx(font0_);
    FontImageSets[1] = AsGfx(font1_);
    work_.assign(TEXT_WORK_UNITS, 0);
    TextWorkBuffer = work_.data();
    // The surface holds a raw pointer into pixels_, so a test may refill the vector but must not
    // resize it.
    pixels_.assign(size_t(WIDTH) * HEIGHT, BACKGROUND);
    surface_ = {WIDTH, HEIGHT, 4, reinterpret_cast<uint8_t*>(pixels_.data())};
  }
  void TearDown() override {
    FontImageSets[0] = FontImageSets[1] = nullptr;
    TextWorkBuffer = nullptr;
    GraphicsTest::TearDown();
  }

  uint32_t Pixel(int32_t x, int32_t y) const { return pixels_[size_t(y) * WIDTH + size_t(x)] & 0xffffff; }
  bool Lit(int32_t x, int32_t y) const { return Pixel(x, y) != (BACKGROUND & 0xffffff); }
  // Gives the left edge of what was drawn in row y, or -1 if the row is untouched.
  int32_t FirstLitColumn(int32_t y) const {
    for (int32_t x = 0; x < int32_t(WIDTH); ++x)
      if (Lit(x, y)) return x;
    return -1;
  }
  ClipRect All() const { return {0, 0, int32_t(WIDTH), int32_t(HEIGHT)}; }

  static constexpr uint32_t WIDTH = 400, HEIGHT = 64;
  static constexpr uint32_t BACKGROUND = 0xff808080;
  std::vector<uint8_t> font0_, font1_;
  std::vector<char16_t> work_;
  std::vector<uint32_t> pixels_;
  PixelSurface surface_{};
};

// These arrays end in 0 so that a std::u16string can be built from them directly.
const char16_t LINE_BREAK[] = {TextControlUnit(TEXT_LINE_BREAK), 0};
const char16_t NO_BREAK_SPACE[] = {TextControlUnit(TEXT_NO_BREAK_SPACE), 0};
const char16_t SOFT_HYPHEN[] = {TextControlUnit(TEXT_SOFT_HYPHEN), 0};
const char16_t FONT1[] = {TextControlUnit(TEXT_FONT_FIRST + 1), 0};

TEST_F(FontTest, MeasuringOneLine) {
  const gfxwriter::ImageSet imageSet{{}, {gfxwriter::Frame::Argb(5, 20, std::vector<uint32_t>(100, 0xffffffff))}};
  std::vector<uint8_t> images = gfxwriter::WriteGfx(imageSet);
  std::u16string withImage = u"a";
  // The control unit is followed by four units of its own. SetTextImages gets the writable string
  // before it is copied into the table below, and SetTextParameter likewise.
  withImage += {TextControlUnit(TEXT_IMAGE), 0, 0, 0, 0};
  SetTextImages(0, AsGfx(images), withImage.data());
  std::u16string withParameter = u"a";
  withParameter += {TextControlUnit(TEXT_PARAMETER), 0, 0, 0, 0};
  withParameter += u"a";
  SetTextParameter(0, u"bcd", withParameter.data());

  struct Case {
    std::u16string text;
    TextSize size;
  } cases[] = {
      {u"", {0, 0}},
      {u"ab", {2 * LETTER0, LINE0}},
      {u"a b", {2 * LETTER0 + SPACE0, LINE0}},
      {u"a" + std::u16string(NO_BREAK_SPACE) + u"b", {2 * LETTER0 + SPACE0, LINE0}},
      {u"a" + std::u16string(FONT1) + u"b", {LETTER0 + LETTER1, LINE1}},
      {u"ab" + std::u16string(LINE_BREAK) + u"cdef", {2 * LETTER0, LINE0}},
      {withImage, {LETTER0 + 5, 20}},
      {withParameter, {5 * LETTER0, LINE0}},
      {u"a\x00ff", {LETTER0, LINE0}},  // past the font's frames: width 0
  };
  for (const Case& c : cases) {
    // Some expected sums: "a b" is 4 + 3 + 4 = 11, a change to font 1 gives 4 + 6 = 10 at the
    // taller height 12, and the parameter "bcd" between two letters gives 5 x 4 = 20. Measuring
    // stops at a line break, so "cdef" adds nothing.
    const TextSize size = MeasureText(0, c.text.c_str());
    EXPECT_EQ(size.Width, c.size.Width) << c.text.size();
    EXPECT_EQ(size.Height, c.size.Height) << c.text.size();
  }
  EXPECT_EQ(MeasureText(MakeTextStyle(1, 0), u"ab").Width, 2 * LETTER1);
  EXPECT_EQ(GetGlyphSizeForStyle(MakeTextStyle(1, 0), u'a').Height, LINE1);
  EXPECT_EQ(MeasureText(MakeTextStyle(5, 0), u"ab").Width, 0) << "no font of that index";
}

TEST_F(FontTest, ColoursAndShadows) {
  // Colour 5: red without shadow.
  DrawTextAligned(&surface_, All(), MakeTextStyle(0, 5), u"a", {10, 5});
  // The letter covers columns 10 to 13 and rows 5 to 12, so the checks below sit on its last pixel
  // and just outside it.
  const uint32_t red = Pixel(10, 5);
  EXPECT_GE(red >> 16, 0xe0u);
  EXPECT_LE(red & 0xffff, 0x2121u);
  EXPECT_TRUE(Lit(13, 12));
  EXPECT_FALSE(Lit(14, 12));
  EXPECT_FALSE(Lit(10, 13)) << "no shadow below";

  // Colour 0: light grey with a half-transparent black shadow 2 down and right.
  DrawTextAligned(&surface_, All(), MakeTextStyle(0, 0), u"a", {30, 5});
  EXPECT_GE(Pixel(30, 5) & 0xff, 0xa8u);
  // The shadow covers columns 32 to 35 and rows 7 to 14. Its far corner (35, 14) is clear of the
  // letter, and half of the background's 0x80 is about 0x40.
  const uint32_t shadow = Pixel(30 + LETTER0 + 1, 5 + LINE0 + 1);
  EXPECT_LT(shadow & 0xff, 0x48u);
  EXPECT_GT(shadow & 0xff, 0x38u);
  EXPECT_FALSE(Lit(30 + LETTER0 + 2, 5));

  // Codes 0-3, save and restore, and a colour of eight digit units.
  std::u16string text = u"a";
  // digits d1 to d8 give the bytes from the lowest up: blue 0xff, green 0, red 0, alpha 0xff
  text += {TextControlUnit(TEXT_SAVE_COLOUR), TextControlUnit(TEXT_SET_COLOUR), '?', '?', '0', '0', '0', '0', '?',
           '?'};
  // The low four bits of each digit unit count: '?' is 0x3f and gives 0xf, '0' is 0x30 and gives
  // 0. This second letter is therefore blue.
  text += u"a";
  text += {TextControlUnit(TEXT_RESTORE_COLOUR)};
  text += u"a";
  DrawTextAligned(&surface_, All(), MakeTextStyle(0, 4), text.c_str(), {50, 40});
  const uint32_t blue = Pixel(50 + LETTER0, 40);
  EXPECT_GE(blue & 0xff, 0xf0u);
  EXPECT_LE(blue >> 8, 0x0202u);
  // The three letters start at columns 50, 54 and 58. Row 40 is their top row, which a shadow two
  // rows down can't reach.
  EXPECT_EQ(Pixel(50, 40), Pixel(50 + 2 * LETTER0, 40)) << "restored to colour 4";
  EXPECT_GE((Pixel(50, 40) >> 8) & 0xff, 0x80u);
}

TEST_F(FontTest, AlignmentAndTheLineBreakItem) {
  const std::u16string hundred(25, u'a');  // 25 x 4 = 100 pixels
  ASSERT_EQ(MeasureText(0, hundred.c_str()).Width, 100);
  DrawTextAligned(&surface_, All(), MakeTextStyle(0, 5, TEXT_STYLE_RIGHT), hundred.c_str(), {300, 0});
  // The given x is the right edge here, 300 - 100 = 200, and the middle when centred, 300 - 50 =
  // 250. Colour 5 has no shadow to blur the edge.
  EXPECT_EQ(FirstLitColumn(0), 200);
  DrawTextAligned(&surface_, All(), MakeTextStyle(0, 5, TEXT_STYLE_CENTRE), hundred.c_str(), {300, 20});
  EXPECT_EQ(FirstLitColumn(20), 250);
  DrawTextAligned(&surface_, All(), MakeTextStyle(0, 5, TEXT_STYLE_CENTRE | TEXT_STYLE_RIGHT), u"aa", {300, 40});
  EXPECT_EQ(FirstLitColumn(40), 300 - 2 * LETTER0) << "bit 0 wins";

  std::fill(pixels_.begin(), pixels_.end(), BACKGROUND);
  DrawTextAligned(&surface_, All(), MakeTextStyle(0, 5), (u"a" + std::u16string(LINE_BREAK) + u"a").c_str(), {0, 0});
  EXPECT_TRUE(Lit(0, 0));
  // Aligned drawing handles one line only: the letter after the break appears neither beside the
  // first nor below it.
  EXPECT_FALSE(Lit(LETTER0, 0));
  EXPECT_FALSE(Lit(0, LINE0));
}

TEST_F(FontTest, BlocksBreakAtExactWidths) {
  const std::u16string nbsp(NO_BREAK_SPACE), soft(SOFT_HYPHEN), br(LINE_BREAK);
  struct Case {
    std::u16string text;
    int32_t limit;
    int32_t lines;
  } cases[] = {
      {u"", 50, 1},
      {u"aa aa aa", 2 * 8 + SPACE0, 2},      // "aa aa" is exactly the limit
      {u"aa aa aa", 2 * 8 + SPACE0 - 1, 3},  // one pixel less
      {u"aaaaaa aa", 10, 2},                 // a wider word stands alone
      {u"aaaaaaaaaa", 4, 1},                 // no spaces: one line
      {u"aa" + nbsp + u"aa aa", 10, 2},      // never breaks at a non-breaking space
      {u"aa aa" + br + u"aa", 100, 2},
      {u"aaaa" + soft + u"aaaa", 20, 2},
      {u"aaaa" + soft + u"aaaa", 32, 1},
  };
  for (const Case& c : cases) {
    // The soft hyphen cases: "aaaa-" is 16 + 3 = 19 and fits in 20, so the word splits, while both
    // halves without the hyphen are exactly 32 and stay together.
    EXPECT_EQ(MeasureTextBlock(0, c.text.c_str(), c.limit).Height, c.lines * LINE0) << c.limit;
    // The block reports the limit as its width, even when a word is wider or the text is empty.
    EXPECT_EQ(MeasureTextBlock(0, c.text.c_str(), c.limit).Width, c.limit);
  }
  // Font changes carry on into the next lines; the first line is as tall as
  // what its breaking pass saw after the break.
  EXPECT_EQ(MeasureTextBlock(0, (u"aa " + std::u16string(FONT1) + u"aa aa").c_str(), 8).Height, 3 * LINE1);
  // Everything fits on one line here: 8 + 3 + 12 + 6 + 12 = 41.
  EXPECT_EQ(MeasureTextBlock(0, (u"aa " + std::u16string(FONT1) + u"aa aa").c_str(), 100).Height, LINE1);
}

TEST_F(FontTest, DrawnBlocksFollowTheBreaks) {
  const std::u16string text = u"aaaa" + std::u16string(SOFT_HYPHEN) + u"aaaa aa";
  DrawTextBlock(&surface_, All(), MakeTextStyle(0, 5), text.c_str(), 20, {10, 2});
  // Line 1: "aaaa-", the hyphen's one row in the middle of the line.
  EXPECT_TRUE(Lit(10 + 15, 2));
  // The letters end at column 25 and the hyphen takes 26 to 28, so column 26 is lit only in the
  // hyphen's row.
  EXPECT_FALSE(Lit(10 + 16, 2));
  EXPECT_TRUE(Lit(10 + 16, 2 + LINE0 / 2));
  EXPECT_FALSE(Lit(10 + 19, 2 + LINE0 / 2));
  // Line 2: "aaaa" (the space at the break undrawn), line 3: "aa".
  EXPECT_TRUE(Lit(10, 2 + LINE0));
  EXPECT_TRUE(Lit(10 + 15, 2 + LINE0));
  EXPECT_FALSE(Lit(10 + 16, 2 + LINE0 + 1));
  // The rest, "aaaa aa", is 16 + 3 + 8 = 27 and too wide for 20, so "aa" moves to a third line at
  // columns 10 to 17.
  EXPECT_TRUE(Lit(10 + 7, 2 + 2 * LINE0));
  EXPECT_FALSE(Lit(10 + 8, 2 + 2 * LINE0));
  EXPECT_FALSE(Lit(10, 2 + 3 * LINE0));

  // Where the word fits, the soft hyphen draws nothing.
  std::fill(pixels_.begin(), pixels_.end(), BACKGROUND);
  DrawTextBlock(&surface_, All(), MakeTextStyle(0, 5), text.c_str(), 100, {0, 0});
  EXPECT_TRUE(Lit(16, 0)) << "the second part follows at once";
  EXPECT_FALSE(Lit(0, LINE0));

  // Glyphs of a smaller font are centred in a taller line.
  std::fill(pixels_.begin(), pixels_.end(), BACKGROUND);
  DrawTextBlock(&surface_, All(), MakeTextStyle(0, 5), (u"a" + std::u16string(FONT1) + u"b").c_str(), 100, {0, 0});
  EXPECT_FALSE(Lit(0, 1));
  // The offset is (12 - 8) / 2 = 2, so the small letter fills rows 2 to 9.
  EXPECT_TRUE(Lit(0, 2));
  EXPECT_TRUE(Lit(0, 9));
  EXPECT_FALSE(Lit(0, 10));
  EXPECT_TRUE(Lit(LETTER0, 0));
}

TEST_F(FontTest, ClippedAndSixteenBitDrawing) {
  DrawTextAligned(&surface_, {0, 0, 12, 64}, MakeTextStyle(0, 5), u"aaaa", {10, 0});
  // The clip's right edge, 12, is exclusive: the first letter covers 10 to 13 but is cut after
  // column 11.
  EXPECT_TRUE(Lit(11, 0));
  EXPECT_FALSE(Lit(12, 0));

  UseLayout(test_support::Layout::Rgb565);
  // Only font 0 is prepared for the 16-bit layout, so the text drawn below must not switch to font
  // 1.
  ASSERT_TRUE(GraphicsVectors.PrepareGfx(AsGfx(font0_)).Ok());
  std::vector<uint16_t> pixels(64 * 16, 0);
  PixelSurface surface{64, 16, 2, reinterpret_cast<uint8_t*>(pixels.data())};
  DrawTextAligned(&surface, {0, 0, 64, 16}, MakeTextStyle(0, 5), u"a", {0, 0});
  EXPECT_GE(pixels[0] >> 11, 0x1cu) << "red field";
  EXPECT_LE((pixels[0] >> 5) & 0x3f, 8u) << "green field";
  EXPECT_LE(pixels[0] & 0x1f, 4u) << "blue field";
  EXPECT_EQ(pixels[LETTER0], 0);
}

TEST_F(FontTest, PreparedBlocksKeepTheirBeginningAndDropStateItems) {
  std::u16string text = u"x";
  text += {TextControlUnit(TEXT_STATE_FIRST), 'q', 'q', TextControlUnit(7), TextControlUnit(TEXT_PARAMETER), 0, 0,
           0, 0};
  text += u"y";
  SetTextParameter(0, u"pq", text.data());
  PrepareTextBlock(text.c_str());
  // The state item goes together with its two operand units, control 7 goes too, and the parameter
  // is replaced by its text. The q in the result comes from "pq".
  EXPECT_EQ(std::u16string(TextWorkBuffer), u"xpqy");
  EXPECT_EQ(TextBlockPosition, 0u);

  std::u16string huge(TEXT_WORK_UNITS + 100, u'a');
  huge[TEXT_WORK_UNITS - 3] = TextControlUnit(TEXT_SET_COLOUR);  // 9 units: does not fit any more
  PrepareTextBlock(huge.c_str());
  // The copy ends before an item that would be cut, and the letters after it aren't taken either.
  // The size also shows that the result is still terminated.
  EXPECT_EQ(std::u16string(TextWorkBuffer).size(), TEXT_WORK_UNITS - 3);
}

// Stands in for the file loader and fails for every name, so LoadFonts has to pass this error on.
Result<GfxResource*> MissingGfx(const char16_t*) { return Failure(ERROR_FILE_OPEN); }

TEST_F(FontTest, LoadFontsReportsTheLoaderError) {
  GraphicsVectors.LoadGfxFile = MissingGfx;
  const Status status = LoadFonts();
  EXPECT_TRUE(status.Failed());
  EXPECT_EQ(status.error, ERROR_FILE_OPEN);
}

}  // namespace
