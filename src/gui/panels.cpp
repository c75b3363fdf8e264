/*
 * Implements the container and picture window classes as overrides of a few entries in the default
 * class table. Each Draw paints its own graphics between Lock and Unlock and then hands on to
 * WindowDraw, which also runs when the lock fails. The page stack keeps its shown page in
 * FirstChild, so the default routines see that page alone; work meant for hidden pages swaps them
 * in one after another. Page references must go through Relocate before anything else reads them.
 */
#include "gui/panels.h"

#include <algorithm>

#include "gui/buttons.h"
#include "graphics/fonts.h"

namespace {

bool IsDisabled(const WindowRecord* window) { return (window->Flags & WINDOW_DISABLED) != 0; }
ImageSize PieceSize(uint32_t frame) { return WinGfxPieceSize(frame); }

// Yields an inverted rectangle when the two do not overlap: a clip of 0 to 50 against a window of
// 80 to 120 gives Left 80, Right 50. Nothing here normalises it.
ClipRect Intersect(ClipRect a, const WindowRecord* w) {
  return {std::max(a.Left, w->Left), std::max(a.Top, w->Top), std::min(a.Right, w->Right),
          std::min(a.Bottom, w->Bottom)};
}

// A string that cannot be fetched becomes EmptyText, so measuring and drawing a title need no
// failure path.
const char16_t* StringOrEmpty(StringId id) {
  const Result<char16_t*> text = GetString(id);
  return text.Failed() ? EmptyText : text.value;
}

// --- GroupBox.

void GroupBoxLayout(WindowRecord* window) {
  // WindowLayout works from the window's own rectangle, so the box is shrunk to the area inside
  // its frame for that call and put back afterwards. With Top 10, a title 14 high and a corner 8
  // high, the children are laid out from 24. Leaving out the restore would shrink the box a little
  // more on every layout.
  const GroupBoxRecord* box = reinterpret_cast<const GroupBoxRecord*>(window);
  const int32_t left = window->Left, top = window->Top, right = window->Right, bottom = window->Bottom;
  const TextSize title = MeasureText(WindowStyle.GroupBoxTitleTextStyle, StringOrEmpty(box->Title));
  const ImageSize first = PieceSize(FRAME_GROUP_BOX), last = PieceSize(FRAME_GROUP_BOX + 3);
  window->Left = left + first.Width;
  window->Top = top + std::max(title.Height, first.Height);
  window->Right = right - last.Width;
  window->Bottom = bottom - last.Height;
  WindowLayout(window);
  window->Left = left;
  window->Top = top;
  window->Right = right;
  window->Bottom = bottom;
  // Width and Height are set again from the outer edges, so they describe the whole box and not
  // the shrunken area.
  window->Width = right - left;
  window->Height = bottom - top;
}

void GroupBoxDraw(WindowRecord* window, ClipRect clip) {
  if (GraphicsVectors.Lock().Ok()) {
    const GroupBoxRecord* box = reinterpret_cast<const GroupBoxRecord*>(window);
    // The TileWinGfx helpers take positions relative to the window, while DrawImage takes screen
    // positions; hence the x0 and y0 in some calls only.
    const int32_t w = window->Right - window->Left, h = window->Bottom - window->Top;
    const ImageSize topLeft = PieceSize(FRAME_GROUP_BOX), corner = PieceSize(FRAME_GROUP_BOX + 3);
    const int32_t x0 = window->Left, y0 = window->Top;
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_GROUP_BOX + 0, x0, y0, clip);
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_GROUP_BOX + 1, x0 + w - corner.Width, y0, clip);
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_GROUP_BOX + 2, x0, y0 + h - corner.Height, clip);
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_GROUP_BOX + 3, x0 + w - corner.Width,
                              y0 + h - corner.Height, clip);
    TileWinGfxColumn(window, 0, topLeft.Height, h - corner.Height, FRAME_GROUP_BOX + 5, clip);
    TileWinGfxColumn(window, w - corner.Width, topLeft.Height, h - corner.Height, FRAME_GROUP_BOX + 6, clip);
    TileWinGfxRow(window, corner.Width, h - corner.Height, w - corner.Width, FRAME_GROUP_BOX + 7, clip);

    const uint32_t style = WindowStyle.GroupBoxTitleTextStyle;
    const char16_t* title = StringOrEmpty(box->Title);
    const TextSize text = MeasureText(style, title);
    const int32_t gapLeft = PieceSize(FRAME_GROUP_TITLE_LEFT).Width;
    const int32_t gapRight = PieceSize(FRAME_GROUP_TITLE_RIGHT).Width;
    // Centring applies to the text and not to its end caps. With w 200, text 60 and a left cap of
    // 4, start is 70 - 4 = 66, the text covers 70 to 130 and the right cap begins at 130.
    const int32_t start =
        (window->State & GROUP_BOX_TITLE_CENTRED) ? ((w - text.Width) >> 1) - gapLeft : topLeft.Width;
    // The top edge is tiled in two stretches, before and after the title, so no line runs behind
    // the text.
    TileWinGfxRow(window, topLeft.Width, 0, start, FRAME_GROUP_BOX + 4, clip);
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_GROUP_TITLE_LEFT, x0 + start, y0, clip);
    DrawTextAligned(DisplaySurface, clip, style, title, {x0 + start + gapLeft, y0});
    const int32_t after = start + gapLeft + text.Width;
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_GROUP_TITLE_RIGHT, x0 + after, y0, clip);
    TileWinGfxRow(window, after + gapRight, 0, w - corner.Width, FRAME_GROUP_BOX + 4, clip);
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

