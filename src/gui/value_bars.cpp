/*
 * Draws progress bars and sliders, and keeps the transfer counters that feed one kind of bar.
 * Writers publish a whole set of counters under a sequence number, and the transfer bar's draw
 * takes a consistent copy, turns it into a range and value in its own record and hands that to the
 * plain bar's draw. The slider's draw and drag share one geometry computation, so the knob is
 * painted where the pointer puts it. User changes to a slider are clamped, posted as its message
 * and followed by a redraw.
 */
#include "gui/value_bars.h"

#include <algorithm>

#include "gui/buttons.h"
#include "platform/keyboard_input.h"
#include "graphics/fonts.h"

TransferCounterTable TransferCounters{};

void WriteTransferCounters(const TransferCounterSnapshot& counters) {
  // An odd sequence marks the write; a second writer waits for it. Every
  // access is sequentially consistent: the counters change a few times a
  // second, and no fence is needed that the thread checker cannot follow.
  uint32_t sequence = TransferCounters.Sequence.load();
  for (;;) {
    // The exchange must expect an even number, so it fails while another writer holds the sequence
    // odd, and the failure reloads the current value for the next try. Starting from 6, a writer
    // marks 7 here and stores 8 when done.
    sequence &= ~1u;
    if (TransferCounters.Sequence.compare_exchange_weak(sequence, sequence + 1)) break;
  }
  TransferCounters.ReceiveBlockSize.store(counters.ReceiveBlockSize);
  TransferCounters.ReceiveBytesMissing.store(counters.ReceiveBytesMissing);
  TransferCounters.ServeBlockSize.store(counters.ServeBlockSize);
  TransferCounters.PeerCount.store(counters.PeerCount);
  for (uint32_t i = 0; i < TRANSFER_MAX_PEERS; ++i)
    TransferCounters.PeerReceived[i].store(counters.PeerReceived[i]);
  TransferCounters.Sequence.store(sequence + 2);
}

// Returns a copy only if the same even sequence was seen before and after reading, so the fields
// belong to one write. Otherwise it copies again, spinning without a pause while a write is under
// way.
TransferCounterSnapshot ReadTransferCounters() {
  TransferCounterSnapshot s{};
  for (;;) {
    const uint32_t before = TransferCounters.Sequence.load();
    if (before & 1u) continue;
    s.ReceiveBlockSize = TransferCounters.ReceiveBlockSize.load();
    s.ReceiveBytesMissing = TransferCounters.ReceiveBytesMissing.load();
    s.ServeBlockSize = TransferCounters.ServeBlockSize.load();
    s.PeerCount = TransferCounters.PeerCount.load();
    for (uint32_t i = 0; i < TRANSFER_MAX_PEERS; ++i)
      s.PeerReceived[i] = TransferCounters.PeerReceived[i].load();
    if (TransferCounters.Sequence.load() == before) return s;
  }
}

// Fills the bar's range and value and returns whether there is unfinished progress to show.
// Serving takes precedence over receiving, and its value is that of the slowest peer: with a block
// of 1000 and peers at 1000 and 400, the bar stands at 400. With no peers, Maximum and Value keep
// their earlier contents.
bool TransferProgressOf(const TransferCounterSnapshot& counters, ProgressBarRecord& bar) {
  bar.Minimum = 0;
  if (counters.ServeBlockSize != 0) {
    // The count is capped because PeerReceived is read by this index.
    const uint32_t peers = std::min(counters.PeerCount, TRANSFER_MAX_PEERS);
    if (peers == 0) return false;
    uint32_t least = counters.ServeBlockSize;
    for (uint32_t i = 0; i < peers; ++i) least = std::min(least, counters.PeerReceived[i]);
    bar.Maximum = counters.ServeBlockSize;
    bar.Value = least;
  } else {
    // A peer's report of more missing bytes than the block holds counts as none received.
    bar.Maximum = counters.ReceiveBlockSize;
    bar.Value = counters.ReceiveBlockSize - std::min(counters.ReceiveBytesMissing, counters.ReceiveBlockSize);
    if (bar.Maximum == 0 && bar.Value == 0) return false;
  }
  return bar.Value < bar.Maximum;
}

