// Drawing recipes of the sample window graphics and cursors. The frame
// numbers are the ones the window classes and the cursor table draw.
#include "recipes.h"

#include <algorithm>
#include <functional>
#include <map>

#include "canvas.h"

namespace gfxtool {
namespace {

// One more than the highest frame number that EditorCursors stores, 55. Assemble stops at this
// count, so a cursor added as frame 56 would be left out without any error until this is raised.
constexpr uint32_t CURSOR_FRAME_COUNT = 56;


// The interface colours: steel blue faces, gold accents.
constexpr uint32_t kFace = 0xff4a5a70, kFacePressed = 0xff36424f, kLight = 0xff9aaecb, kDark = 0xff1c2430;
constexpr uint32_t kBlack = 0xff0a0d12, kGold = 0xffd9a441, kGoldDim = 0xff7d6633, kText = 0xffe6ebf2;
constexpr uint32_t kGrey = 0xff5d6168, kGreyLight = 0xff8a8e94, kGreyDark = 0xff34373c, kWell = 0xff10151c;
constexpr uint32_t kBlue = 0xff2f6fc0, kBlueLight = 0xff5d97e0, kBlueDark = 0xff1c4680;
// All four channels are zero. Border clears its middle with this value, and Cursor tests pixels
// against the same zero to tell background from shape.
constexpr uint32_t kWhite = 0xffffffff, kNone = 0x00000000;

using Frames = std::map<uint32_t, Canvas>;

// An eight-piece frame set (corners top-left, top-right, bottom-left,
// bottom-right, then top, left, right, bottom edges) cut from a 3c x 3c box.
void FrameSet(Frames& out, uint32_t base, int c, const std::function<void(Canvas&)>& draw) {
  // Nine cells of c x c pixels. The centre cell is never cut, so whatever draw leaves there is
  // lost.
  Canvas box(3 * c, 3 * c);
  draw(box);
  // Column and row of each piece, counted in cells. With c = 4, piece 3 is {2, 2} and is cut at
  // (8, 8), the bottom right corner; piece 7 is {1, 2}, cut at (4, 8), the bottom edge.
  const int at[8][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}, {1, 0}, {0, 1}, {2, 1}, {1, 2}};
  // The set takes the numbers base to base + 7. A map's emplace keeps an entry that already
  // exists, so a number used twice would keep the earlier drawing and drop the later one silently.
  for (int i = 0; i < 8; ++i) out.emplace(base + i, box.Cut(at[i][0] * c, at[i][1] * c, c, c));
}

// A raised or sunken border of thickness c around a box (the middle stays clear).
void Border(Canvas& b, int c, uint32_t face, uint32_t light, uint32_t dark, bool sunken, uint32_t outline) {
  b.Fill(0, 0, b.W, b.H, face);
  // This must follow the fill with the face, which covers the whole box. It leaves a ring c pixels
  // thick.
  b.Fill(c, c, b.W - c, b.H - c, kNone);
  if (outline != 0) b.Outline(0, 0, b.W, b.H, outline);
  // An outline takes the outermost pixel ring, so the bevel moves in by one; at the same place it
  // would paint over the outline. An outline of 0 means none.
  const int o = outline != 0 ? 1 : 0;
  b.Bevel(o, o, b.W - o, b.H - o, sunken ? dark : light, sunken ? light : dark);
}

// The face colour counts only for a raised button: a pressed one takes kFacePressed whatever is
// passed. Swapping the light and dark edges is what makes it look pushed in.
Canvas Button(int w, int h, bool pressed, uint32_t face = kFace) {
  Canvas c(w, h, pressed ? kFacePressed : face);
  c.Bevel(0, 0, w, h, pressed ? kDark : kLight, pressed ? kLight : kDark);
  return c;
}

// Glyphs for the small buttons.
void Cross(Canvas& c, uint32_t colour, int d) {
  // Each stroke is two lines side by side, which makes it two pixels wide. On the 16 x 14 title
  // button with d = 0 the first runs from (4, 3) to (11, 10), seven across and seven down, so it
  // is a clean diagonal.
  c.Line(4 + d, 3 + d, c.W - 5 + d, c.H - 4 + d, colour);
  c.Line(5 + d, 3 + d, c.W - 4 + d, c.H - 4 + d, colour);
  c.Line(c.W - 5 + d, 3 + d, 4 + d, c.H - 4 + d, colour);
  c.Line(c.W - 4 + d, 3 + d, 5 + d, c.H - 4 + d, colour);
}
void Square(Canvas& c, uint32_t colour, int d, int x0, int y0, int x1, int y1) {
  c.Outline(x0 + d, y0 + d, x1 + d, y1 + d, colour);
  // Thickens the top edge to two rows, so the box reads as a small window with a title bar.
  c.Fill(x0 + d, y0 + d, x1 + d, y0 + 2 + d, colour);
}
// A filled triangle pointing left, right, up or down.
void Arrow(Canvas& c, char dir, uint32_t colour, int d) {
  // Step i draws a line of 2i + 1 pixels, so the triangle is four steps deep and seven pixels wide
  // at its base. On a 16 x 16 button with d = 0, 'l' puts its tip at (6, 8) and its base in column
  // 9, rows 5 to 11. A letter other than these four draws nothing.
  const int cx = c.W / 2 + d, cy = c.H / 2 + d;
  for (int i = 0; i < 4; ++i)
    for (int j = -i; j <= i; ++j) {
      switch (dir) {
        case 'l': c.Set(cx - 2 + i, cy + j, colour); break;
        case 'r': c.Set(cx + 1 - i, cy + j, colour); break;
        case 'u': c.Set(cx + j, cy - 2 + i, colour); break;
        case 'd': c.Set(cx + j, cy + 1 - i, colour); break;
      }
    }
}

// Stands in for a frame number without a recipe and shows that number in hex, so it can be read
// off the picture. Two digits are enough for the largest set here, which ends at 0xc8.
Canvas Placeholder(uint32_t index) {
  Canvas c(16, 16, 0xff402040);
  c.Outline(0, 0, 16, 16, 0xffc040c0);
  DrawHex(c, 4, 5, index, 2, kWhite);
  return c;
}

// Colour b falls on the diagonals where x + y is a multiple of period; a period of 2 gives a
// checkerboard. Copies join without a seam only if w and h are both multiples of period, as they
// are in the calls here. The period must not be 0.
Canvas Tile(int w, int h, uint32_t a, uint32_t b, int period) {
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) c.Set(x, y, ((x + y) % period) == 0 ? b : a);
  return c;
}