// --- ImageBox.

TextPoint ImagePlacement(const WindowRecord* window, const GfxResource* images, uint32_t frame) {
  // An image of unknown size counts as 0 by 0, so the spare space is then the whole window.
  const Result<ImageSize> size = GraphicsVectors.GetImageSize(images, frame);
  const ImageSize s = size.Failed() ? ImageSize{0, 0} : size.value;
  // Spare space turns negative for an image larger than the window, and the aligned image then
  // starts left of or above it. In a window 100 wide an image of 40 has 60 spare: centring adds
  // 30, right alignment 60.
  const int32_t spareX = window->Width - s.Width, spareY = window->Height - s.Height;
  const uint32_t state = window->State;
  int32_t x = window->Left, y = window->Top;
  // Right alignment wins over centring when both bits are set, and bottom wins likewise below.
  if (state & IMAGE_ALIGN_RIGHT) x += spareX;
  else if (state & IMAGE_CENTRE_X) x += spareX >> 1;
  if (state & IMAGE_ALIGN_BOTTOM) y += spareY;
  else if (state & IMAGE_CENTRE_Y) y += spareY >> 1;
  return {x, y};
}

void ImageBoxDraw(WindowRecord* window, ClipRect clip) {
  const ImageBoxRecord* box = reinterpret_cast<const ImageBoxRecord*>(window);
  // This return also skips WindowDraw, unlike a failed lock, so a disabled box or one without
  // images does nothing at all.
  if (IsDisabled(window) || box->Images == nullptr) return;
  if (GraphicsVectors.Lock().Ok()) {
    const ClipRect inner = Intersect(clip, window);
    const TextPoint at = ImagePlacement(window, box->Images, box->Frame);
    // The shadow goes first so that the image covers it where they overlap.
    if (window->State & IMAGE_SHADOW)
      GraphicsVectors.DrawImageTinted(DisplaySurface, box->Images, box->Frame, SHADOW_TINT, at.X + box->ShadowX,
                                      at.Y + box->ShadowY, inner);
    if (window->State & IMAGE_STRETCH)
      GraphicsVectors.StretchImage(DisplaySurface, box->Images, box->Frame, window->Left, window->Top,
                                   window->Width, window->Height);
    else
      GraphicsVectors.DrawImage(DisplaySurface, box->Images, box->Frame, at.X, at.Y, inner);
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

// Uses the same placement as the unstretched drawing, so a hit matches the pixels on screen.
bool ImageOpaqueAt(const WindowRecord* window, int32_t x, int32_t y) {
  const ImageBoxRecord* box = reinterpret_cast<const ImageBoxRecord*>(window);
  if (box->Images == nullptr) return false;
  const TextPoint at = ImagePlacement(window, box->Images, box->Frame);
  return GraphicsVectors.HitTestImage(box->Images, box->Frame, at.X, at.Y, x, y);
}

WindowRecord* ImageBoxHitTest(WindowRecord* window, int32_t x, int32_t y) {
  // The tests run in order of precedence: never hit beats the plain rectangle, which beats the two
  // ways of testing pixels.
  const uint32_t state = window->State;
  if (state & IMAGE_NEVER_HIT) return nullptr;
  if (state & IMAGE_HIT_RECTANGLE) return WindowHitTest(window, x, y);
  // Here the children are asked first, and the image's transparency matters only when the box
  // itself would be the hit. A child over a transparent pixel can therefore still be hit, unlike
  // in the case below.
  if (window->Flags & WINDOW_HIT_OUTSIDE) {
    WindowRecord* hit = WindowHitTest(window, x, y);
    if (hit == window && !ImageOpaqueAt(window, x, y)) return nullptr;
    return hit;
  }
  // A transparent pixel is a miss even where a child lies.
  if (!ImageOpaqueAt(window, x, y)) return nullptr;
  return WindowHitTest(window, x, y);
}

// --- FillPanel.

void FillPanelDraw(WindowRecord* window, ClipRect clip) {
  const FillPanelRecord* panel = reinterpret_cast<const FillPanelRecord*>(window);
  if (GraphicsVectors.Lock().Ok()) {
    // The image set decides what FrameOrColour means: a colour without one, a frame number with
    // one.
    if (panel->Images == nullptr) {
      GraphicsVectors.FillRectBlend(DisplaySurface, panel->FrameOrColour, window->Left, window->Top, window->Right,
                                    window->Bottom, clip);
    } else {
      // Only the right and bottom edges are narrowed to the panel, which cuts the last tiles; the
      // left and top limits stay those of the caller's clip.
      ClipRect inner = clip;
      inner.Right = std::min(inner.Right, window->Right);
      inner.Bottom = std::min(inner.Bottom, window->Bottom);
      const Result<ImageSize> size = GraphicsVectors.GetImageSize(panel->Images, panel->FrameOrColour);
      const ImageSize s = size.Failed() ? ImageSize{0, 0} : size.value;
      // Repeating needs a size above zero, as the loops advance by it. An unknown size therefore
      // gives a single draw.
      const bool right = (window->State & FILL_REPEAT_RIGHT) && s.Width > 0;
      const bool down = (window->State & FILL_REPEAT_DOWN) && s.Height > 0;
      // Tiling starts at the panel's corner whatever the clip, so a partial redraw keeps the
      // pattern in place. With Top 0, tiles 32 high and a bottom limit of 100, rows start at 0,
      // 32, 64 and 96. The first row is drawn even without repeating.
      for (int32_t y = window->Top; y == window->Top || (down && y < inner.Bottom); y += s.Height) {
        for (int32_t x = window->Left; x == window->Left || (right && x < inner.Right); x += s.Width) {
          if (window->State & FILL_SHADOW)
            GraphicsVectors.DrawImageTinted(DisplaySurface, panel->Images, panel->FrameOrColour, SHADOW_TINT,
                                            x + panel->ShadowX, y + panel->ShadowY, inner);
          GraphicsVectors.DrawImage(DisplaySurface, panel->Images, panel->FrameOrColour, x, y, inner);
          // The breaks are needed for a zero size: x would stay equal to Left and the loop would
          // not end.
          if (!right) break;
        }
        if (!down) break;
      }
    }
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

// Only the children are ever hit; the window itself lets the press through.
WindowRecord* ChildrenOnlyHitTest(WindowRecord* window, int32_t x, int32_t y) {
  WindowRecord* hit = WindowHitTest(window, x, y);
  return hit == window ? nullptr : hit;
}

// --- PageStack.

uint32_t PageCount(const WindowRecord* stack) { return stack->State; }

// Must run once on a fresh template, because it adds the base to every stored offset. Hidden pages
// are relocated here too, as FirstChild reaches only one of them. The first page becomes the shown
// one, and a stack without pages shows nothing.
void PageStackRelocate(WindowRecord* window, uint8_t* base) {
  WindowRecord** pages = PageStackPages(window);
  for (uint32_t i = 0; i < PageCount(window); ++i) {
    // The marker has to be tested before the base is added, or it would turn into a stray pointer.
    if (pages[i] == PAGE_NONE) {
      pages[i] = nullptr;
      continue;
    }
    pages[i] = reinterpret_cast<WindowRecord*>(base + reinterpret_cast<uintptr_t>(pages[i]));
    RelocateWindowList(pages[i], base);
  }
  window->FirstChild = PageCount(window) > 0 ? pages[0] : nullptr;
}

// Runs the default routine once per page, each page in turn made the shown one.
template <typename Routine>
void ForEveryPage(WindowRecord* window, Routine routine) {
  // The shown page is saved and put back, so a routine may rely on FirstChild during its call but
  // cannot change the selection. None pages are passed over.
  WindowRecord* shown = window->FirstChild;
  WindowRecord** pages = PageStackPages(window);
  for (uint32_t i = 0; i < PageCount(window); ++i) {
    if (pages[i] == nullptr) continue;
    window->FirstChild = pages[i];
    routine();
  }
  window->FirstChild = shown;
}

// Hidden pages are laid out as well, since SelectPage swaps pages without a layout.
void PageStackLayout(WindowRecord* window) {
  ForEveryPage(window, [&] { WindowLayout(window); });
  window->Width = window->Right - window->Left;
  window->Height = window->Bottom - window->Top;
}

// The mask applies before the new bits: flags 0x5 with mask ~0x1 and bits 0x8 become 0xc. Children
// are called through their class, so a nested stack passes the change on to its own hidden pages.
void PageStackSetFlags(WindowRecord* window, uint32_t andMask, uint32_t orBits) {
  window->Flags = (window->Flags & andMask) | orBits;
  ForEveryPage(window, [&] {
    for (WindowRecord* child = window->FirstChild; child; child = child->NextSibling)
      child->Class->SetFlags(child, andMask, orBits);
  });
}

void PageStackDisableCommand(WindowRecord* window, uint32_t messageId) {
  ForEveryPage(window, [&] { WindowDisableCommand(window, messageId); });
}

void PageStackEnableCommand(WindowRecord* window, uint32_t messageId) {
  ForEveryPage(window, [&] { WindowEnableCommand(window, messageId); });
}

// Pre-order over a sibling list and the trees below it.
template <typename Visit>
void ForEachInList(WindowRecord* first, Visit visit) {
  // The next link is read after the visit, so a visitor must not unlink the window it is given.
  // Inside a nested page stack only the shown page is walked.
  for (WindowRecord* w = first; w; w = w->NextSibling) {
    visit(w);
    ForEachInList(w->FirstChild, visit);
  }
}

constexpr WindowClassTable MakeGroupBoxClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = GroupBoxDraw;
  t.Layout = GroupBoxLayout;
  return t;
}

constexpr WindowClassTable MakeImageBoxClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = ImageBoxDraw;
  t.HitTest = ImageBoxHitTest;
  return t;
}

constexpr WindowClassTable MakeFillPanelClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = FillPanelDraw;
  t.HitTest = ChildrenOnlyHitTest;
  return t;
}

constexpr WindowClassTable MakePageStackClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Relocate = PageStackRelocate;
  t.Layout = PageStackLayout;
  t.HitTest = ChildrenOnlyHitTest;
  t.SetFlags = PageStackSetFlags;
  t.DisableCommand = PageStackDisableCommand;
  t.EnableCommand = PageStackEnableCommand;
  return t;
}

}  // namespace