namespace {

bool IsDisabled(const WindowRecord* window) { return (window->Flags & WINDOW_DISABLED) != 0; }
ImageSize PieceSize(uint32_t frame) { return WinGfxPieceSize(frame); }

// round(a / b) for a >= 0, b > 0, halves up.
uint64_t RoundedQuotient(uint64_t a, uint64_t b) { return (2 * a + b) / (2 * b); }
// round(a / b) for a >= 0, b > 0, halves down.
int64_t RoundedHalfDown(int64_t a, int64_t b) { return (2 * a + b - 1) / (2 * b); }

// --- ProgressBar.

void ProgressBarDraw(WindowRecord* window, ClipRect clip) {
  const ProgressBarRecord* bar = reinterpret_cast<const ProgressBarRecord*>(window);
  if (GraphicsVectors.Lock().Failed()) return;
  const int32_t w = window->Right - window->Left;
  // The left piece's width serves for both ends, so the right piece has to be equally wide.
  const int32_t e = PieceSize(FRAME_PROGRESS_LEFT).Width;
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_PROGRESS_LEFT, window->Left, window->Top, clip);
  TileWinGfxRow(window, e, 0, w - e, FRAME_PROGRESS_TROUGH, clip);
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_PROGRESS_RIGHT, window->Left + w - e, window->Top, clip);

  // A value below the minimum is an empty bar, not a wrapped full one.
  const uint32_t top = std::min(bar->Value, bar->Maximum);
  const uint32_t v = top > bar->Minimum ? top - bar->Minimum : 0;
  // A range of 1 keeps the divisions below defined when the maximum is not above the minimum; v is
  // 0 then, so the bar is empty and reads 0%.
  const uint32_t range = bar->Maximum > bar->Minimum ? bar->Maximum - bar->Minimum : 1;
  if (v > 0 && w > 2 * e) {
    // The product is formed in 64 bits, as it can exceed 32. For v 50 of range 200, w 110 and e 5,
    // the fill is 50 * 100 / 200 = 25 long.
    const int32_t f = int32_t(RoundedQuotient(uint64_t(v) * uint32_t(w - 2 * e), range));
    const int32_t s = PieceSize(FRAME_PROGRESS_FILL_START).Width;
    // A fill too short for both of its end pieces is left out, since they would overlap. With f
    // 25, s 10 and e 5, the start piece is at 5, the tiles run from 15 to 20 and the end piece is
    // at 20.
    if (f >= 2 * s) {
      GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_PROGRESS_FILL_START, window->Left + e, window->Top,
                                clip);
      TileWinGfxRow(window, e + s, 0, e + f - s, FRAME_PROGRESS_FILL, clip);
      GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_PROGRESS_FILL_END, window->Left + e + f - s,
                                window->Top, clip);
    }
  }
  if (window->State & PROGRESS_SHOW_PERCENT) {
    // v never exceeds range, so this is at most 100. Halves round up, so 199 of 200 already reads
    // 100%.
    const uint32_t percent = uint32_t(RoundedQuotient(uint64_t(v) * 100, range));
    // Room for the longest text, "100%", and its terminator.
    char16_t text[5];
    uint32_t n = 0;
    if (percent >= 100) {
      text[n++] = u'1';
      text[n++] = u'0';
      text[n++] = u'0';
    } else {
      if (percent >= 10) text[n++] = char16_t(u'0' + percent / 10);
      text[n++] = char16_t(u'0' + percent % 10);
    }
    text[n++] = u'%';
    text[n] = 0;
    DrawTextAligned(DisplaySurface, clip, WindowStyle.ProgressTextStyle, text,
                    {window->Left + w / 2, window->Top + WindowStyle.ProgressTextOffset});
  }
  GraphicsVectors.Unlock();
}

int32_t ProgressBarHover(WindowRecord*, int32_t, int32_t) { return PROGRESS_CURSOR_SHAPE; }

void TransferProgressBarDraw(WindowRecord* window, ClipRect clip) {
  ProgressBarRecord* bar = reinterpret_cast<ProgressBarRecord*>(window);
  // With nothing to show, even the empty trough is left undrawn.
  if (!TransferProgressOf(ReadTransferCounters(), *bar)) return;
  ProgressBarDraw(window, clip);
}

// --- Slider.

SliderRecord* AsSlider(WindowRecord* window) { return reinterpret_cast<SliderRecord*>(window); }
bool IsVertical(const WindowRecord* window) { return (window->State & SLIDER_VERTICAL) != 0; }

// First frame of the set for this direction and state; from it, 0 is the start piece, 1 the track,
// 2 the end piece and 3 the knob.
uint32_t SliderPieces(const WindowRecord* window) {
  return (IsVertical(window) ? FRAME_SLIDER_V : FRAME_SLIDER_H) +
         (IsDisabled(window) ? FRAME_SLIDER_DISABLED_OFFSET : 0);
}

