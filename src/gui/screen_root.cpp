/*
 * Paints a screen's backdrop from its state bits, background first and frame over it, then lets
 * WindowDraw do the rest. If no bit asks for a backdrop the display is not locked at all.
 */
#include "gui/screen_root.h"

#include "gui/buttons.h"

namespace {

void ScreenRootDraw(WindowRecord* window, ClipRect clip) {
  const uint32_t state = window->State;
  const bool dark = (state & SCREEN_ROOT_DARK) != 0;
  if ((state & (SCREEN_ROOT_BACKGROUND | SCREEN_ROOT_FRAME | SCREEN_ROOT_DARK)) && GraphicsVectors.Lock().Ok()) {
    const int32_t width = window->Right - window->Left, height = window->Bottom - window->Top;
    // The dark bit alone is enough for both the background and the frame, and it overrides the
    // normal pieces when their bits are set too.
    if (state & (SCREEN_ROOT_BACKGROUND | SCREEN_ROOT_DARK))
      TileWinGfxRect(window, 0, 0, width, height, dark ? FRAME_SCREEN_DARK_BACKGROUND : FRAME_SCREEN_BACKGROUND,
                     clip);
    if (state & (SCREEN_ROOT_FRAME | SCREEN_ROOT_DARK)) {
      const uint32_t base = dark ? FRAME_SCREEN_DARK_FRAME_SET : FRAME_SCREEN_FRAME_SET;
      DrawWinGfxFrameSet(window, base, base + 3, clip);  // corner size from the bottom-right piece
    }
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

constexpr WindowClassTable MakeScreenRootClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = ScreenRootDraw;
  return t;
}

}  // namespace

const WindowClassTable ScreenRoot = MakeScreenRootClass();