Canvas Gradient(int w, int h, uint32_t top, uint32_t bottom) {
  Canvas c(w, h);
  for (int y = 0; y < h; ++y) {
    // The alpha is fixed at full here, and the loop blends only the three lower bytes, so the
    // alpha of top and bottom is ignored.
    uint32_t colour = 0xff000000;
    for (int s = 0; s < 24; s += 8) {
      // Signed values, because the bottom colour may be the darker one and u - t then goes
      // negative.
      const int t = int((top >> s) & 0xff), u = int((bottom >> s) & 0xff);
      // Multiplying before dividing keeps the precision, and the max avoids a division by zero for
      // a single row. The result stays between t and u, so it cannot spill into the next channel.
      // From 0x5d (93) to 0x1c (28) over 18 rows, row 8 gives 93 - 65 * 8 / 17 = 63 and row 17
      // gives exactly 28.
      colour |= uint32_t(t + (u - t) * y / std::max(1, h - 1)) << s;
    }
    c.Fill(0, y, w, y + 1, colour);
  }
  return c;
}

void TitleBars(Frames& f) {
  for (int inactive = 0; inactive < 2; ++inactive) {
    const uint32_t top = inactive ? kGreyLight : kBlueLight, bottom = inactive ? kGreyDark : kBlueDark;
    Canvas left = Gradient(4, 18, top, bottom), mid = Gradient(16, 18, top, bottom), right = Gradient(4, 18, top, bottom);
    left.Fill(0, 0, 1, 18, kLight);
    right.Fill(3, 0, 4, 18, kDark);
    // The middle gets a top highlight but no side edges, so copies of it laid side by side show no
    // vertical seam.
    mid.Fill(0, 0, 16, 1, kLight);
    left.Fill(0, 0, 4, 1, kLight);
    // Drawn after the dark right edge, so the corner pixel they share ends up light and the top
    // highlight runs unbroken across the three pieces.
    right.Fill(0, 0, 4, 1, kLight);
    f.emplace(0x0a + inactive, left);
    f.emplace(0x0c + inactive, mid);
    f.emplace(0x0e + inactive, right);
  }
}

void TitleButtons(Frames& f) {
  // Close 1, inactive 2, pressed 3; maximise 4 to 6; the restore boxes shown
  // while maximised 7 to 9 (maximise + 3).
  for (int kind = 0; kind < 3; ++kind)
    for (int state = 0; state < 3; ++state) {
      const bool pressed = state == 2, inactive = state == 1;
      Canvas c = Button(16, 14, pressed, inactive ? kGrey : kFace);
      const uint32_t ink = inactive ? kGreyLight : kText;
      // A pressed button's glyph moves one pixel right and down, together with the swapped bevel
      // from Button.
      const int d = pressed ? 1 : 0;
      if (kind == 0) Cross(c, ink, d);
      if (kind == 1) Square(c, ink, d, 4, 3, 12, 11);
      if (kind == 2) {
        Square(c, ink, d, 6, 2, 13, 8);
        Square(c, ink, d, 3, 5, 10, 11);
      }
      // Kind picks a group of three and state the place in it: kind 2 with state 1, the inactive
      // restore button, is 1 + 6 + 1 = 8.
      f.emplace(uint32_t(1 + kind * 3 + state), c);
    }
}