const WindowClassTable GroupBox = MakeGroupBoxClass();
const WindowClassTable ImageBox = MakeImageBoxClass();
const WindowClassTable FillPanel = MakeFillPanelClass();
const WindowClassTable PageStack = MakePageStackClass();

// An index past the end, or one whose page is already shown, changes nothing. Otherwise the old
// page gives up the focus before the swap and the new page is offered it after, and the redraw is
// requested last.
void SelectPage(WindowRecord* stack, uint32_t index) {
  if (index >= PageCount(stack)) return;
  // A none page is selected like any other: the stack then shows nothing.
  WindowRecord* page = PageStackPages(stack)[index];
  if (page == stack->FirstChild) return;
  WindowRecord* shown = stack->FirstChild;
  ForEachInList(shown, [](WindowRecord* w) { DropFocus(w); });
  // Dropping may only pass the focus on within the page being hidden; a
  // hidden window must not keep it.
  bool focusHidden = false;
  // This needs a second walk, because dropping the focus from one window may hand it to another
  // that was already visited.
  ForEachInList(shown, [&](WindowRecord* w) { focusHidden |= w == FocusWindow; });
  if (focusHidden) SetFocusWindow(nullptr);
  stack->FirstChild = page;
  ForEachInList(page, [](WindowRecord* w) { OfferFocus(w); });
  InvalidateWindow(stack);
}

// Compares pointers, so a page listed twice reports its first position. A stack with no pages
// gives an empty result.
std::optional<uint32_t> GetPageIndex(WindowRecord* stack) {
  WindowRecord** pages = PageStackPages(stack);
  for (uint32_t i = 0; i < PageCount(stack); ++i)
    if (pages[i] == stack->FirstChild) return i;  // a none page shown: the first none page
  return std::nullopt;
}

// Takes the image set and frame as arguments, so a caller can ask about a picture other than the
// one stored in the box.
TextPoint ImageBoxPlacement(const WindowRecord* window, const GfxResource* images, uint32_t frame) {
  return ImagePlacement(window, images, frame);
}
