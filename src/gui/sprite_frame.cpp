/*
 * Draws a window as four corners, four tiled edges and a tiled inside, all from the image set
 * named in its own record. The class is the default one with its Draw replaced. Piece sizes are
 * asked for on each draw, so the layout follows the images the owner has set. Image calls stay
 * between Lock and Unlock, and WindowDraw runs last even when the frame is skipped for a disabled
 * window, a null set or a failed lock.
 */
#include "gui/sprite_frame.h"

#include <algorithm>

namespace {

enum : uint32_t {
  PIECE_TOP_LEFT = 0,
  PIECE_TOP_RIGHT = 1,
  PIECE_TOP = 2,
  PIECE_LEFT = 3,
  PIECE_RIGHT = 4,
  PIECE_BOTTOM_LEFT = 5,
  PIECE_BOTTOM_RIGHT = 6,
  PIECE_BOTTOM = 7,
};

void SpriteFrameDraw(WindowRecord* window, ClipRect clip) {
  const SpriteFrameRecord* s = reinterpret_cast<const SpriteFrameRecord*>(window);
  if ((window->Flags & WINDOW_DISABLED) == 0 && s->Images && GraphicsVectors.Lock().Ok()) {
    const uint32_t f = s->FirstFrame;
    // A piece whose size can't be read counts as 0 by 0, so its neighbours close up over its place
    // and the rest is still drawn.
    auto size = [&](uint32_t piece) {
      const Result<ImageSize> r = GraphicsVectors.GetImageSize(s->Images, f + piece);
      return r.Failed() ? ImageSize{0, 0} : r.value;
    };
    auto draw = [&](uint32_t piece, int32_t x, int32_t y) {
      GraphicsVectors.DrawImage(DisplaySurface, s->Images, f + piece, x, y, clip);
    };
    // The clip is narrowed to the span because the last tile may overrun it: with 32-wide tiles
    // from 10 to 90, the third starts at 74 and would reach 106, over the corner.
    auto row = [&](uint32_t piece, int32_t x0, int32_t y, int32_t x1) {
      GraphicsVectors.TileImage(DisplaySurface, s->Images, f + piece, x0, y, x1, TileEndOneTile,
                                ClipRect{std::max(clip.Left, x0), clip.Top, std::min(clip.Right, x1), clip.Bottom});
    };
    auto column = [&](uint32_t piece, int32_t x, int32_t y0, int32_t y1) {
      GraphicsVectors.TileImage(DisplaySurface, s->Images, f + piece, x, y0, TileEndOneTile, y1,
                                ClipRect{clip.Left, std::max(clip.Top, y0), clip.Right, std::min(clip.Bottom, y1)});
    };
    const int32_t l = window->Left, t = window->Top, r = window->Right, b = window->Bottom;
    const ImageSize tl = size(PIECE_TOP_LEFT), tr = size(PIECE_TOP_RIGHT), bl = size(PIECE_BOTTOM_LEFT),
                    br = size(PIECE_BOTTOM_RIGHT);
    const ImageSize top = size(PIECE_TOP), left = size(PIECE_LEFT), right = size(PIECE_RIGHT),
                    bottom = size(PIECE_BOTTOM);
    draw(PIECE_TOP_LEFT, l, t);
    draw(PIECE_TOP_RIGHT, r - tr.Width, t);
    row(PIECE_TOP, l + tl.Width, t, r - tr.Width);
    column(PIECE_LEFT, l, t + tl.Height, b - bl.Height);
    column(PIECE_RIGHT, r - right.Width, t + tr.Height, b - br.Height);
    draw(PIECE_BOTTOM_LEFT, l, b - bl.Height);
    draw(PIECE_BOTTOM_RIGHT, r - br.Width, b - br.Height);
    row(PIECE_BOTTOM, l + bl.Width, b - bottom.Height, r - br.Width);
    const int32_t x0 = l + left.Width, y0 = t + top.Height, x1 = r - right.Width, y1 = b - bottom.Height;
    // FillFrame is an absolute frame number, unlike the pieces, which count from FirstFrame.
    GraphicsVectors.TileImage(DisplaySurface, s->Images, s->FillFrame, x0, y0, x1, y1,
                              ClipRect{std::max(clip.Left, x0), std::max(clip.Top, y0), std::min(clip.Right, x1),
                                       std::min(clip.Bottom, y1)});
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

constexpr WindowClassTable MakeSpriteFrameClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = SpriteFrameDraw;
  return t;
}

}  // namespace

const WindowClassTable SpriteFrame = MakeSpriteFrameClass();