void PushButtons(Frames& f) {
  struct Set {
    uint32_t base;
    bool pressed;
    uint32_t face, outline;
  } sets[] = {{0x4a, false, kFace, 0},      {0x52, true, kFace, 0},      {0x8c, false, kGrey, 0},
              {0x94, false, kFace, kGold},  {0x9c, true, kFace, kGold},  {0xa4, false, kGrey, kGoldDim}};
  for (const Set& s : sets)
    FrameSet(f, s.base, 4, [&](Canvas& b) {
      // The face colour itself marks the grey sets, as the table has no separate flag. A new grey
      // set must use exactly kGrey, or it gets the normal light and dark edges.
      const bool grey = s.face == kGrey;
      Border(b, 4, s.pressed ? kFacePressed : s.face, grey ? kGreyLight : kLight, grey ? kGreyDark : kDark,
             s.pressed, s.outline);
    });
}

void CheckBoxes(Frames& f) {
  for (int kind = 0; kind < 5; ++kind)
    for (int disabled = 0; disabled < 2; ++disabled) {
      // Kinds 0 to 2 are square boxes, 3 and 4 round ones, each with its disabled form right after
      // it. The last, kind 4 disabled, is 0x40 + 9 = 0x49, directly below the first push button
      // set.
      Canvas c(13, 13);
      const uint32_t well = disabled ? kGreyDark : kWell, ink = disabled ? kGreyLight : kGold;
      if (kind < 3) {
        c.Fill(0, 0, 13, 13, well);
        c.Bevel(0, 0, 13, 13, kDark, kLight);
        if (kind == 1) {  // tick
          // The tick is drawn twice, the second time one row lower, to make its strokes two pixels
          // thick.
          c.Line(3, 6, 5, 9, ink);
          c.Line(5, 9, 10, 3, ink);
          c.Line(3, 7, 5, 10, ink);
          c.Line(5, 10, 10, 4, ink);
        }
        if (kind == 2) c.Fill(3, 5, 10, 8, ink);  // third state
      } else {
        for (int y = 0; y < 13; ++y)
          for (int x = 0; x < 13; ++x) {
            // The circle is centred on pixel (6, 6), and r is the squared distance from it, which
            // avoids a square root. Pixels beyond 36 are not touched and stay clear around the
            // circle.
            const int dx = x - 6, dy = y - 6, r = dx * dx + dy * dy;
            // Squared distances 26 to 36 form the rim, dark towards the top left and light towards
            // the bottom right, so the well looks sunken. Pixel (0, 6) has r = 36 and dx + dy = -6
            // and turns dark; (1, 6) has r = 25 and is already well.
            if (r <= 36) c.Set(x, y, r >= 26 ? (dx + dy < 0 ? kDark : kLight) : well);
            // Comes after the well colour, which it paints over. The limit of 6 gives a dot five
            // pixels across: two pixels from the centre is 4 and still inside, three is 9 and
            // outside.
            if (kind == 4 && r <= 6) c.Set(x, y, ink);
          }
      }
      f.emplace(uint32_t(0x40 + kind * 2 + disabled), c);
    }
}

void ScrollBars(Frames& f) {
  // Arrows, thumb middles and tracks; pressed forms 8 frames on.
  for (int pressed = 0; pressed < 2; ++pressed) {
    // The normal forms fill 0x5a to 0x61 without a gap, so adding 8 puts the pressed ones straight
    // after them, at 0x62 to 0x69.
    const uint32_t off = pressed * 8;
    const int d = pressed;
    const char dirs[4] = {'l', 'r', 'u', 'd'};
    const uint32_t arrowFrames[4] = {0x5a, 0x5b, 0x5e, 0x5f};
    for (int i = 0; i < 4; ++i) {
      Canvas c = Button(16, 16, pressed);
      Arrow(c, dirs[i], kText, d);
      f.emplace(arrowFrames[i] + off, c);
    }
    // Thumb middles are repeated along the bar: edges only across it, so no seams.
    Canvas thumbH(16, 16, pressed ? kBlue : kFace);
    thumbH.Fill(0, 0, 16, 1, kLight);
    thumbH.Fill(0, 15, 16, 16, kDark);
    f.emplace(0x5c + off, thumbH);
    Canvas thumbV(16, 16, pressed ? kBlue : kFace);
    thumbV.Fill(0, 0, 1, 16, kLight);
    thumbV.Fill(15, 0, 16, 16, kDark);
    f.emplace(0x60 + off, thumbV);
    f.emplace(0x5d + off, Tile(16, 16, pressed ? kDark : kWell, kFacePressed, 2));
    f.emplace(0x61 + off, Tile(16, 16, pressed ? kDark : kWell, kFacePressed, 2));
  }
  // Thumb ends: left, right (horizontal), top, bottom (vertical); dragged +4.
  for (int dragged = 0; dragged < 2; ++dragged) {
    // The same two faces as the thumb middles above. They have to match, or a thumb would show its
    // ends in another tone than its middle.
    const uint32_t face = dragged ? kBlue : kFace;
    Canvas l = Button(4, 16, false, face), r = Button(4, 16, false, face);
    Canvas t = Button(16, 4, false, face), b = Button(16, 4, false, face);
    // Button bevels all four sides, so the edge that meets the thumb's middle is painted back to
    // the face colour. The first and last pixel are spared, which lets the highlight and shadow
    // along the thumb run through.
    l.Fill(3, 1, 4, 15, face);
    r.Fill(0, 1, 1, 15, face);
    t.Fill(1, 3, 15, 4, face);
    b.Fill(1, 0, 15, 1, face);
    f.emplace(0xc0 + dragged * 4, l);
    f.emplace(0xc1 + dragged * 4, r);
    f.emplace(0xc2 + dragged * 4, t);
    f.emplace(0xc3 + dragged * 4, b);
  }
}

