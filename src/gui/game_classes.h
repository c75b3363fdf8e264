// The game screen's button, unit-slot, statistics and overlay-text classes
// and the front end's blended picture. What they show of players, units and
// the game's flags they ask through GameWidgetCalls, which the player
// interface fills.
#pragma once

#include <cstdint>

#include "gui/buttons.h"
#include "gui/caption_label.h"
#include "gui/panels.h"
#include "gui/text_box.h"
#include "gui/window_records.h"

// Click qualifiers of the game buttons: KeyModifierState bits of the release,
// and these two.
constexpr uint32_t QUALIFIER_ALTERNATE = 0x40000;     // a double click or a right press
constexpr uint32_t QUALIFIER_MIDDLE = 0x80000000u;

constexpr int32_t CURSOR_BUILD = 10;
constexpr int32_t CURSOR_BUILD_CTRL = 12;

struct GameAnimButtonRecord {
  AnimButtonRecord Button;
  uint32_t Qualifiers;
};

struct CommandButtonRecord {
  GameAnimButtonRecord Game;
  uint32_t Cost;  // in sixteenths of the first resource
};

struct UnitSlotRecord {
  ImageBoxRecord Box;
  const void* Unit;  // a UnitRecord; null for none
};

// InfoTextBox and OverlayCaption state.
constexpr uint32_t OVERLAY_SHOWN_PAUSED = 0x800;
constexpr uint32_t OVERLAY_SPEED_TEXT = 0x1000;

// StatPanel.
constexpr uint32_t STAT_PANEL_CHART = 0x1;
constexpr uint32_t STAT_PLAYERS = 7;  // players 1 to 7
constexpr uint32_t STAT_ROW_KINDS = 18;
struct StatValues {
  uint32_t first[STAT_PLAYERS], second[STAT_PLAYERS];
};
struct StatPanelRecord;
// One pixel column x of the panel for one statistics row.
using StatChartRoutine = void (*)(StatPanelRecord* panel, int32_t x, const StatValues& row);
struct StatPanelRecord {
  WindowRecord Window;
  StatChartRoutine Chart;
  uint32_t ItemCount;
  const uint32_t* Items;  // row kinds 0 to 17
};
// The display colours of players 1 to 7 for the chart routines, taken from
// the colour texts before a chart is drawn.
extern uint32_t StatChartColours[STAT_PLAYERS];
void DrawStatChartA(StatPanelRecord* panel, int32_t x, const StatValues& row);
void DrawStatChartB(StatPanelRecord* panel, int32_t x, const StatValues& row);
void DrawStatChartC(StatPanelRecord* panel, int32_t x, const StatValues& row);
// The display colour of a colour text: characters 2, 1, 4, 3, 6, 5, 8, 7
// give blue, green, red and alpha, high nibble first; a shorter text is black.
uint32_t ColourTextArgb(const char16_t* text);
// The statistics row of pixel column x (of `width`) after `ticks` steps.
uint32_t StatChartRow(int32_t x, int32_t width, uint32_t ticks);

struct MaskBlendPictureRecord {
  WindowRecord Window;
  GfxResource* Images;  // frames of one byte per pixel, read as grey levels
  uint32_t CurrentFrame;
  uint32_t NextFrame;
  MessageId Message;
  uint8_t* Mask;        // a byte per pixel of frame 0: 0 the current frame, 255 the next
  uint8_t* Blended;     // the same size
  uint32_t StepCounter;
};
constexpr uint32_t TRANSITION_LAST_FRAME = 13;
void ClearTransitionMask(MaskBlendPictureRecord* picture);
void StepTransition(MaskBlendPictureRecord* picture);
// The blend of both frames into the result buffer; false when the set does
// not hold both frames at frame 0's size as one byte per pixel.
bool BlendSpriteFrames(MaskBlendPictureRecord* picture);

// What the game classes ask of the game. Defaults: no game, nothing shown.
struct ProductionShown {
  bool found;
  uint32_t percent;
  bool unpowered;
};
struct GameWidgetCallTable {
  void (*RefreshInfoPanel)();
  // The army type a game button stands for on the panel page shown (the
  // build buttons; for command buttons their two tables), 0 for none, and
  // for command buttons the table (1 or 2).
  uint32_t (*BuildButtonArmy)(const WindowRecord* button);
  uint32_t (*CommandButtonArmy)(const WindowRecord* button, uint32_t* table);
  uint32_t (*LocalStock)();                     // the local player's first resource, sixteenths
  uint32_t (*QueuedCount)(uint32_t armyId);     // entries of the local production list
  ProductionShown (*BestProgress)(uint32_t armyId, uint32_t table);
  void (*DrawUnitStatus)(ClipRect clip, int32_t top, int32_t left, int32_t bottom, int32_t right, const void* unit);
  bool (*GamePaused)();
  // The statistics page.
  bool (*PlayerPresent)(uint32_t player);
  uint32_t (*PlayerColourNumber)(uint32_t player);
  int32_t (*PlayerValue)(uint32_t player, uint32_t rowKind);  // kinds 3, 4, 5, 8 to 17
  const char16_t* (*PlayerSetupName)(uint32_t player, uint32_t index);  // null past the last
  uint32_t (*TickCounter)();
  bool (*StatisticsRow)(uint32_t row, StatValues& values);
};
extern GameWidgetCallTable GameWidgetCalls;

// The army type shown in the info panel for the button under the cursor;
// the mouse-move stage clears it.
extern uint32_t PickedArmyType;
void ClearPickedArmyType();

extern const WindowClassTable GameAnimButton;
extern const WindowClassTable PlainGameAnimButton;
extern const WindowClassTable CommandButton;
extern const WindowClassTable UnitSlot;
extern const WindowClassTable StatPanel;
extern const WindowClassTable InfoTextBox;
extern const WindowClassTable OverlayCaption;
extern const WindowClassTable MaskBlendPicture;
