// Widget classes of the game screen and the front end: the picture button,
// the framed text-line box and the resource gauge.
#pragma once

#include <cstdint>

#include "gui/gui_messages.h"
#include "gui/window_records.h"

struct GfxResource;

// ImageButton state.
constexpr uint32_t IMAGE_BUTTON_STRETCH = 0x1;
constexpr uint32_t IMAGE_BUTTON_ANY_KEY = 0x2;
constexpr uint32_t IMAGE_BUTTON_LETTERBOX = 0x4;

struct ImageButtonRecord {
  WindowRecord Window;
  MessageId LeftMessage;  // a left (or right) press
  MessageId MiddleMessage;
  int32_t CursorShape;
  GfxResource* Images;    // null draws nothing of its own
  uint32_t Frame;
  int32_t PictureWidth;   // for the letterbox
};

constexpr uint32_t FRAME_BOX_LINES = 8;
// The message log's box: its own inside piece and newest line at the bottom.
constexpr int32_t MESSAGE_LOG_WIDTH = 416, MESSAGE_LOG_HEIGHT = 58;
constexpr uint32_t MESSAGE_LOG_SHOWN_LINES = 4;

struct FrameBoxRecord {
  WindowRecord Window;
  MessageId Message;
  int32_t CursorShape;
  uint32_t LineCount;     // lines past FRAME_BOX_LINES are not read
  const char16_t* Lines[FRAME_BOX_LINES];  // line 0 first; null lines are skipped
};

// ValueGauge state.
constexpr uint32_t GAUGE_WARN_BOTH_ENDS = 0x1;
constexpr uint32_t GAUGE_SECOND_VALUE = 0x2;
constexpr uint32_t GAUGE_TEXT_UNITS = 16;
constexpr uint32_t GAUGE_MARK_FRAME = 21;  // after the first frame

struct ValueGaugeRecord {
  WindowRecord Window;
  uint32_t Value;
  uint32_t Maximum;
  GfxResource* Images;  // null draws nothing
  uint32_t FirstFrame;
  char16_t Texts[3][GAUGE_TEXT_UNITS];  // tooltip parameters 0, 1, 2
  uint32_t BaseScale;
  uint32_t SecondValue;
};

extern const WindowClassTable ImageButton;
extern const WindowClassTable FrameBox;
extern const WindowClassTable ValueGauge;

// The divisor of the gauge's share: the maximum, or the shown second value
// when that is smaller. 0: no share, the gauge draws its body alone.
uint32_t GaugeDivisor(uint32_t maximum, uint32_t secondValue, uint32_t state);
// The gauge's fill colour set, an offset from the first frame (3 to 18).
uint32_t GaugeColourSet(uint32_t value, uint32_t maximum, uint32_t secondValue, uint32_t state);
// The smallest power-of-four multiple of the base that holds every value,
// at most the largest one below 2^31 (a base of 0 counts as 1).
constexpr uint64_t GAUGE_SCALE_LIMIT = uint64_t(1) << 31;
uint64_t GaugeScale(const ValueGaugeRecord* gauge);