void Panels(Frames& f) {
  f.emplace(0x00, Tile(32, 32, 0xff26303d, 0xff2c3846, 4));
  f.emplace(0x2c, Tile(32, 32, 0xff181e27, 0xff1d2530, 4));
  FrameSet(f, 0x10, 6, [](Canvas& b) {
    Border(b, 6, kFace, kLight, kDark, false, kBlack);
    // Lies inside the six-pixel border: the black outline is at 0, the bevel at 1 and this gold
    // line at 3, counted from the outside.
    b.Outline(3, 3, b.W - 3, b.H - 3, kGold);
  });
  FrameSet(f, 0x24, 6, [](Canvas& b) {
    Border(b, 6, kFacePressed, kFace, kBlack, false, kBlack);
    b.Outline(3, 3, b.W - 3, b.H - 3, kGoldDim);
  });
  // Group box: etched line, the title gap ends after the eight pieces.
  FrameSet(f, 0x36, 4, [](Canvas& b) {
    // No Border call here, so only the two lines are visible and the rest stays clear. The light
    // line is the dark one moved a pixel right and down and is drawn second, so it wins where they
    // cross.
    b.Outline(1, 1, b.W - 1, b.H - 1, kDark);
    b.Outline(2, 2, b.W, b.H, kLight);
  });
  // These repeat the vertical strokes of the set's top left and top right corners, in the same
  // columns and from the same rows, but leave out the horizontal ones. A change to the line
  // positions above has to be made here too.
  Canvas gapLeft(4, 4), gapRight(4, 4);
  gapLeft.Fill(1, 1, 2, 4, kDark);
  gapLeft.Fill(2, 2, 3, 4, kLight);
  gapRight.Fill(2, 1, 3, 4, kDark);
  gapRight.Fill(3, 2, 4, 4, kLight);
  f.emplace(0x3e, gapLeft);
  f.emplace(0x3f, gapRight);
  FrameSet(f, 0x6a, 3, [](Canvas& b) { Border(b, 3, kWell, kLight, kDark, true, 0); });
  f.emplace(0x7a, Canvas(8, 8, kWell));
  FrameSet(f, 0x72, 4, [](Canvas& b) {
    Border(b, 4, kFacePressed, kLight, kDark, true, 0);
    b.Outline(2, 2, b.W - 2, b.H - 2, kGoldDim);
  });
  // The alpha is 0xc8, about 78 percent, so what lies beneath can show through when the frame is
  // blended; the next one has about 69 percent.
  f.emplace(0x7b, Canvas(16, 16, 0xc8101820));
  f.emplace(0xc8, Canvas(16, 16, 0xb0080c12));
}