// Held in 64 bits so that differences and products of 32-bit slider values don't overflow.
struct SliderGeometry {
  int64_t knob;  // the knob's length along the slider
  // How far the knob can travel: the window's length less the knob's, at least 1 because dragging
  // divides by it.
  int64_t track;  // T
  // Maximum less Minimum, at least 1 because drawing divides by it.
  int64_t range;  // R
  // Distance above Minimum, kept within 0 to range even if the record's Value lies outside its
  // limits.
  int64_t value;  // v
};

SliderGeometry GeometryOf(const SliderRecord* s) {
  const WindowRecord& w = s->Window;
  const ImageSize knob = PieceSize(SliderPieces(&w) + 3);
  SliderGeometry g;
  g.knob = IsVertical(&w) ? knob.Height : knob.Width;
  g.track = int64_t(IsVertical(&w) ? w.Bottom - w.Top : w.Right - w.Left) - g.knob;
  if (g.track <= 0) g.track = 1;
  g.range = int64_t(s->Maximum) - s->Minimum;
  if (g.range <= 0) g.range = 1;
  g.value = std::max<int64_t>(int64_t(std::min(s->Value, s->Maximum)) - s->Minimum, 0);
  g.value = std::min(g.value, g.range);
  return g;
}

// Takes a 64-bit value so that callers can add steps first and clamp after. If the limits are
// crossed, Minimum wins.
int32_t Clamped(const SliderRecord* s, int64_t value) {
  return int32_t(std::max<int64_t>(s->Minimum, std::min<int64_t>(s->Maximum, value)));
}

void PostSlider(SliderRecord* s) { QueueGuiMessage(s->Message, &s->Window); }
void SliderClick(SliderRecord* s) {
  if (s->Window.State & SLIDER_CLICK_SAMPLE) PlayClickSample(s->ClickSample);
}

void SliderDraw(WindowRecord* window, ClipRect clip) {
  const SliderRecord* s = AsSlider(window);
  if (GraphicsVectors.Lock().Failed()) return;
  const uint32_t pieces = SliderPieces(window);
  const SliderGeometry g = GeometryOf(s);
  const bool vertical = IsVertical(window);
  // Counted from the top or left, so a vertical slider has its maximum at the top. With range 100,
  // value 25 and track 200, a vertical knob sits at 150, or at 50 when reversed.
  int64_t along = vertical ? g.range - g.value : g.value;
  if (window->State & SLIDER_REVERSED) along = g.range - along;
  const int32_t knobAt = int32_t(RoundedHalfDown(along * g.track, g.range));
  const ImageSize start = PieceSize(pieces), end = PieceSize(pieces + 2), knob = PieceSize(pieces + 3);
  const ImageSize track = PieceSize(pieces + 1);
  if (vertical) {
    const int32_t h = window->Bottom - window->Top, x = (knob.Width - track.Width) >> 1;
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, pieces, window->Left + x, window->Top, clip);
    TileWinGfxColumn(window, x, start.Height, h - end.Height, pieces + 1, clip);
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, pieces + 2, window->Left + x, window->Bottom - end.Height,
                              clip);
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, pieces + 3, window->Left, window->Top + knobAt, clip);
  } else {
    const int32_t w = window->Right - window->Left, y = (knob.Height - track.Height) >> 1;
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, pieces, window->Left, window->Top + y, clip);
    TileWinGfxRow(window, start.Width, y, w - end.Width, pieces + 1, clip);
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, pieces + 2, window->Right - end.Width, window->Top + y,
                              clip);
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, pieces + 3, window->Left + knobAt, window->Top, clip);
  }
  GraphicsVectors.Unlock();
}

void SliderButtonDown(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  if (IsDisabled(window)) return;
  if (x < window->Left || x >= window->Right || y < window->Top || y >= window->Bottom) return;
  const ImageSize knob = PieceSize(SliderPieces(window) + 3);
  // The window may be thicker than the knob; only the strip the knob runs in takes the press. A
  // press anywhere along that strip starts a drag, but the value first changes in SliderDrag.
  if (IsVertical(window) ? x >= window->Left + knob.Width : y >= window->Top + knob.Height) return;
  window->State |= SLIDER_DRAGGING;
  SliderClick(AsSlider(window));
}

