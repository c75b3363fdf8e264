// Window records and screens: every visible piece of the user interface is a
// tree of WindowRecords. A shown tree is a screen; the open screens form a
// stack drawn from the bottom up, and only the top screen takes input. Trees
// are static ScreenTemplates whose links are byte offsets from the block's
// start until the first opening turns them into references.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/graphics_vectors.h"
#include "platform/result.h"

struct WindowClassTable;

// One window. Template form and live form share the layout; only the three
// links change meaning at relocation (offset or TEMPLATE_NO_LINK before,
// reference or null after).
struct WindowRecord {
  WindowRecord* NextSibling;  // in a screen root: the screen above it
  WindowRecord* FirstChild;   // in a page stack: the page shown
  WindowRecord* Parent;       // null in a screen root
  const WindowClassTable* Class;
  int32_t Left, Top, Right, Bottom;  // right and bottom exclusive
  int32_t LeftOffset, TopOffset, RightOffset, BottomOffset;
  uint32_t LeftAnchor, TopAnchor, RightAnchor, BottomAnchor;  // unsigned 1.31 of the parent's size
  int32_t Width;   // -1 marks a record not yet relocated
  int32_t Height;
  uint32_t Flags;  // WindowFlags
  uint32_t State;  // meaning belongs to the class
};
static_assert(sizeof(WindowRecord) == 96);
static_assert(offsetof(WindowRecord, Left) == 32 && offsetof(WindowRecord, LeftAnchor) == 64 &&
              offsetof(WindowRecord, Width) == 80 && offsetof(WindowRecord, State) == 92);

// Class fields follow the common record; a widget that posts keeps its
// MessageId in the first of them.
inline uint32_t* FirstClassField(WindowRecord* window) { return reinterpret_cast<uint32_t*>(window + 1); }

// WindowFlags.
constexpr uint32_t WINDOW_ACTIVE = 0x1;  // belongs to the top screen
constexpr uint32_t WINDOW_FOCUS_FIRST = 0x2;  // takes the focus first when its screen opens or is raised
constexpr uint32_t WINDOW_HAS_FOCUS = 0x4;  // written only by SetFocusWindow
constexpr uint32_t WINDOW_DISABLED = 0x8;
constexpr uint32_t WINDOW_FOCUSABLE = 0x20;
constexpr uint32_t WINDOW_HIT_OUTSIDE = 0x40;  // asked by the hit test even outside its rectangle
constexpr uint32_t WINDOW_ALTERNATE_PRESS = 0x80;  // the current press is a double click or a right press
constexpr uint32_t WINDOW_HAS_TOOLTIP = 0x100;  // a tooltip word lies right ahead of the record
constexpr uint32_t WINDOW_TOOLTIP_TEXT = 0x200;  // the tooltip word is a text reference, not a StringId
constexpr uint32_t WINDOW_TAKES_FOCUS = WINDOW_FOCUS_FIRST | WINDOW_FOCUSABLE;

// A screen root whose state holds this ignores presses: they go to its
// OnClickOutside and the screens below.
constexpr uint32_t SCREEN_IGNORES_PRESSES = 0x100;

// Anchors.
constexpr uint32_t ANCHOR_FULL = 0x80000000u;
constexpr uint32_t ANCHOR_HALF = 0x40000000u;
constexpr int32_t TEMPLATE_UNRELOCATED = -1;

// Template links. A template is written with offsets in the link fields;
// these two helpers give the field values.
inline WindowRecord* const TEMPLATE_NO_LINK = reinterpret_cast<WindowRecord*>(~uintptr_t(0));
inline WindowRecord* TemplateLink(size_t offset) { return reinterpret_cast<WindowRecord*>(offset); }

// The tooltip word ahead of a record with WINDOW_HAS_TOOLTIP: a StringId, or
// with WINDOW_TOOLTIP_TEXT the address of a 16-bit text. In a template it is
// written as the member right before the record.
struct TooltipWord {
  uintptr_t Text;
};
uintptr_t ReadTooltipWord(const WindowRecord* window);