void Bars(Frames& f) {
  // Progress bar: ends and trough, then the fill start, fill and end.
  Canvas trough(8, 14, kWell);
  trough.Fill(0, 0, 8, 1, kDark);
  trough.Fill(0, 13, 8, 14, kLight);
  // Both ends are cut from the finished trough so that their top and bottom edges line up with it;
  // only the outer side is then added.
  Canvas left = trough.Cut(0, 0, 4, 14), right = trough.Cut(0, 0, 4, 14);
  left.Fill(0, 0, 1, 14, kDark);
  right.Fill(3, 0, 4, 14, kLight);
  f.emplace(0x7c, left);
  f.emplace(0x7d, trough);
  f.emplace(0x7e, right);
  Canvas fill = Gradient(8, 14, 0xffe8c060, 0xff9a7020);
  // Clears the first and last row, where the trough has its dark and light edges, so the fill does
  // not cover them. The end pieces are cut afterwards and inherit the clear rows.
  fill.Fill(0, 0, 8, 1, kNone);
  fill.Fill(0, 13, 8, 14, kNone);
  f.emplace(0x7f, fill.Cut(0, 0, 2, 14));
  f.emplace(0x80, fill);
  // The fill changes only from row to row, so the same cut serves for both ends.
  f.emplace(0x81, fill.Cut(0, 0, 2, 14));
  // Selection bars: without focus one repeated piece; with focus ends and middle.
  f.emplace(0x82, Canvas(8, 16, kGrey));
  f.emplace(0x83, Canvas(4, 16, kBlue));
  f.emplace(0x84, Canvas(8, 16, kBlue));
  f.emplace(0x85, Canvas(4, 16, kBlue));
  // Focus bracket: a dotted gold line.
  for (uint32_t i = 0; i < 3; ++i) f.emplace(0x86 + i, Tile(4, 2, kNone, kGold, 2));
  f.emplace(0x8a, Canvas(2, 14, kText));
  // The colour of kBlue at half alpha.
  f.emplace(0x8b, Canvas(8, 14, 0x802f6fc0));
  // Sliders: horizontal left end, track, right end, knob; disabled +4; then vertical.
  for (int disabled = 0; disabled < 2; ++disabled) {
    const uint32_t well = disabled ? kGreyDark : kWell, knobFace = disabled ? kGrey : kFace;
    Canvas track(8, 8);
    // The track uses only rows 2 to 5 of its eight; the rows above and below stay clear.
    track.Fill(0, 2, 8, 6, well);
    track.Fill(0, 2, 8, 3, kDark);
    track.Fill(0, 5, 8, 6, kLight);
    Canvas hl = track.Cut(0, 0, 4, 8), hr = track.Cut(0, 0, 4, 8);
    hl.Fill(0, 2, 1, 6, kDark);
    hr.Fill(3, 2, 4, 6, kLight);
    // Four frames for each direction and state. The disabled vertical knob is 0xb4 + 4 + 3 = 0xbb,
    // the last of the sliders.
    const uint32_t h = 0xac + disabled * 4, v = 0xb4 + disabled * 4;
    f.emplace(h, hl);
    f.emplace(h + 1, track);
    f.emplace(h + 2, hr);
    f.emplace(h + 3, Button(10, 18, false, knobFace));
    // The horizontal track with x and y exchanged, edges and ends included. Keep the two in step
    // when changing either.
    Canvas vtrack(8, 8);
    vtrack.Fill(2, 0, 6, 8, well);
    vtrack.Fill(2, 0, 3, 8, kDark);
    vtrack.Fill(5, 0, 6, 8, kLight);
    Canvas vt = vtrack.Cut(0, 0, 8, 4), vb = vtrack.Cut(0, 0, 8, 4);
    vt.Fill(2, 0, 6, 1, kDark);
    vb.Fill(2, 3, 6, 4, kLight);
    f.emplace(v, vt);
    f.emplace(v + 1, vtrack);
    f.emplace(v + 2, vb);
    f.emplace(v + 3, Button(18, 10, false, knobFace));
  }
  // Tooltip: end piece (its width pads the text on both sides), middle, other end.
  Canvas tip(4, 18, 0xfff2e6b0);
  tip.Fill(0, 0, 4, 1, kBlack);
  tip.Fill(0, 17, 4, 18, kBlack);
  Canvas tipLeft = tip, tipRight = tip;
  tipLeft.Fill(0, 0, 1, 18, kBlack);
  tipRight.Fill(3, 0, 4, 18, kBlack);
  f.emplace(0xbc, tipLeft);
  Canvas tipMid(8, 18, 0xfff2e6b0);
  tipMid.Fill(0, 0, 8, 1, kBlack);
  tipMid.Fill(0, 17, 8, 18, kBlack);
  f.emplace(0xbd, tipMid);
  f.emplace(0xbe, tipRight);
}

// A frame's place in the set is its number, so a number without an entry must still get a picture,
// or every later frame would move down by one. Entries at or above count are left out.
gfxwriter::ImageSet Assemble(Frames& frames, uint32_t count) {
  gfxwriter::ImageSet set;
  for (uint32_t i = 0; i < count; ++i) {
    auto it = frames.find(i);
    set.Frames.push_back(it != frames.end() ? it->second.ToFrame() : Placeholder(i).ToFrame());
  }
  return set;
}