void SliderDrag(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  if ((window->State & SLIDER_DRAGGING) == 0) return;
  SliderRecord* s = AsSlider(window);
  const SliderGeometry g = GeometryOf(s);
  // Half the knob is taken off so that its middle follows the pointer, and vertical sliders
  // measure from the bottom to match the drawing. With Left 0, knob 10, track 100 and range 50, x
  // 45 gives p 40 and a value 20 above Minimum.
  const int64_t p = std::max<int64_t>(
      IsVertical(window) ? int64_t(window->Bottom) - y - g.knob / 2 : int64_t(x) - window->Left - g.knob / 2, 0);
  int64_t value = std::min<int64_t>(int64_t(s->Minimum) + RoundedHalfDown(p * g.range, g.track), s->Maximum);
  // Mirrors the value between the limits: 20 in 0 to 100 becomes 80.
  if (window->State & SLIDER_REVERSED) value = int64_t(s->Maximum) - (value - s->Minimum);
  s->Value = Clamped(s, value);
  PostSlider(s);
  InvalidateWindow(window);
}

void SliderButtonUp(WindowRecord* window, int32_t, int32_t, int32_t) {
  // Read before the bit is cleared, since the click below depends on it.
  const bool dragging = (window->State & SLIDER_DRAGGING) != 0;
  window->State &= ~SLIDER_DRAGGING;
  // Again: only a release that ends a drag answers the press's click.
  if (dragging && !IsDisabled(window)) SliderClick(AsSlider(window));
}

bool SliderKeyPress(WindowRecord* window, uint32_t key, uint32_t modifiers) {
  if (IsDisabled(window)) return KEY_DECLINED;
  SliderRecord* s = AsSlider(window);
  const uint32_t raise = IsVertical(window) ? KEY_UP : KEY_RIGHT;
  const uint32_t lower = IsVertical(window) ? KEY_DOWN : KEY_LEFT;
  if (key != raise && key != lower) return KEY_DECLINED;
  const bool jump = (modifiers & KEY_CTRL) != 0;
  int64_t value = s->Value;
  if (key == raise) value = jump ? s->Maximum : value + s->Step;
  else value = jump ? s->Minimum : value - s->Step;
  // The sum was made in 64 bits, so a step past the 32-bit limits stops at Maximum or Minimum
  // instead of wrapping. The click and message follow even if the value was already there.
  s->Value = Clamped(s, value);
  SliderClick(s);
  PostSlider(s);
  InvalidateWindow(window);
  return KEY_USED;
}

void SliderWheel(WindowRecord* window, int32_t, int32_t, int32_t steps) {
  // The wheel is ignored during a drag, when the pointer sets the value.
  if ((window->State & SLIDER_DRAGGING) || IsDisabled(window) || steps == 0) return;
  SliderRecord* s = AsSlider(window);
  // With a factor of 2 and a Step of 5, three wheel steps move the value by 30. Unlike a key
  // press, this makes no click.
  s->Value = Clamped(s, int64_t(s->Value) + int64_t(steps) * WindowStyle.SliderWheelFactor * s->Step);
  PostSlider(s);
  InvalidateWindow(window);
}

void SliderDisableCommand(WindowRecord* window, uint32_t messageId) {
  // The slider is addressed by the message it posts; a command for another id leaves it untouched.
  if (AsSlider(window)->Message != messageId) return;
  window->Flags |= WINDOW_DISABLED;
  DropFocus(window);
  InvalidateWindow(window);
}

void SliderEnableCommand(WindowRecord* window, uint32_t messageId) {
  if (AsSlider(window)->Message != messageId) return;
  window->Flags &= ~WINDOW_DISABLED;
  OfferFocus(window);
  InvalidateWindow(window);
}

constexpr WindowClassTable MakeProgressBarClass(void (*draw)(WindowRecord*, ClipRect)) {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = draw;
  t.Hover = ProgressBarHover;
  return t;
}

// Its Hover is the default: only the plain bar names the progress cursor.
constexpr WindowClassTable MakeTransferProgressBarClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = TransferProgressBarDraw;
  return t;
}

// Entries not replaced here, Hover among them, keep the default window behaviour.
constexpr WindowClassTable MakeSliderClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = SliderDraw;
  t.ButtonDown = SliderButtonDown;
  t.ButtonUp = SliderButtonUp;
  t.Drag = SliderDrag;
  t.KeyPress = SliderKeyPress;
  t.DisableCommand = SliderDisableCommand;
  t.EnableCommand = SliderEnableCommand;
  t.Wheel = SliderWheel;
  return t;
}

}  // namespace

const WindowClassTable ProgressBar = MakeProgressBarClass(ProgressBarDraw);
const WindowClassTable TransferProgressBar = MakeTransferProgressBarClass();
const WindowClassTable Slider = MakeSliderClass();
