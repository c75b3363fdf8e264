// The jump to the place of the current video message and the way back: a
// press on the video window (or Space) while the jump is offered moves the
// camera there or selects the building there; a second press, or Backspace,
// puts the camera back where it was.
#pragma once

struct WorldView;

// GUI messages of the video window.
constexpr unsigned VIDEO_WINDOW_JUMP_MESSAGE = 0x100d;
constexpr unsigned VIDEO_WINDOW_RETURN_MESSAGE = 0x100e;

void JumpToLastEvent(WorldView* view);
void ReturnFromEventView(WorldView* view);