// A cursor: black outline around a white shape given as rows of '#'.
Canvas Cursor(const std::vector<std::string>& rows, uint32_t fill = kWhite) {
  // The shape is moved in by one pixel to leave room for the outline at the top and left. For the
  // outline to fit on all sides within 24 x 24, a shape may be at most 22 x 22. Rows may differ in
  // length; 'g' is gold whatever the fill, and characters other than '#' and 'g' stay clear.
  Canvas c(24, 24);
  for (int y = 0; y < int(rows.size()); ++y)
    for (int x = 0; x < int(rows[y].size()); ++x)
      if (rows[y][x] == '#') c.Set(x + 1, y + 1, fill);
      else if (rows[y][x] == 'g') c.Set(x + 1, y + 1, kGold);
  // The outline is written to a copy while the tests read the untouched shape. In a single canvas,
  // fresh outline pixels would count as shape and the black would spread on.
  Canvas out = c;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x)
      if (c.Get(x, y) == 0)
        for (int d = 0; d < 4; ++d) {
          // The four values of d give the right, left, lower and upper neighbour. Diagonal
          // neighbours do not count, so the outline stays open at outer corners.
          const int nx = x + (d == 0) - (d == 1), ny = y + (d == 2) - (d == 3);
          if (nx >= 0 && ny >= 0 && nx < 24 && ny < 24 && c.Get(nx, ny) != 0) out.Set(x, y, kBlack);
        }
  return out;
}


// Rows turned a quarter clockwise.
std::vector<std::string> Clockwise(const std::vector<std::string>& rows) {
  // The longest row decides the number of output rows; places missing from shorter rows become
  // '.'.
  size_t width = 0;
  for (const std::string& r : rows) width = std::max(width, r.size());
  std::vector<std::string> out(width, std::string(rows.size(), '.'));
  // Row y becomes column height - 1 - y, so the top row ends up at the right. The tip of the
  // eight-row straight arrow, row 0 column 4, moves to row 4 column 7 and points right.
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) out[x][rows.size() - 1 - y] = rows[y][x];
  return out;
}

// Frames 16 to 23: the camera actions of a drag (cursor shapes 0xe to 0x14 and 0x25).
void CameraCursors(Frames& f) {
  f.emplace(16, Cursor({"..#.....#..", ".##.....##.", "###########", ".##.....##.", "..#..#..#..", ".....#.....",
                        "...#####...", ".....#.....", ".....#....."}));                              // yaw and zoom
  f.emplace(17, Cursor({"...#...", "..###..", ".#####.", "...#...", "...#.gg", "...#.gg", "...#...", ".#####.",
                        "..###..", "...#..."}));                                                      // pitch
  f.emplace(18, Cursor({".....#.....", "....###....", ".....#.....", "..#..#..#..", ".##.ggg.##.", "####g.g####",
                        ".##.ggg.##.", "..#..#..#..", ".....#.....", "....###....", ".....#....."}));  // yaw and pitch
  f.emplace(19, Cursor({"..####...", ".#....#..", "#..#...#.", "#.###..#.", "#..#...#.", ".#....#..", "..#####..",
                        "......##.", ".......##"}));                                                  // zoom
  f.emplace(20, Cursor({"...####..", "..#....#.", ".#......#", ".#......#", ".#....###", "..#....#.", "...#...."},
                       kGold));                                                                       // turn
  f.emplace(21, Cursor({"..#.....#..", ".##.....##.", "###########", ".##.....##.", "..#.....#.."}, kGold));  // strafe
  f.emplace(22, Cursor({"...#...", "..###..", ".#####.", "...#...", "...#...", "...#...", "#######"}, kGold));  // raise
  f.emplace(23, Cursor({"..#...#..", ".##...##.", "#########", ".##...##.", "..#...#..", "...ggg...",
                        "..g...g..", "...ggg..."}));                                                  // yaw
}

// Frames 24 to 31: arrows pushing against the screen edges, clockwise from up
// (cursor shapes 0x2f to 0x36).
void EdgeArrows(Frames& f) {
  std::vector<std::string> straight = {"....#....", "...###...", "..#####..", ".#######.", "#########", "...###...",
                                       "...###...", "...###..."};
  std::vector<std::string> diagonal = {"..######", "...#####", "....####", "...#####", "..###.##", ".###...#",
                                       "###.....", ".#......"};
  // Each turn stores a straight arrow and the diagonal one that follows it clockwise, then rotates
  // both. Turn 0 gives 24 up and 25 up and right; turn 1 gives 26 right and 27 down and right. The
  // rows are rotated before Cursor adds the outline, so each shape again starts near the canvas's
  // top left.
  for (uint32_t turn = 0; turn < 4; ++turn) {
    f.emplace(24 + 2 * turn, Cursor(straight));
    f.emplace(25 + 2 * turn, Cursor(diagonal));
    straight = Clockwise(straight);
    diagonal = Clockwise(diagonal);
  }
}

constexpr uint32_t kRed = 0xffd23c32, kGreen = 0xff3cc850;