// The operations of a class. Every class is a full table; a slot a class does
// not replace holds the shared default routine.
using WindowPointRoutine = void (*)(WindowRecord* window, int32_t x, int32_t y, int32_t wheel);
struct WindowClassTable {
  void (*Relocate)(WindowRecord* window, uint8_t* base);                       // 0
  void (*NoOp)(WindowRecord* window);                                          // 1
  void (*Draw)(WindowRecord* window, ClipRect clip);                           // 2
  void (*Layout)(WindowRecord* window);                                        // 3
  WindowPointRoutine ButtonDown;                                               // 4
  WindowPointRoutine ButtonUp;                                                 // 5
  WindowPointRoutine MiddleDown;                                               // 6
  WindowPointRoutine MiddleUp;                                                 // 7
  WindowPointRoutine Drag;                                                     // 8
  WindowPointRoutine MiddleDrag;                                               // 9
  int32_t (*Hover)(WindowRecord* window, int32_t x, int32_t y);                // 10: cursor shape
  WindowRecord* (*HitTest)(WindowRecord* window, int32_t x, int32_t y);        // 11: null for none
  // True when the window used the key; a declined key goes on to the next.
  bool (*KeyPress)(WindowRecord* window, uint32_t key, uint32_t modifiers);    // 12
  void (*SetFlags)(WindowRecord* window, uint32_t andMask, uint32_t orBits);   // 13
  void (*DisableCommand)(WindowRecord* window, uint32_t messageId);            // 14
  void (*EnableCommand)(WindowRecord* window, uint32_t messageId);             // 15
  void (*Tick)(WindowRecord* window);                                          // 16
  void (*Wheel)(WindowRecord* window, int32_t x, int32_t y, int32_t steps);    // 17
};
static_assert(sizeof(WindowClassTable) == 18 * sizeof(void*));

constexpr bool KEY_USED = true;
constexpr bool KEY_DECLINED = false;

// The shared defaults.
void WindowRelocate(WindowRecord* window, uint8_t* base);
void WindowNoOp(WindowRecord* window);
void WindowDraw(WindowRecord* window, ClipRect clip);
void WindowLayout(WindowRecord* window);
void WindowButtonDown(WindowRecord* window, int32_t x, int32_t y, int32_t wheel);
void WindowButtonUp(WindowRecord* window, int32_t x, int32_t y, int32_t wheel);
void WindowMiddleDown(WindowRecord* window, int32_t x, int32_t y, int32_t wheel);
void WindowMiddleUp(WindowRecord* window, int32_t x, int32_t y, int32_t wheel);
void WindowDrag(WindowRecord* window, int32_t x, int32_t y, int32_t wheel);
void WindowMiddleDrag(WindowRecord* window, int32_t x, int32_t y, int32_t wheel);
int32_t WindowHover(WindowRecord* window, int32_t x, int32_t y);
WindowRecord* WindowHitTest(WindowRecord* window, int32_t x, int32_t y);
bool WindowKeyPress(WindowRecord* window, uint32_t key, uint32_t modifiers);
void WindowSetFlags(WindowRecord* window, uint32_t andMask, uint32_t orBits);
void WindowDisableCommand(WindowRecord* window, uint32_t messageId);
void WindowEnableCommand(WindowRecord* window, uint32_t messageId);
void WindowTick(WindowRecord* window);
void WindowWheel(WindowRecord* window, int32_t x, int32_t y, int32_t steps);

// The plain window class: every slot its default. Classes start from it.
inline constexpr WindowClassTable DEFAULT_WINDOW_CLASS = {
    .Relocate = WindowRelocate,
    .NoOp = WindowNoOp,
    .Draw = WindowDraw,
    .Layout = WindowLayout,
    .ButtonDown = WindowButtonDown,
    .ButtonUp = WindowButtonUp,
    .MiddleDown = WindowMiddleDown,
    .MiddleUp = WindowMiddleUp,
    .Drag = WindowDrag,
    .MiddleDrag = WindowMiddleDrag,
    .Hover = WindowHover,
    .HitTest = WindowHitTest,
    .KeyPress = WindowKeyPress,
    .SetFlags = WindowSetFlags,
    .DisableCommand = WindowDisableCommand,
    .EnableCommand = WindowEnableCommand,
    .Tick = WindowTick,
    .Wheel = WindowWheel,
};
extern const WindowClassTable WindowClass;

// The five routines a screen's opener gives; null means none.
struct ScreenCallbacks {
  Status (*OnClose)(WindowRecord* root);           // failure refuses the close
  void (*OnTick)(WindowRecord* root);              // per 20 Hz tick while the top screen
  Status (*OnClickOutside)(WindowRecord* below);   // below may be null; failure swallows the press
  void (*OnKey)(WindowRecord* root, uint32_t key, uint32_t modifiers);
  int32_t (*OnHoverOutside)(WindowRecord* root);   // negative: try the screen below
};

// Every screen root (of whatever class) starts with these two class fields.
struct ScreenRootRecord {
  WindowRecord Window;
  const ScreenCallbacks* Callbacks;
  WindowRecord* ScreenBelow;  // null for the bottom screen
};
static_assert(offsetof(ScreenRootRecord, Callbacks) == sizeof(WindowRecord));

