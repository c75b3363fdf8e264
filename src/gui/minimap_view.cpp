#include "gui/minimap_view.h"

#include <algorithm>

#include "graphics/graphics_vectors.h"
#include "graphics/images.h"
#include "platform/bytes.h"
#include "gui/gui_messages.h"
#include "platform/fixed_math.h"

namespace {

constexpr uint32_t MINIMAP_OFF_MAP = 0xff000000;
constexpr uint32_t MINIMAP_OPAQUE = 0xff000000;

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

// The lattice point under a window point, from the transform made once.
MinimapPoint PointAt(const MinimapViewRecord* view, const MinimapTransform& t, int32_t x, int32_t y) {
  const int32_t dx = ((view->Window.Left + view->Window.Right) >> 1) - x;
  const int32_t dy = ((view->Window.Top + view->Window.Bottom) >> 1) - y;
  // 32-bit products, wrapping as the machine arithmetic does.
  const auto mul = [](int64_t k, int32_t v) { return uint32_t(int32_t(k)) * uint32_t(v); };
  return {int32_t(uint32_t(view->CentreX) - (mul(t.a, dx) + mul(t.c, dy))),
          int32_t(uint32_t(view->CentreY) - (mul(t.b, dx) + mul(t.d, dy)))};
}

// Every window pixel shows the picture's pixel at the lattice point a press
// there would give, so the picture turns and zooms with the view; off the map
// is black. Runs of one colour go out as one fill.
void DrawTransformed(const MinimapViewRecord* view, const FrameView& frame, ClipRect clip) {
  const MinimapTransform t = TransformOf(view);
  const WindowRecord& w = view->Window;
  const ClipRect area{std::max(clip.Left, w.Left), std::max(clip.Top, w.Top), std::min(clip.Right, w.Right),
                      std::min(clip.Bottom, w.Bottom)};
  const int32_t width = frame.Frame.Width, height = frame.Frame.Height;
  const auto colourAt = [&](int32_t x, int32_t y) {
    const MinimapPoint p = PointAt(view, t, x, y);
    const int32_t column = p.x >> 12, row = p.y >> 12;
    if (column < 0 || row < 0 || column >= width || row >= height) return MINIMAP_OFF_MAP;
    return ReadU32(frame.Pixels + (size_t(row) * size_t(width) + size_t(column)) * 4) | MINIMAP_OPAQUE;
  };
  for (int32_t y = area.Top; y < area.Bottom; ++y) {
    int32_t runStart = area.Left;
    uint32_t runColour = colourAt(runStart, y);
    for (int32_t x = area.Left + 1; x <= area.Right; ++x) {
      const uint32_t colour = x < area.Right ? colourAt(x, y) : ~runColour;
      if (colour == runColour) continue;
      GraphicsVectors.FillRectBlend(DisplaySurface, runColour, runStart, y, x, y + 1, area);
      runStart = x;
      runColour = colour;
    }
  }
}

void MinimapViewDraw(WindowRecord* window, ClipRect clip) {
  const auto* view = reinterpret_cast<const MinimapViewRecord*>(window);
  FrameView frame;
  if (view->Image != nullptr && LookupFrame(view->Image, 0, frame) && frame.BytesPerPixel == 4 &&
      frame.Frame.StoredX == 0 && frame.Frame.StoredY == 0 && frame.Frame.StoredWidth == uint32_t(frame.Frame.Width) &&
      frame.Frame.StoredHeight == uint32_t(frame.Frame.Height) && GraphicsVectors.Lock().Ok()) {
    DrawTransformed(view, frame, clip);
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
  return PointAt(view, TransformOf(view), x, y);
}