// Frames 32 to 46: the map view's shapes. 32 own unit, 33 other unit, 34 move
// here, 35 cannot go, 36 attack, 37 attack a friend, 38 to 44 the rally point
// of category masks 1 to 7 (a pennant per category), 45 the held item fits,
// 46 it does not.
void MapViewCursors(Frames& f) {
  const std::vector<std::string> brackets = {"###.....###", "#.........#", "#.........#", "...........",
                                             "...........", ".....#.....", "...........", "...........",
                                             "#.........#", "#.........#", "###.....###"};
  f.emplace(32, Cursor(brackets));
  f.emplace(33, Cursor(brackets, kGold));
  f.emplace(34, Cursor({"...###...", "...###...", "...###...", "#########", ".#######.", "..#####..", "...###...",
                        "....#....", ".........", "..#####..", ".#.....#."}, kGreen));
  f.emplace(35, Cursor({"...#####...", "..#.....#..", ".#.....#.#.", "#.....#...#", "#....#....#", "#...#.....#",
                        "#..#......#", ".#.#.....#.", "..#.....#..", "...#####..."}, kRed));
  const std::vector<std::string> crosshair = {".....#.....", "...#####...", "..#..#..#..", ".#...#...#.", ".#.......#.",
                                              "####.#.####", ".#.......#.", ".#...#...#.", "..#..#..#..",
                                              "...#####...", ".....#....."};
  f.emplace(36, Cursor(crosshair, kRed));
  f.emplace(37, Cursor(crosshair, kGold));
  // Rally masks 1 to 7 (shapes 0x26 to 0x2C): a pole with a pennant per category bit.
  for (uint32_t mask = 1; mask <= 7; ++mask) {
    std::vector<std::string> flag(13, "#.........");
    for (uint32_t bit = 0; bit < 3; ++bit) {
      if ((mask >> bit & 1) == 0) continue;
      // Each bit owns three rows with a free row between: bit 0 rows 1 to 3, bit 1 rows 5 to 7,
      // bit 2 rows 9 to 11. Mask 5 therefore shows the first and last pennant, as frame 42. The
      // replacement rows begin with '#' too, so the pole is unbroken.
      for (uint32_t r = 0; r < 3; ++r) flag[1 + 4 * bit + r] = r == 1 ? "#gggggg..." : "#ggg......";
    }
    flag.push_back("###.......");
    f.emplace(37 + mask, Cursor(flag));
  }
  const std::vector<std::string> box = {"###########", "#.........#", "#.........#", "#.........#", "#.........#",
                                        "#.........#", "#.........#", "#.........#", "###########"};
  f.emplace(45, Cursor(box, kGreen));
  std::vector<std::string> refused = box;
  // Two diagonals through the seven inner rows, from columns 2 and 8, meeting at row 4, column 5.
  // Columns 1 and 9 stay free, so the cross does not touch the box's sides.
  for (uint32_t i = 1; i < 8; ++i) {
    refused[i][i + 1] = '#';
    refused[i][9 - i] = '#';
  }
  f.emplace(46, Cursor(refused, kRed));
}

// Frames 47 to 55: the map editor's tools (cursor shapes 0x1c to 0x24): 47
// level, 48 water depth, 49 raise or lower, 50 no inflow, 51 smooth, 52
// resources, 53 paint, 54 fill to the border, 55 fill a region.
void EditorCursors(Frames& f) {
  // Hides the file's kBlue within this function; the water and inflow cursors take this lighter
  // tone.
  const uint32_t kBlue = 0xff3c78dc;
  f.emplace(47, Cursor({"....#....", "....#....", "....#....", "#########", ".........", "#########"}));
  f.emplace(48, Cursor({"....#....", "...###...", "..#####..", ".#######.", ".#######.", "..#####..", "...###..."},
                       kBlue));
  f.emplace(49, Cursor({"....#....", "...###...", "..#####..", "....#....", "....#....", "..#####..", "...###...",
                        "....#...."}));
  f.emplace(50, Cursor({"#.......#", ".#.....#.", "..#...#..", "...#.#...", "....#....", "...#.#...", "..#...#..",
                        ".#.....#.", "#.......#"}, kBlue));
  f.emplace(51, Cursor({".........", "..##.....", ".#..#...#", "#....#.#.", "......#..", ".........", "#########"}));
  f.emplace(52, Cursor({"...###...", "..#ggg#..", ".#ggggg#.", "#ggggggg#", ".#ggggg#.", "..#ggg#..", "...###..."}));
  f.emplace(53, Cursor({"......###", ".....###.", "....###..", "...###...", "..#.#....", ".###.....", "##.......",
                        "#........"}, kGold));
  f.emplace(54, Cursor({"#########", "#ggggggg#", "#g#####g#", "#g#...#g#", "#g#####g#", "#ggggggg#", "#########"}));
  f.emplace(55, Cursor({"#########", "#.......#", "#.ggggg.#", "#.ggggg.#", "#.ggggg.#", "#.......#", "#########"}));
}

}  // namespace

