#include "gui/minimap_view.h"

#include "graphics/graphics_vectors.h"
#include "gui/gui_messages.h"
#include "platform/fixed_math.h"

namespace {

// The press-to-lattice transform of the view's scale and angle: the lattice
// rows run at 60 degrees, so a screen step maps to a sheared lattice step.
struct MinimapTransform {
  int64_t a, b, c, d;
};

MinimapTransform TransformOf(const MinimapViewRecord* view) {
  const int64_t cosine = (int64_t(view->Scale) * CosOf(view->Angle)) >> 28;
  const int64_t sine = (int64_t(view->Scale) * SinOf(view->Angle)) >> 28;
  const int64_t cHalf = (cosine * 2148556) >> 21, sHalf = (sine * 2148556) >> 21;
  return {((sine * 1863324) >> 20) - cHalf, 2 * cHalf, ((-cosine * 1863324) >> 20) - sHalf, 2 * sHalf};
}

void MinimapViewDraw(WindowRecord* window, ClipRect clip) {
  const auto* view = reinterpret_cast<const MinimapViewRecord*>(window);
  if (view->Image != nullptr && GraphicsVectors.Lock().Ok()) {
    GraphicsVectors.StretchImage(DisplaySurface, view->Image, 0, window->Left, window->Top, window->Width,
                                 window->Height);
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

void MinimapViewButtonDown(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  auto* view = reinterpret_cast<MinimapViewRecord*>(window);
  const MinimapPoint point = MinimapPointAt(view, x, y);
  view->PressX = point.x;
  view->PressY = point.y;
  QueueGuiMessage(view->MessageId, window);
}

constexpr WindowClassTable MakeMinimapViewClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = MinimapViewDraw;
  t.ButtonDown = MinimapViewButtonDown;
  return t;
}

}  // namespace

const WindowClassTable MinimapView = MakeMinimapViewClass();

MinimapPoint MinimapPointAt(const MinimapViewRecord* view, int32_t x, int32_t y) {
  const MinimapTransform t = TransformOf(view);
  const int32_t dx = ((view->Window.Left + view->Window.Right) >> 1) - x;
  const int32_t dy = ((view->Window.Top + view->Window.Bottom) >> 1) - y;
  // 32-bit products, wrapping as the machine arithmetic does.
  const auto mul = [](int64_t k, int32_t v) { return uint32_t(int32_t(k)) * uint32_t(v); };
  return {int32_t(uint32_t(view->CentreX) - (mul(t.a, dx) + mul(t.c, dy))),
          int32_t(uint32_t(view->CentreY) - (mul(t.b, dx) + mul(t.d, dy)))};
}
