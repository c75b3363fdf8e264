// The game's own animated mouse cursor, drawn in software into the display:
// its image set, the save surfaces sized to its largest frame at every mode
// set, and the timer routine that animates and redraws it. The shapes and the
// position come from the mouse driver (platform/mouse_input.h).
#pragma once

#include <cstdint>

#include "platform/mouse_input.h"
#include "platform/result.h"

struct GfxResource;

constexpr uint32_t CURSOR_ANIMATION_HZ = 20;
inline constexpr char16_t CURSOR_IMAGE_FILE[] = u"engine\\mouse.gfx";
inline constexpr char16_t CURSOR_TABLE_FILE[] = u"engine\\mouse.dat";

extern GfxResource* CursorImageSet;
extern uint32_t CursorMaxWidth;
extern uint32_t CursorMaxHeight;

// The cursor as it is to be drawn now: its frame (the pressed one while a
// button is down) and the top left of the frame on the screen. False when
// there is no shape to draw.
struct CursorPlacement {
  uint32_t Frame;
  int32_t X;
  int32_t Y;
};
bool CurrentCursorPlacement(CursorPlacement& out);

void AnimateMouseCursor();
Status SetVideoModeWithCursor(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t deviceIndex);

// Start and stop, right after the input driver's start and before its stop:
// the mode-set hook, the animation timer and the cursor files.
Status StartMouseCursor();
void StopMouseCursor();

// For tests: the parts of the start, and everything back to the start.
void InstallCursorModeHook();  // SetVideoModeWithCursor in front of slot 0
Status LoadCursorFiles();
void ResetMouseCursor();
