// Containers and pictures: GroupBox, a titled frame around a group of widgets;
// ImageBox and FillPanel, pictures and coloured or tiled backgrounds; and
// PageStack, which shows one of several pages.
#pragma once

#include <cstdint>
#include <optional>

#include "graphics/fonts.h"
#include "gui/window_records.h"
#include "resources/string_tables.h"

// GroupBox.
constexpr uint32_t GROUP_BOX_TITLE_CENTRED = 0x1;
constexpr uint32_t FRAME_GROUP_BOX = 0x36;  // corners 0x36 to 0x39, then top, left, right, bottom edges
constexpr uint32_t FRAME_GROUP_TITLE_LEFT = 0x3e;
constexpr uint32_t FRAME_GROUP_TITLE_RIGHT = 0x3f;

struct GroupBoxRecord {
  WindowRecord Window;
  StringId Title;
};

// ImageBox and FillPanel.
constexpr uint32_t IMAGE_CENTRE_X = 0x1;
constexpr uint32_t IMAGE_ALIGN_RIGHT = 0x2;
constexpr uint32_t IMAGE_CENTRE_Y = 0x4;
constexpr uint32_t IMAGE_ALIGN_BOTTOM = 0x8;
constexpr uint32_t IMAGE_SHADOW = 0x10;
constexpr uint32_t IMAGE_NEVER_HIT = 0x20;
constexpr uint32_t IMAGE_HIT_RECTANGLE = 0x40;
constexpr uint32_t IMAGE_STRETCH = 0x80;
constexpr uint32_t FILL_REPEAT_RIGHT = 0x1;
constexpr uint32_t FILL_REPEAT_DOWN = 0x2;
constexpr uint32_t FILL_SHADOW = 0x10;

struct ImageBoxRecord {
  WindowRecord Window;
  int8_t ShadowX, ShadowY;
  uint16_t Unused;
  GfxResource* Images;  // null draws nothing
  uint32_t Frame;
};

struct FillPanelRecord {
  WindowRecord Window;
  int8_t ShadowX, ShadowY;
  uint16_t Unused;
  GfxResource* Images;  // null: a plain fill in FrameOrColour
  uint32_t FrameOrColour;  // the frame, or ARGB without an image set
};

// PageStack: the state word holds the page count; as many page references
// follow the common record (template: byte offsets, PAGE_NONE for none).
inline WindowRecord* const PAGE_NONE = TEMPLATE_NO_LINK;
template <uint32_t N>
struct PageStackRecord {
  WindowRecord Window;
  WindowRecord* Pages[N];
};
inline WindowRecord** PageStackPages(WindowRecord* stack) { return reinterpret_cast<WindowRecord**>(stack + 1); }

extern const WindowClassTable GroupBox;
extern const WindowClassTable ImageBox;
extern const WindowClassTable FillPanel;
extern const WindowClassTable PageStack;

void SelectPage(WindowRecord* stack, uint32_t index);
// Where an ImageBox puts the frame by its alignment bits.
TextPoint ImageBoxPlacement(const WindowRecord* window, const GfxResource* images, uint32_t frame);
// Empty when the shown page is none of the list.
std::optional<uint32_t> GetPageIndex(WindowRecord* stack);