inline ScreenRootRecord* AsScreenRoot(WindowRecord* root) { return reinterpret_cast<ScreenRootRecord*>(root); }
inline WindowRecord* ScreenAbove(WindowRecord* root) { return root->NextSibling; }
inline WindowRecord* ScreenBelow(WindowRecord* root) { return AsScreenRoot(root)->ScreenBelow; }

// Global window-system state.
struct TooltipState {
  WindowRecord* Target;  // null when none
  uint32_t Countdown;    // ticks until it shows; shown at 0
  int32_t X, Y;          // the last cursor position
};
extern WindowRecord* TopScreen;
extern WindowRecord* FocusWindow;
extern WindowRecord* CaptureWindow;
extern uint8_t CaptureButton;  // CAPTURE_NONE or 0 left, 1 right, 2 middle
extern WindowRecord* HeldDragItem;
extern TooltipState TooltipTarget;
extern GfxResource* WinGfx;
extern GfxResource* WinClassGfx;

constexpr uint8_t CAPTURE_LEFT = 0;
constexpr uint8_t CAPTURE_RIGHT = 1;
constexpr uint8_t CAPTURE_MIDDLE = 2;
constexpr uint8_t CAPTURE_NONE = 0xff;

// The style values the widget classes read.
struct WindowStyleRecord {
  uint32_t ClickVolume;
  uint32_t TooltipDelay;
  uint32_t TooltipTextStyle;
  int32_t ScrollWheelStep;
  int32_t ListWheelStep;
  int32_t SliderWheelFactor;
  uint32_t ItemListPostDelay;
  uint32_t ListPostDelay;
  int32_t DialogTitleOffset;
  uint32_t DialogTitleTextStyle;
  int32_t DialogTitleBarHeight;
  int32_t DialogBorderZone;
  uint32_t PressedTextStyle;
  uint32_t NormalTextStyle;
  uint32_t DisabledTextStyle;
  uint32_t CheckBoxAlternateTextStyle;
  uint32_t GroupBoxTitleTextStyle;
  int32_t DefaultButtonMargin;
  uint32_t ListTextStyle;
  uint32_t EditTextStyle;
  uint32_t EditTextStyleSecond;
  uint32_t EditTextStyleThird;
  uint32_t CaretBlinkPeriod;
  int32_t ProgressTextOffset;
  uint32_t ProgressTextStyle;
};
extern WindowStyleRecord WindowStyle;
extern const WindowStyleRecord INITIAL_WINDOW_STYLE;

// Screens.
void OpenScreen(WindowRecord* root, const ScreenCallbacks* callbacks);
Status CloseScreen(WindowRecord* window);
Status CloseAllScreens();
void RaiseScreen(WindowRecord* root);
void RelayoutAllScreens();
void RelocateWindowList(WindowRecord* window, uint8_t* base);
WindowRecord* GetRootWindow(WindowRecord* window);
// The edge of an anchor: (size x anchor) >> 31 as an unsigned 64-bit product.
int32_t AnchorEdge(uint32_t anchor, int32_t size);

// Focus.
void SetFocusWindow(WindowRecord* window);
void FocusNextWindow();
void FocusFirstInTree(WindowRecord* root);
void DropFocus(WindowRecord* window);
void OfferFocus(WindowRecord* window);
// Pre-order tree walk: first child, else the next sibling of the window or of
// its nearest ancestor that has one; after the last window, the root again.
WindowRecord* NextInTreeOrder(WindowRecord* window);

void EnableCommandInList(WindowRecord* first, uint32_t messageId);
void DisableCommandInList(WindowRecord* first, uint32_t messageId);

// Redraw requests. Every frame redraws every open screen, so they record nothing.
void InvalidateWindow(WindowRecord* window);
void InvalidateAllScreens();

// WinGfx frames repeated along a row, a column or over a rectangle, relative
// to the window's top-left corner, into DisplaySurface.
void TileWinGfxRow(WindowRecord* window, int32_t x1, int32_t y, int32_t x2, uint32_t frame, ClipRect clip);
void TileWinGfxColumn(WindowRecord* window, int32_t x, int32_t y1, int32_t y2, uint32_t frame, ClipRect clip);
void TileWinGfxRect(WindowRecord* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t frame,
                    ClipRect clip);

// A copy of a template block in the arena, ready to open; the caller frees it
// with FreeTemplateCopy after closing its screen.
Result<WindowRecord*> CopyScreenTemplate(const void* templateBlock, uint32_t size);
void FreeTemplateCopy(WindowRecord* root);

// For tests: the window-system state back to no screens, no focus, no capture.
void ResetWindowState();