// The recipes share one map, and each stores under its own frame numbers. No number is used by two
// of them, so their order does not matter. The count 0xc9 is one past the highest number, 0xc8
// from Panels.
gfxwriter::ImageSet WindowGraphics() {
  Frames f;
  Panels(f);
  TitleBars(f);
  TitleButtons(f);
  PushButtons(f);
  CheckBoxes(f);
  ScrollBars(f);
  Bars(f);
  return Assemble(f, 0xc9);
}

// The map is empty, so Assemble returns sixteen placeholders, numbered 00 to 0f.
gfxwriter::ImageSet WindowClassGraphics() {
  Frames f;
  return Assemble(f, 0x10);
}

// Frames of the cursor set, in order: 0 arrow, 1 arrow pressed, 2 move,
// 3 resize \, 4 resize /, 5 resize vertical, 6 resize horizontal, 7 to 10 wait
// (animated), 11 jump offered, 12 drag item, 13 build, 14 build with Ctrl,
// 15 camera.
gfxwriter::ImageSet CursorGraphics() {
  const std::vector<std::string> arrow = {"#", "##", "###", "####", "#####", "######", "#######", "########",
                                          "#########", "##########", "######", "##.##", "#..##", "....##",
                                          ".....##", "......#"};
  Frames f;
  f.emplace(0, Cursor(arrow));
  f.emplace(1, Cursor(arrow, kGold));
  f.emplace(2, Cursor({"....#....", "...###...", "....#....", ".#..#..#.", "#########", ".#..#..#.", "....#....",
                       "...###...", "....#...."}));
  f.emplace(3, Cursor({"####.....", "##.......", "#.#......", "#..#.....", "....#....", ".....#..#", "......#.#",
                       ".......##", ".....####"}));
  f.emplace(4, Cursor({".....####", ".......##", "......#.#", ".....#..#", "....#....", "#..#.....", "#.#......",
                       "##.......", "####....."}));
  f.emplace(5, Cursor({"..#..", ".###.", "#####", "..#..", "..#..", "..#..", "..#..", "#####", ".###.", "..#.."}));
  f.emplace(6, Cursor({"..#......#..", ".##......##.", "############", ".##......##.", "..#......#.."}));
  for (int phase = 0; phase < 4; ++phase) {
    std::vector<std::string> glass = {"#########", "#.......#", ".#.....#.", "..#...#..", "...#.#...", "....#....",
                                      "...#.#...", "..#...#..", ".#.....#.", "#.......#", "#########"};
    // The sand runs from the top half into the bottom half.
    auto sand = [&](std::string& row) {
      // Fills only between the outer walls of the row. The row must contain a '#', as find would
      // otherwise return npos and the loop would run out of the string; with a single '#' nothing
      // is filled.
      const size_t first = row.find('#'), last = row.rfind('#');
      for (size_t i = first + 1; i < last; ++i) row[i] = 'g';
    };
    // The top loses its lowest row first and the bottom fills from its floor, so four rows hold
    // sand in every phase. Phase 0 fills rows 1 to 4; phase 3 fills row 1 and rows 9, 8 and 7.
    for (int r = 0; r < 4 - phase; ++r) sand(glass[1 + r]);
    for (int r = 0; r < phase; ++r) sand(glass[9 - r]);
    f.emplace(uint32_t(7 + phase), Cursor(glass));
  }
  f.emplace(11, Cursor({"....#....", "...#g#...", "..#ggg#..", ".#ggggg#.", "#ggggggg#", ".#ggggg#.", "..#ggg#..",
                        "...#g#...", "....#...."}));
  f.emplace(12, Cursor({"..##.##.", ".#..#..#", ".#..#..#", ".#..#..##", "##......#", "#.......#", "#.......#",
                        ".#.....#.", "..#####.."}));
  f.emplace(13, Cursor({"#", "##", "###", "####", "#####", "######", "##....ggg", "#.....g.g", "......ggg"}));
  f.emplace(14, Cursor({"#", "##", "###", "####", "#####", "######", "##..gg.gg", "#...g...g", "....gg.gg"}));
  f.emplace(15, Cursor({"..####.....", "#########..", "#.......###", "#..###..###", "#..#.#..###", "#..###..###",
                        "#.......###", "#########.."}));
  CameraCursors(f);
  EdgeArrows(f);
  MapViewCursors(f);
  EditorCursors(f);
  // Frames 0 to 15 are stored above and 16 to 55 by the four helpers, so no cursor falls back to a
  // placeholder.
  return Assemble(f, CURSOR_FRAME_COUNT);
}

}  // namespace gfxtool
